/*
 * Loads an image file through two ImageMagick runs, identify for format and size and convert for
 * raw pixels, and packs these into 32-bit ARGB values.
 */
#include "testing/image.h"

#include "testing/run.h"
#include "testing/xvfb.h"

#include <sstream>

namespace vytest {

bool readpicture(const std::string &path, Picture *p, std::string *why) {
    // Warnings count as errors: a damaged file is read with warnings only.
    Result id = run({which("identify"), "-regard-warnings", "-format", "%m %w %h\n", path});
    std::istringstream in(id.out);
    if (id.code != 0 || !(in >> p->format >> p->w >> p->h)) {
        *why = "identify " + path + ": " + id.err;
        return false;
    }
    Result px = run({which("convert"), "-regard-warnings", path, "-depth", "8", "rgba:-"});
    size_t n = (size_t)p->w * p->h;
    // The loop below relies on this length: 2 by 3 pixels must give 24 bytes.
    if (px.code != 0 || px.out.size() != 4 * n) {
        *why = "convert " + path + ": " + std::to_string(px.out.size()) + " bytes; " + px.err;
        return false;
    }
    p->argb.resize(n);
    // Unsigned, so that bytes from 0x80 up are not sign-extended.
    const unsigned char *b = (const unsigned char *)px.out.data();
    // Bytes 11 22 33 FF become 0xFF112233.
    for (size_t i = 0; i < n; i++, b += 4)
        p->argb[i] = (uint32_t)b[3] << 24 | (uint32_t)b[0] << 16 | (uint32_t)b[1] << 8 | b[2];
    return true;
}

} // namespace vytest
