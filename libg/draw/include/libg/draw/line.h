// Line segments: exact clipping and drawing.
#pragma once

#include "libg/draw/bitmap.h"

namespace libg {

// value: the colour in the low bits of the pixel width; op: a raster
// operation code with the value as source.

// A segment as its walk sees it: the reference end (the one with the smaller
// major coordinate) and the extents.
struct Line {
    int32_t major0;
    int32_t minor0; // negated when mirrored
    uint8_t xmajor;
    uint8_t mirrored; // the minor coordinate falls as the major one grows
    int32_t dminor;
    int32_t dmajor;
};

// Draws p0 up to, not including, p1.
void bline(Bitmap *b, Point p0, Point p1, int value, int op);
// Replaces *p0 and *p1 by the first and last pixel inside clip (p0.x <= p1.x);
// 0 when no pixel remains.
int lineclip(Rect clip, Point *p0, Point *p1, Line *l);

} // namespace libg
