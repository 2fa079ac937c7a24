// A plain per-pixel model of libg's drawing that tests check the library
// against: pixels read and written one at a time by the layout rules, and
// segments and polygon fills computed pixel by pixel from their definitions.
#pragma once

#include "libg/draw/bitmap.h"

#include <cstdint>
#include <vector>

namespace vytest {

int pixget(const libg::Bitmap *b, libg::Point p);
void pixset(libg::Bitmap *b, libg::Point p, int v);
// A raster operation on values of bpp bits: each result bit is bit 2s + d of op.
int pixop(int op, int s, int d, int bpp);
// Every pixel value of b->r, row by row.
std::vector<uint8_t> pixels(const libg::Bitmap *b);

// The pixels of the segment from p0 (included) to p1 (excluded), in order.
std::vector<libg::Point> segment(libg::Point p0, libg::Point p1);
// Applies value under op to those of them inside b->clipr.
void modelline(libg::Bitmap *b, libg::Point p0, libg::Point p1, int value, int op);
// Applies value under op to every pixel of b->r inside b->clipr whose
// winding number on its scan line, masked, is not 0. A side that is not
// horizontal crosses scan line y (top.y <= y < bottom.y) at
// top.x + trunc((bottom.x - top.x) * (y - top.y) / (bottom.y - top.y)); a
// pixel's winding number adds up the directions of the crossings at or left
// of it.
void modelpolyfill(libg::Bitmap *b, const libg::Point *pts, int n, int mask, int value, int op);

} // namespace vytest
