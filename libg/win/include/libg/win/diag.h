// Diagnostics of the screen path.
#pragma once

#include "libg/draw/geometry.h"
#include "win32/gdi.h"

namespace libg {

void palcheck(HWND hwnd, HPALETTE pal);
double scrspeed();
void scrstipple(Rect r);

} // namespace libg
