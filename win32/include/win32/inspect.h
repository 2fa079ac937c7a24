// What tests read back of the window part, with either desktop: the image of
// a cursor as the system holds it.
#pragma once

#include "win32/user.h"

#include <cstdint>
#include <vector>

struct Win32cursor {
    int sysid; // a predefined cursor's number (32512 the arrow), 0 for a made one
    int w, h;
    int xhot, yhot;
    std::vector<uint8_t> andmask, xormask; // (w + 7) / 8 bytes a row; empty when predefined
};

// false for a handle that is no cursor (or no longer one).
bool win32_cursorimage(HCURSOR c, Win32cursor *out);
