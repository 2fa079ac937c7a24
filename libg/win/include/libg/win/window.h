// The windows of the window thread: their records and table, and the
// requests other threads make of the thread (start it, make a window, take
// a window's new rectangle).
#pragma once

#include "libg/draw/geometry.h"
#include "vyr/vyr.h"
#include "win32/gdi.h"

#include <cstdint>

namespace libg {

// One window of the window thread.
struct Win {
    int32_t id;
    int32_t moved;  // its rectangle changed since the program took it
    int32_t mstate; // 0 inactive, 1 activated by a click, 2 active
    Rect r;         // screen coordinates, as last taken
    HWND hwnd;
    int32_t unseen; // why nobody can see it (UNSEEN* bits); 0 when shown
};

enum : int32_t {
    UNSEENMIN = 1,     // minimised
    UNSEENHIDDEN = 2,  // hidden
    UNSEENCOVERED = 4, // wholly covered by other windows
};

// Newest first; guarded by winlock, which also covers every Win, the cursor
// image and every drawing into a window. No other lock is taken inside it.
extern Win **wintab;
extern int32_t nwintab;
extern vyr::QLock winlock;

// The caller holds winlock.
Win *winbyid(int id);
Win *winbyhwnd(HWND hwnd);
// Take winlock and look the window up: its record with winlock held, or
// null, with winlock released, when there is none.
Win *winlockid(int id);
Win *winlockhwnd(HWND hwnd);

struct Winreq {
    Rect r;
    const char *label;
    // Why the window could not be made, for the asking thread's error
    // string (each thread has its own).
    char err[vyr::ERRMAX];
};

int wininit(int *fdp, Rect *rp, uint8_t ct[256][3]);
int wincreate(Rect *r, const char *label);
int winreshape(int id, Rect *out);
Rect winrect(Win *w);
void winerrstr();

} // namespace libg
