// Font descriptions: which file serves each range of 16-bit character codes.
#pragma once

#include <cstdint>

namespace libg {

struct Fontrange {
    uint16_t min;
    uint16_t max;
    int32_t offset;
    char *file;
    void *unused;
};

struct Font {
    char *name;
    uint8_t height;
    int8_t ascent;
    int16_t nrange;
    Fontrange **ranges;
};

extern Font *mainfont; // loaded by binit

Font *fontload(const char *path);
const char *skipspace(const char *p);

} // namespace libg
