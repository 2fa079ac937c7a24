// Pictures read back through ImageMagick, a decoder that is not ours: the
// format and size identify finds in a file, and its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vytest {

struct Picture {
    std::string format; // as identify names it: "PNG"
    int w = 0, h = 0;
    std::vector<uint32_t> argb; // rows top-down, 0xAARRGGBB
    uint32_t at(int x, int y) const { return argb[(size_t)y * w + x]; }
};

// false, with *why set, when ImageMagick cannot read the file whole or
// finds anything amiss in it (a bad checksum, a short file).
bool readpicture(const std::string &path, Picture *p, std::string *why);

} // namespace vytest
