// Graphics start-up: the window thread, the main window, the main font and
// screen brought up together, screen re-allocated after a reshape, the exit
// flush, and how the library reports its start-up and event failures.
#pragma once

#include "libg/draw/geometry.h"

namespace libg {

// The installed data (the font description under font/): the root when $vyr
// is not set. The build's install prefix and share/vyr; tests point it
// elsewhere.
extern const char *datadir;

void binit(void (*errfn)(const char *msg), const char *fontpath, const char *label);
void libgerror(const char *msg);
void scrreshape();
// Supplied by the program: redraw after screen was re-allocated at r.
void onreshape(Rect r);
void screxitflush();
void scrnoexitflush();
Rect scrrect(Rect *r);

} // namespace libg
