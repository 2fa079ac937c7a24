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
// Set by the program, if it wants it: called on the program's thread from
// inside an event poll each time screen was re-allocated at r, to redraw
// everything (the new screen is all white). binit never calls it.
extern void (*onreshape)(Rect r);
void screxitflush();
void scrnoexitflush();
Rect scrrect(Rect *r);

} // namespace libg
