// Line segments: exact clipping and the integer walk that draws them.
//
// A segment's pixels are fixed by its two end points alone: at each major
// coordinate the minor one is the rounded true value, an exact half moving
// away from the reference end. Clipping moves the ends along those same
// pixels, so a clipped segment draws exactly what the unclipped one draws
// inside the clip rectangle.
#include "libg/draw/line.h"
#include "libg/draw/screen.h"

#include <utility>

namespace libg {

namespace {

enum {
    MAXCLIPSTEPS = 10, // moves of an end point before clipping gives up
};

// The true minor coordinate at major coordinate a. lineclip makes dmajor
// positive and dminor not negative.
int64_t minorat(const Line &l, int64_t a) {
    if (l.dminor == 0) return l.mirrored ? -l.minor0 : l.minor0;
    int64_t q = floordiv(2 * (a - l.major0) * l.dminor + l.dmajor, 2 * (int64_t)l.dmajor);
    return l.mirrored ? -l.minor0 - q : l.minor0 + q;
}

// The smallest major coordinate at which the minor coordinate is m. Only a
// slanted segment can leave the clip rectangle across a minor edge, so
// dminor is not 0 here.
int64_t firstat(const Line &l, int64_t m) {
    int64_t k = (l.mirrored ? -m : m) - l.minor0;
    int64_t a = l.major0 + ceildiv((2 * k - 1) * l.dmajor, 2 * (int64_t)l.dminor);
    while (minorat(l, a - 1) == m) a--;
    return a;
}

// A point in the major/minor frame: x is the major coordinate.
struct Fpt {
    int64_t x, y;
};

Fpt toframe(Point p, bool xmajor) {
    return xmajor ? Fpt{p.x, p.y} : Fpt{p.y, p.x};
}

Point fromframe(Fpt p, bool xmajor) {
    return xmajor ? Point{(int32_t)p.x, (int32_t)p.y} : Point{(int32_t)p.y, (int32_t)p.x};
}

int outcode(Fpt p, const Fpt &cmin, const Fpt &cmax) {
    int c = 0;
    if (p.x < cmin.x) c |= 1;
    if (p.x >= cmax.x) c |= 2;
    if (p.y < cmin.y) c |= 4;
    if (p.y >= cmax.y) c |= 8;
    return c;
}

} // namespace

int lineclip(Rect clip, Point *p0, Point *p1, Line *l) {
    if (pteq(*p0, *p1)) return 0;
    int64_t dx = (int64_t)p1->x - p0->x, dy = (int64_t)p1->y - p0->y;
    bool xmajor = (dy < 0 ? -dy : dy) <= (dx < 0 ? -dx : dx);
    Fpt a = toframe(*p0, xmajor), b = toframe(*p1, xmajor);
    int64_t dmajor = b.x - a.x, dminor = b.y - a.y;
    Fpt ref = a;
    if (dmajor < 0) {
        ref = b;
        dmajor = -dmajor;
        dminor = -dminor;
    }
    bool mirrored = dminor < 0;
    if (mirrored) dminor = -dminor;
    l->major0 = (int32_t)ref.x;
    l->minor0 = (int32_t)(mirrored ? -ref.y : ref.y);
    l->xmajor = xmajor;
    l->mirrored = mirrored;
    l->dminor = (int32_t)dminor;
    l->dmajor = (int32_t)dmajor;

    // From here the segment is inclusive: p1 becomes its last drawn pixel,
    // and the ends are ordered by x.
    Fpt last;
    last.x = b.x + (a.x > b.x ? 1 : -1);
    last.y = minorat(*l, last.x);
    Fpt q0 = a, q1 = last;
    if (p1->x < p0->x) {
        q0 = last;
        q1 = a;
    }

    Fpt cmin = toframe(clip.min, xmajor), cmax = toframe(clip.max, xmajor);
    int swaps = 0;
    for (int step = 0;; step++) {
        int c0 = outcode(q0, cmin, cmax), c1 = outcode(q1, cmin, cmax);
        if ((c0 | c1) == 0) break;
        if ((c0 & c1) != 0 || step == MAXCLIPSTEPS) return 0;
        if (c0 == 0) {
            std::swap(q0, q1);
            std::swap(c0, c1);
            swaps++;
        }
        if (c0 & 1) {
            q0.x = cmin.x;
            q0.y = minorat(*l, q0.x);
        } else if (c0 & 2) {
            q0.x = cmax.x - 1;
            q0.y = minorat(*l, q0.x);
        } else if (c0 & 4) {
            q0.y = cmin.y;
            q0.x = mirrored ? firstat(*l, cmin.y - 1) - 1 : firstat(*l, cmin.y);
        } else {
            q0.y = cmax.y - 1;
            q0.x = mirrored ? firstat(*l, cmax.y - 1) : firstat(*l, cmax.y) - 1;
        }
    }
    if (swaps & 1) std::swap(q0, q1);
    *p0 = fromframe(q0, xmajor);
    *p1 = fromframe(q1, xmajor);
    return 1;
}

void bline(Bitmap *b, Point p0, Point p1, int value, int op) {
    Scrhold hold(b);
    Line l;
    if (!lineclip(b->clipr, &p0, &p1, &l)) return;
    bdirty(b, rectinset(rectcanon(p0, p1), -1));

    // The two functions (for value bits 1 and 0) as byte masks over the
    // pixels of a byte: bits to clear, to set and to invert.
    int bpp = pixbits(b->ldepth);
    int ones = (1 << bpp) - 1;
    value &= ones;
    uint8_t valbyte = value * (0xFF / ones); // the value in every pixel of a byte
    int f1 = (op >> 2) & 3, f0 = op & 3;
    auto mask = [&](int f) {
        return (uint8_t)((f1 == f ? valbyte : 0) | (f0 == f ? (uint8_t)~valbyte : 0));
    };
    uint8_t clr = mask(0), inv = mask(1), set = mask(3);
    auto apply = [=](uint8_t *p, uint8_t m) {
        *p = (uint8_t)(((*p & ~(clr & m)) | (set & m)) ^ (inv & m));
    };

    uint8_t *p = pixbyte(b, p0.x, p0.y);
    uint8_t leftmost = (uint8_t)(ones << (8 - bpp));
    uint8_t pm = leftmost >> (((int64_t)p0.x * bpp) & 7);
    int64_t rowstep = bytesperrow(b);
    if (p1.y < p0.y) rowstep = -rowstep;

    int64_t a = l.xmajor ? p0.x : p0.y;
    int64_t m = l.xmajor ? p0.y : p0.x;
    int64_t m0 = l.mirrored ? -(int64_t)l.minor0 : l.minor0;
    int64_t dmin2 = 2 * (int64_t)l.dminor, dmaj = l.dmajor;
    int64_t v;
    if (!l.mirrored)
        v = (2 * (m0 - m) - 1) * dmaj + (a - l.major0 + 1) * dmin2;
    else if (l.xmajor)
        v = (2 * (m - m0) - 1) * dmaj + (a - l.major0 + 1) * dmin2;
    else
        v = (2 * (m0 - m) - 1) * dmaj + (l.major0 - a + 1) * dmin2 - 1;
    int64_t stepped = dmin2 - 2 * dmaj;

    if (!l.xmajor) {
        int64_t n = (p1.y > p0.y ? p1.y - p0.y : p0.y - p1.y) + 1;
        for (;;) {
            apply(p, pm);
            if (--n == 0) break;
            p += rowstep;
            if (v >= 0) {
                pm >>= bpp;
                if (pm == 0) {
                    p++;
                    pm = leftmost;
                }
                v += stepped;
            } else {
                v += dmin2;
            }
        }
        return;
    }

    // x-major: the pixels of one run on one row are gathered per byte and
    // written with one read and one write.
    int64_t n = (int64_t)p1.x - p0.x + 1;
    uint8_t acc = 0;
    for (;;) {
        acc |= pm;
        if (--n == 0) break;
        if (v >= 0) {
            apply(p, acc);
            acc = 0;
            p += rowstep;
            v += stepped;
        } else {
            v += dmin2;
        }
        pm >>= bpp;
        if (pm == 0) {
            if (acc != 0) apply(p, acc);
            acc = 0;
            p++;
            pm = leftmost;
        }
    }
    apply(p, acc);
}

} // namespace libg
