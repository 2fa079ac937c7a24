// The transfer model: slow and direct on purpose.
#include "testing/blitmodel.h"
#include "testing/pixmodel.h"

#include <algorithm>
#include <vector>

namespace vytest {

using libg::Bitmap;
using libg::Point;
using libg::Rect;

namespace {

// The result ignores the source when the two bit pairs of op are equal: 5 is 01 01 and gives
// false, 12 is 11 00 and gives true.
bool readssource(int op) {
    op &= 15;
    return ((op ^ (op >> 2)) & 3) != 0;
}

// The % operator rounds toward zero, so -1 % 8 is -1 and becomes 7 here. m must be positive.
int64_t floormod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// v (a source pixel, already converted) combined with the pixel at q.
void combine(Bitmap *b, Point q, int v, int op) {
    int bpp = 1 << b->ldepth;
    pixset(b, q, pixop(op & 15, v, pixget(b, q), bpp));
}

bool inside(int64_t x, int64_t y, const Rect &r) {
    return r.min.x <= x && x < r.max.x && r.min.y <= y && y < r.max.y;
}

} // namespace

// Narrowing keeps the top bits: 1011 at 4 bits becomes 10 at 2. Widening repeats the pattern: 10
// at 2 bits becomes 1010 at 4. v must fit in its source depth.
int pixconv(int v, int sd, int dd) {
    int sbpp = 1 << sd, dbpp = 1 << dd;
    if (dbpp <= sbpp) return v >> (sbpp - dbpp);
    int out = 0;
    for (int i = 0; i < dbpp / sbpp; i++) out = out << sbpp | v;
    return out;
}

Rect blitrect(const Bitmap *dst, Point p, const Bitmap *src, Rect sr) {
    // The destination points q with q in dst->clipr and q - p + sr.min in
    // both sr and src->clipr.
    int64_t dx = (int64_t)p.x - sr.min.x, dy = (int64_t)p.y - sr.min.y;
    // The intersection is taken in source coordinates, with the destination's clip moved back by
    // dx and dy. 64 bits keep the differences from overflowing.
    int64_t x0 = std::max<int64_t>({sr.min.x, src->clipr.min.x, dst->clipr.min.x - dx});
    int64_t y0 = std::max<int64_t>({sr.min.y, src->clipr.min.y, dst->clipr.min.y - dy});
    int64_t x1 = std::min<int64_t>({sr.max.x, src->clipr.max.x, dst->clipr.max.x - dx});
    int64_t y1 = std::min<int64_t>({sr.max.y, src->clipr.max.y, dst->clipr.max.y - dy});
    if (x0 >= x1 || y0 >= y1) return Rect{};
    return libg::rectmake((int32_t)(x0 + dx), (int32_t)(y0 + dy), (int32_t)(x1 + dx),
                          (int32_t)(y1 + dy));
}

void modelblit(Bitmap *dst, Point p, const Bitmap *src, Rect sr, int op) {
    Rect d = blitrect(dst, p, src, sr);
    // Testing x is enough, since blitrect returns a zero Rect whichever axis is empty.
    if (d.min.x >= d.max.x) return;
    int64_t dx = (int64_t)p.x - sr.min.x, dy = (int64_t)p.y - sr.min.y;
    bool reads = readssource(op);
    // All source pixels are fetched before any is written, so overlapping areas of one bitmap
    // transfer unspoiled. Both passes go row by row, which keeps the index in step.
    std::vector<int> from;
    if (reads)
        for (int y = d.min.y; y < d.max.y; y++)
            for (int x = d.min.x; x < d.max.x; x++) {
                Point q{(int32_t)(x - dx), (int32_t)(y - dy)};
                from.push_back(pixconv(pixget(src, q), src->ldepth, dst->ldepth));
            }
    size_t i = 0;
    for (int y = d.min.y; y < d.max.y; y++)
        for (int x = d.min.x; x < d.max.x; x++)
            combine(dst, Point{x, y}, reads ? from[i++] : 0, op);
}

void modeltexture(Bitmap *b, Rect r, const Bitmap *t, int op) {
    Rect tile = t->clipr;
    int64_t tw = (int64_t)tile.max.x - tile.min.x, th = (int64_t)tile.max.y - tile.min.y;
    if (tw <= 0 || th <= 0) return;
    bool reads = readssource(op);
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            if (!inside(x, y, b->clipr)) continue;
            int v = 0;
            if (reads) {
                // Tiling is anchored at coordinate 0 and not at r, so neighbouring fills join up.
                // With a tile from 10 to 18, x = -3 gives 10 + 5 = 15.
                Point q{(int32_t)(tile.min.x + floormod(x, tw)),
                        (int32_t)(tile.min.y + floormod(y, th))};
                v = pixconv(pixget(t, q), t->ldepth, b->ldepth);
            }
            combine(b, Point{x, y}, v, op);
        }
}

void modelborder(Bitmap *b, Rect r, int w, int op) {
    // A negative width puts the frame outside r: with w = -2, the range 0 to 10 grows to -2 to 12
    // and the frame is 2 wide.
    if (w < 0) {
        r = libg::rectinset(r, w);
        w = -w;
    }
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            bool frame = x < r.min.x + w || x >= r.max.x - w || y < r.min.y + w || y >= r.max.y - w;
            if (!frame || !inside(x, y, b->clipr)) continue;
            // The pixel's own value serves as the source too. Each pixel is visited once, so
            // corners are not combined twice.
            int d = pixget(b, Point{x, y});
            pixset(b, Point{x, y}, pixop(op & 15, d, d, 1 << b->ldepth));
        }
}

} // namespace vytest
