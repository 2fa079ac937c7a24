// Bitmaps of 1 to 8 bits per pixel, their pixel layout, and the arenas that
// hold their pixels.
#pragma once

#include "libg/draw/geometry.h"

#include <cstdint>

namespace libg {

// Pixels: bytes left to right, the leftmost pixel in a byte's high bits; the
// byte of (x, y) is at base + 4 * (zero + y * rowwords) + x * bpp / 8 (floor).
// 0 is white and all ones black at every depth. Pixel data lives in arenas
// and moves when they are compacted: keep no data address across balloc,
// ballocinto or bfree.

struct Bitmap {
    Rect r;
    Rect clipr;     // drawing changes only pixels inside it
    int32_t ldepth; // log2 of the bits per pixel, 0..3
    Rect dirtyr;    // screen only: changed and not yet in the window
    int32_t dirtywaste;
    uint32_t *base;
    int32_t zero;
    int32_t rowwords;
};

struct Arena;

// Null with the error string set on failure.
Bitmap *balloc(Rect r, int ldepth);
Bitmap *ballocinto(Bitmap *b, Rect r, int ldepth);
void bfree(Bitmap *b);
void bdatafree(Bitmap *b); // the data only; the record stays, base null
void arenafree(Arena *a);
void arenacompact();

} // namespace libg
