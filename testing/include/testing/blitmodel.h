// A per-pixel model of libg's transfer and of the area operations made of
// it, for tests to check the library against: every pixel is clipped, read,
// converted and combined on its own, straight from the definitions.
#pragma once

#include "libg/draw/bitmap.h"

namespace vytest {

// A pixel value of ldepth sd as it reads at ldepth dd: widened by repeating
// its bit pattern, or cut to its top bits.
int pixconv(int v, int sd, int dd);

// The destination rectangle a transfer changes: the source rectangle at p,
// limited to both clip rectangles; empty (min.x == max.x) when none is left.
libg::Rect blitrect(const libg::Bitmap *dst, libg::Point p, const libg::Bitmap *src, libg::Rect sr);

// bblit, pixel by pixel. The source is read whole before anything is
// written, so a bitmap may be copied onto itself.
void modelblit(libg::Bitmap *dst, libg::Point p, const libg::Bitmap *src, libg::Rect sr, int op);

// btexture: every pixel of r inside b->clipr combined with the pixel of the
// tile t->clipr at the same place on a grid anchored at (0, 0).
void modeltexture(libg::Bitmap *b, libg::Rect r, const libg::Bitmap *t, int op);

// bborder: op applied once, with the pixel as both source and destination,
// to each pixel of the frame of width |w| inside r (w > 0) or just outside
// it (w < 0), inside b->clipr.
void modelborder(libg::Bitmap *b, libg::Rect r, int w, int op);

} // namespace vytest
