// Loading raw pixel bytes, already in the bitmap's own layout, into a
// rectangle of it: a byte copy per row with masks at the two ends.
#include "libg/draw/load.h"
#include "libg/draw/screen.h"

namespace libg {

namespace {

int32_t floormod(int32_t a, int32_t b) {
    return (int32_t)(a - floordiv(a, b) * b);
}

} // namespace

void bload(Bitmap *b, Rect r, const uint8_t *data) {
    if (!rectinside(r, b->r)) vyr::fatal("bload: bad rectangle %R; %R\n", b->r, r);
    Scrhold hold(b);
    bdirty(b, r);
    if (rectempty(r)) return;

    int bpp = pixbits(b->ldepth);
    int ppb = 8 >> b->ldepth;
    int32_t len = (int32_t)(ceildiv(r.max.x, ppb) - floordiv(r.min.x, ppb));
    int dl = floormod(r.min.x, ppb) * bpp;
    int dr = floormod(r.max.x, ppb) * bpp;
    uint8_t lmask = 255 >> dl;
    uint8_t rkeep = 255 >> dr; // the last byte's own bits, from dr on
    int64_t rowbytes = bytesperrow(b);
    uint8_t *p = pixbyte(b, r.min.x, r.min.y);

    for (int32_t y = r.min.y; y < r.max.y; y++, p += rowbytes, data += len) {
        if (len == 1) {
            uint8_t m = dr != 0 ? (uint8_t)(lmask ^ rkeep) : lmask;
            p[0] = (data[0] & m) | (p[0] & ~m);
            continue;
        }
        int32_t i = 0, end = len;
        if (dl != 0) {
            p[0] = (data[0] & lmask) | (p[0] & ~lmask);
            i = 1;
        }
        if (dr != 0) end--;
        if (end > i) memcpy(p + i, data + i, end - i);
        if (dr != 0) p[len - 1] = (data[len - 1] & ~rkeep) | (p[len - 1] & rkeep);
    }
}

void bloadrows(Bitmap *b, int miny, int maxy, const uint8_t *data) {
    bload(b, rectmake(b->r.min.x, miny, b->r.max.x, maxy), data);
}

} // namespace libg
