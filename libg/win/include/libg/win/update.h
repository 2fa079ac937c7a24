// The screen's copy to the window: the changed rectangle sent, 2-bit pixels
// translated into 8-bit palette indices in bands, and the palette and bitmap
// header every copy uses.
#pragma once

#include "libg/draw/bitmap.h"
#include "win32/gdi.h"

#include <atomic>
#include <cstdint>

namespace libg {

enum {
    BANDBYTES = 120000, // most bytes of 8-bit pixels in one copy to the window
};

extern int32_t scrwin; // the main window, where screen is copied
// Set by the program before binit, 1 to MAXZOOM: every pixel of screen is
// shown as a scrzoom by scrzoom block of the window, whose rectangles (and
// so screen's) count in blocks; the main window opens scrzoom times as large.
// The window is never larger than the desktop's work area, and binit lowers
// scrzoom to the largest zoom at which scrneed (the least size, in blocks,
// that the program's picture needs; none unless the program sets it) fits
// there.
extern int32_t scrzoom;
extern Point scrneed;
enum {
    MAXZOOM = 8,
};
// A rectangle of the desktop's pixels as blocks: its corner's block, and
// as many whole blocks as fit.
Rect zoomrect(Rect r);
extern uint8_t colortable[256][3];
extern uint8_t scrxlate[256][4];
// Made on the window thread before any window exists.
extern HPALETTE palette;
extern BITMAPINFO *dibheader;

// Whether anybody can see the window: it is not minimised, hidden or wholly
// covered (set by the event reader). Nothing reaches the window while
// nobody can, and all of screen at the first poll after somebody can again.
extern std::atomic<int32_t> scrunseen;
int scrseen();

void scrflush();
void scrupdate(Bitmap *b, Rect r);
void scrxlaterow(uint8_t *out, const uint8_t *src, int n);
// 1, or 0 when the window is unknown.
int vy_winload(int id, Rect r, const uint8_t *data, Point origin, int bpl);
int colorindex(int red, int green, int blue);
void scrxlateinit();
HPALETTE mkpalette(uint8_t ct[256][3]);
void dibinit();

} // namespace libg
