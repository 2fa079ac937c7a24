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
    int32_t ldepth; // log2 of the bits per pixel, 0..MAXLDEPTH
    Rect dirtyr;    // screen only: changed and not yet in the window
    int32_t dirtywaste;
    uint32_t *base;
    int32_t zero;
    int32_t rowwords;
};

enum {
    MAXLDEPTH = 3, // the deepest: 8 bits per pixel
};

// Bits per pixel at ldepth.
inline int pixbits(int ldepth) {
    return 1 << ldepth;
}

// From the start of one row to the start of the next.
inline int64_t bytesperrow(const Bitmap *b) {
    return 4 * (int64_t)b->rowwords;
}

// The byte that holds pixel (x, y): its pixbits bits start (x * bpp) mod 8
// bits below the byte's top.
inline uint8_t *pixbyte(const Bitmap *b, int32_t x, int32_t y) {
    return (uint8_t *)b->base + 4 * (int64_t)b->zero + y * bytesperrow(b) +
           floordiv((int64_t)x << b->ldepth, 8);
}

// The value of pixel (x, y), which must lie in b's rectangle.
inline int bpixel(const Bitmap *b, int32_t x, int32_t y) {
    int bpp = pixbits(b->ldepth);
    int bit = (int)(((int64_t)x << b->ldepth) & 7);
    return *pixbyte(b, x, y) >> (8 - bpp - bit) & ((1 << bpp) - 1);
}

struct Arena;

// Null with the error string set on failure.
Bitmap *balloc(Rect r, int ldepth);
Bitmap *ballocinto(Bitmap *b, Rect r, int ldepth);
void bfree(Bitmap *b);
void bdatafree(Bitmap *b); // the data only; the record stays, base null
void arenafree(Arena *a);
void arenacompact();

} // namespace libg
