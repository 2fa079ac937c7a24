// A PNG encoder just big enough for the clock's icons: 8-bit RGBA, every
// row unfiltered, the pixel data deflated by the system's zlib.
#pragma once

#include <cstdint>
#include <string>

namespace purrdial {

// The PNG file of w by h pixels, rows top-down, each 0xAARRGGBB with alpha
// not premultiplied; empty when zlib fails.
std::string pngencode(int w, int h, const uint32_t *argb);

} // namespace purrdial
