/*
 * Gives libg's tests seeded random inputs and ways to compare bitmaps. Copying and scrambling work
 * on the raw bytes from base, rowwords * 4 for a row, so padding takes part; the checksum reads
 * pixels through the per-pixel model and leaves padding out.
 */
#include "testing/libgutil.h"
#include "testing/pixmodel.h"

#include <cstdarg>
#include <cstring>

namespace libgtest {

namespace {

// The library's start-up installs these; tests that print rectangles run without it.
const int installed = (vyr::fmtinstall('P', libg::Pconv), vyr::fmtinstall('R', libg::Rconv), 0);

} // namespace

int uniform(Rng &rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Both maxima are included, so the point may lie one past the right or bottom edge: with x from 0
// to 10, x can be 10, which the pixel loops stop short of.
libg::Point randpt(Rng &rng, libg::Rect r) {
    return libg::Point{uniform(rng, r.min.x, r.max.x), uniform(rng, r.min.y, r.max.y)};
}

size_t databytes(const libg::Bitmap *b) {
    return (size_t)b->rowwords * 4 * (b->r.max.y - b->r.min.y);
}

std::vector<uint8_t> data(const libg::Bitmap *b) {
    const uint8_t *p = (const uint8_t *)b->base;
    return std::vector<uint8_t>(p, p + databytes(b));
}

libg::Bitmap *clone(const libg::Bitmap *b) {
    libg::Bitmap *c = libg::balloc(b->r, b->ldepth);
    memcpy(c->base, b->base, databytes(b));
    c->clipr = b->clipr;
    return c;
}

void scramble(libg::Bitmap *b, Rng &rng) {
    uint8_t *p = (uint8_t *)b->base;
    size_t n = databytes(b);
    for (size_t i = 0; i < n; i++) p[i] = rng();
}

uint64_t checksum(const libg::Bitmap *b) {
    uint64_t h = 1469598103934665603ULL;
    for (uint8_t v : vytest::pixels(b)) h = (h ^ v) * 1099511628211ULL;
    return h;
}

std::string fmt(const char *f, ...) {
    (void)installed;
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vyr::vsnprint(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::string str(libg::Rect r) {
    return fmt("%R", r);
}

} // namespace libgtest
