// Polygon outlines and fills.
#pragma once

#include "libg/draw/bitmap.h"

namespace libg {

// value: the colour in the low bits of the pixel width; op: a raster
// operation code with the value as source.
void bpoly(Bitmap *b, const Point *pts, int n, int value, int op);
// Fills where (winding number & mask) is not 0: mask -1 for non-zero, 1 for
// even-odd. 0 when memory ran out (nothing drawn).
int bpolyfill(Bitmap *b, const Point *pts, int n, int mask, int value, int op);

} // namespace libg
