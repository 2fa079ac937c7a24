// Area operations made of transfers: a frame along a rectangle, and a
// rectangle tiled with a texture.
#pragma once

#include "libg/draw/bitmap.h"

namespace libg {

void bborder(Bitmap *b, Rect r, int w, int op);
void btexture(Bitmap *b, Rect r, Bitmap *t, int op);

} // namespace libg
