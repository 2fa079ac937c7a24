// Loading pixel bytes into a rectangle of a bitmap.
#pragma once

#include "libg/draw/bitmap.h"

namespace libg {

// data: the rows of r in the bitmap's own byte layout, no padding between.
void bload(Bitmap *b, Rect r, const uint8_t *data);
void bloadrows(Bitmap *b, int miny, int maxy, const uint8_t *data);

} // namespace libg
