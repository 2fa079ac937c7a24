// The program's own mouse cursor, and moving the pointer.
#pragma once

#include "libg/draw/geometry.h"

#include <cstdint>

namespace libg {

struct Cursor {
    Point offset; // of the image's corner from the pointer
    uint8_t white[32];
    uint8_t black[32]; // wins over white
};

void wincursor(Cursor *cur);
void winmovemouse(int x, int y);

} // namespace libg
