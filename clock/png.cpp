/*
 * Builds the file in memory as one string: the signature, then an IHDR, a single IDAT and the
 * closing IEND, with chunk adding the length and checksum around each. The pixels are first laid
 * out as raw rows and then deflated in one call.
 */
#include "png.h"

#include <zlib.h>

#include <vector>

namespace purrdial {

namespace {

const char signature[] = "\x89PNG\r\n\x1a\n";

enum {
    DEPTH = 8,
    RGBA = 6,     // colour type: truecolour with alpha
    NOFILTER = 0, // the filter byte that starts every row
};

void be32(std::string *s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *s += (char)(v >> shift);
}

// length, type, data, and the CRC of type and data
void chunk(std::string *png, const char type[4], const std::string &data) {
    be32(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    *png += body;
    be32(png, (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

} // namespace

std::string pngencode(int w, int h, const uint32_t *argb) {
    std::string ihdr;
    be32(&ihdr, (uint32_t)w);
    be32(&ihdr, (uint32_t)h);
    ihdr += (char)DEPTH;
    ihdr += (char)RGBA;
    ihdr += std::string(3, '\0'); // deflate, adaptive filtering, no interlace

    std::string raw;
    raw.reserve((size_t)h * (1 + 4 * (size_t)w));
    for (int y = 0; y < h; y++) {
        raw += (char)NOFILTER;
        for (int x = 0; x < w; x++) {
            uint32_t p = argb[(size_t)y * w + x];
            // The alpha byte moves from the front of the word to the end: 0x80112233 is written as
            // 11 22 33 80.
            raw += (char)(p >> 16);
            raw += (char)(p >> 8);
            raw += (char)p;
            raw += (char)(p >> 24);
        }
    }
    // Passed in as the buffer's capacity, n comes back as the deflated length, so IDAT takes n
    // bytes and not all of z.
    uLongf n = compressBound((uLong)raw.size());
    std::vector<Bytef> z(n);
    if (compress2(z.data(), &n, (const Bytef *)raw.data(), (uLong)raw.size(), Z_BEST_COMPRESSION) !=
        Z_OK)
        return "";

    // sizeof counts the literal's closing NUL, which is not part of the signature.
    std::string png(signature, sizeof signature - 1);
    chunk(&png, "IHDR", ihdr);
    chunk(&png, "IDAT", std::string((const char *)z.data(), n));
    chunk(&png, "IEND", "");
    return png;
}

} // namespace purrdial
