// The planner of the transfer: clipping, the byte addresses and edge masks
// of the first row, and the choice of case. Every decision is taken here,
// once per call; the routine (or the C++ path) only does the bytes.
#include "cases.h"
#include "libg/draw/screen.h"
#include "plan.h"
#include "tab.h"

namespace libg {

namespace {

// Source bytes ready in the bit buffer after the byte that ends at source
// bit need (counted from the row's first source byte), never more than the
// row has.
int bytesupto(int64_t need, int64_t ns) {
    int64_t t = (need + 7) >> 3;
    return (int)(t < ns ? t : ns);
}

// Byte j of an expanding row: one lookup of the g source bits that end at
// c + (j + 1) * g.
Convbyte expbyte(int64_t j, int c, int g, int64_t ns, uint8_t mask) {
    int64_t need = c + (j + 1) * g;
    int t = bytesupto(need, ns);
    int prev = j == 0 ? 0 : bytesupto(need - g, ns);
    Convbyte b{};
    b.mask = mask;
    b.ngroup = 1;
    b.g[0] = Convgroup{(int8_t)(t - prev), (int8_t)(8 * (int64_t)t - need), 0, 0};
    return b;
}

// Byte j of a reducing row: one lookup per source byte's worth of pixels,
// only for those that fall inside the row's source bits [s, s + ws).
Convbyte redbyte(int64_t j, int c, int r, int s, int64_t ws, int64_t ns, uint8_t mask) {
    int groups = 1 << r;
    bool aligned = (c & 7) == 0;
    Convbyte b{};
    b.mask = mask;
    int64_t base = c + j * 8 * groups;
    int prev = bytesupto(base, ns);
    if (j == 0) prev = 0;
    for (int q = 0; q < groups; q++) {
        int64_t p = base + 8 * q;
        if (p + 8 <= s || p >= s + ws) continue;
        int t = aligned ? (int)(p >> 3) + 1 : bytesupto(p + 8, ns);
        Convgroup &gr = b.g[b.ngroup++];
        gr.take = (int8_t)(t - prev);
        gr.shift = aligned ? 0 : (int8_t)(8 * (int64_t)t - (p + 8));
        gr.direct = aligned;
        gr.place = (uint8_t)(8 - (q + 1) * (8 >> r));
        prev = t;
    }
    return b;
}

uint8_t edgemask(int64_t j, int64_t nd, uint8_t ml, uint8_t mr) {
    if (nd == 1) return ml & mr;
    if (j == 0) return ml;
    if (j == nd - 1) return mr;
    return 255;
}

// The row of an expansion by e levels: the bytes up to the first that takes
// a new source byte, then a loop taking one source byte and making 2^e
// destination bytes, then the rest.
void planexpand(Convrow &cr, int e, int c, int64_t nd, int64_t ns, uint8_t ml, uint8_t mr) {
    int g = 8 >> e, per = 1 << e;
    int64_t j = 0;
    cr.nlead = 0;
    do {
        cr.lead[cr.nlead++] = expbyte(j, c, g, ns, edgemask(j, nd, ml, mr));
        j++;
    } while (j < nd && expbyte(j, c, g, ns, 255).g[0].take == 0);
    cr.nloop = 0;
    cr.nbody = cr.ntrail = 0;
    if (j == nd) return;
    int64_t loops = (nd - 1 - j) >> e;
    if (loops > 0) {
        cr.nloop = (int32_t)loops;
        cr.nbody = (uint8_t)per;
        cr.bodysrc = 1;
        cr.bodydst = (uint8_t)per;
        for (int i = 0; i < per; i++) cr.body[i] = expbyte(j + i, c, g, ns, 255);
        j += loops * per;
    }
    for (; j < nd; j++) cr.trail[cr.ntrail++] = expbyte(j, c, g, ns, edgemask(j, nd, ml, mr));
}

// The row of a reduction by r levels: the first byte, a loop making one
// whole destination byte from 2^r source bytes, and the last byte.
void planreduce(Convrow &cr, int r, int c, int s, int64_t ws, int64_t nd, int64_t ns, uint8_t ml,
                uint8_t mr) {
    cr.nlead = 1;
    cr.lead[0] = redbyte(0, c, r, s, ws, ns, edgemask(0, nd, ml, mr));
    cr.nloop = 0;
    cr.nbody = cr.ntrail = 0;
    if (nd == 1) return;
    if (nd > 2) {
        cr.nloop = (int32_t)(nd - 2);
        cr.nbody = 1;
        cr.bodysrc = (uint8_t)(1 << r);
        cr.bodydst = 1;
        cr.body[0] = redbyte(1, c, r, s, ws, ns, 255);
    }
    cr.ntrail = 1;
    cr.trail[0] = redbyte(nd - 1, c, r, s, ws, ns, mr);
}

// What clipping leaves of a call, in 64 bits so that no coordinate can wrap.
struct Clipped {
    int64_t px, py; // the corner in the destination
    int64_t sx, sy; // and in the source
    int64_t w, h;
};

// One axis: the destination's start p and the source's s move together and
// the length n shrinks, to the destination's clip range, then the source's.
void clipaxis(int64_t &p, int64_t &s, int64_t &n, int32_t dmin, int32_t dmax, int32_t smin,
              int32_t smax) {
    if (p < dmin) {
        int64_t d = dmin - p;
        p += d, s += d, n -= d;
    }
    if (p + n > dmax) n = dmax - p;
    if (s < smin) {
        int64_t d = smin - s;
        s += d, p += d, n -= d;
    }
    if (s + n > smax) n = smax - s;
}

// Against both clip rectangles (the bitmaps' own rectangles are not
// consulted): false when nothing is left.
bool clip(Clipped &c, const Bitmap *dst, Point p, const Bitmap *src, Rect sr) {
    const Rect &dc = dst->clipr, &sc = src->clipr;
    c = Clipped{
        p.x, p.y, sr.min.x, sr.min.y, (int64_t)sr.max.x - sr.min.x, (int64_t)sr.max.y - sr.min.y};
    clipaxis(c.px, c.sx, c.w, dc.min.x, dc.max.x, sc.min.x, sc.max.x);
    clipaxis(c.py, c.sy, c.h, dc.min.y, dc.max.y, sc.min.y, sc.max.y);
    return c.w > 0 && c.h > 0;
}

// The first row in bits: where it starts inside the first destination and
// source bytes, and its width in destination bits.
struct Rowbits {
    int R, s;
    int64_t W;
};

// The plan's addresses, strides and edge masks, for the first row; no case
// chosen yet.
Rowbits address(Blitplan *pl, const Bitmap *dst, const Bitmap *src, const Clipped &c, int op) {
    int dl = dst->ldepth, sl = src->ldepth;
    int64_t X = c.px << dl, W = c.w << dl, Xs = c.sx << sl;
    // Clipping left the corners inside the clip rectangles.
    uint8_t *dstart = pixbyte(dst, (int32_t)c.px, (int32_t)c.py);
    const uint8_t *sstart = pixbyte(src, (int32_t)c.sx, (int32_t)c.sy);
    int R = (int)(X & 7), s = (int)(Xs & 7);
    int mrbits = (int)((R + W) & 7);
    uint8_t ml = (uint8_t)(255 >> R);
    uint8_t mr = (uint8_t)((255 << (8 - mrbits)) & 255);
    if (mr == 0) mr = 255;

    pl->op = op;
    pl->dst = dstart;
    pl->src = roptab[op].reads ? sstart : nullptr;
    pl->h = (int32_t)c.h;
    pl->drow = bytesperrow(dst);
    pl->srow = bytesperrow(src);
    pl->ml = ml;
    pl->mr = mr;
    pl->n = 0;
    pl->k = 0;
    pl->lastedge = 0;
    pl->lastread = 0;
    pl->tab = nullptr;
    pl->level = 0;
    return Rowbits{R, s, W};
}

// The case for a source offset c against the destination's: same when they
// agree, neg (shift k = -c) when it is smaller, pos (k = c) when larger.
int pick(int c, int same, int neg, int pos, int *k) {
    *k = c < 0 ? -c : c;
    return c < 0 ? neg : c > 0 ? pos : same;
}

// The case, and what it needs of the plan: false when no case draws it.
bool choose(Blitplan *pl, const Bitmap *dst, const Bitmap *src, const Clipped &c, Rowbits rb) {
    const Rop &rop = roptab[pl->op];
    int dl = dst->ldepth, sl = src->ldepth;
    int R = rb.R, s = rb.s;
    int64_t W = rb.W, h = c.h;
    int64_t drowbytes = pl->drow, srowbytes = pl->srow;
    int mrbits = (int)((R + W) & 7);

    if (rop.reads && dl != sl) {
        int e = dl - sl;
        pl->level = (uint8_t)(e > 0 ? e : -e);
        int64_t nd = ((R + W - 1) >> 3) + 1;
        int64_t ws = c.w << sl;
        int64_t ns = ((s + ws - 1) >> 3) + 1;
        if (e > 0) {
            pl->kase = CASEEXPAND;
            pl->tab = exptab[sl][dl];
            pl->idxmask = (uint8_t)((1 << (8 >> e)) - 1);
            planexpand(pl->conv, e, s - (R >> e), nd, ns, pl->ml, pl->mr);
        } else {
            pl->kase = CASEREDUCE;
            pl->tab = redtab[sl][dl];
            planreduce(pl->conv, -e, s - (R << -e), s, ws, nd, ns, pl->ml, pl->mr);
        }
        return pl->tab != nullptr;
    }

    bool backward =
        dst == src && rop.reads && (pl->dst > pl->src || (pl->dst == pl->src && s <= R));
    if (R + W <= 8) {
        pl->kase = rop.reads ? pick(s - R, CASENARROW, CASENARROWRIGHT, CASENARROWLEFT, &pl->k)
                             : CASENARROW;
        pl->lastread = pl->kase == CASENARROWLEFT && s + W > 8;
        if (backward) {
            pl->dst += (h - 1) * drowbytes;
            pl->src += (h - 1) * srowbytes;
            pl->drow = -drowbytes;
            pl->srow = -srowbytes;
        }
        return true;
    }
    if (!backward) {
        pl->kase = rop.reads ? pick(s - R, CASEFWD, CASEFWDRIGHT, CASEFWDLEFT, &pl->k) : CASEFWD;
        pl->n = (int32_t)((R + W - 8) >> 3);
        pl->lastedge = mrbits != 0;
        if (pl->kase == CASEFWDRIGHT) pl->lastread = mrbits > pl->k;
        if (pl->kase == CASEFWDLEFT) pl->lastread = mrbits > 8 - pl->k;
        return true;
    }
    // From the right end of the last row, upwards.
    int rr = (int)(-(R + W) & 7), sr = (int)(-(s + W) & 7);
    pl->dst += (h - 1) * drowbytes + ((R + W - 1) >> 3) + 1;
    pl->src += (h - 1) * srowbytes + ((s + W - 1) >> 3) + 1;
    pl->drow = -drowbytes;
    pl->srow = -srowbytes;
    pl->kase = pick(sr - rr, CASEBACK, CASEBACKLEFT, CASEBACKRIGHT, &pl->k);
    pl->n = (int32_t)((rr + W - 8) >> 3);
    pl->lastedge = R != 0;
    if (pl->kase == CASEBACKLEFT) pl->lastread = 8 - R > pl->k;
    if (pl->kase == CASEBACKRIGHT) pl->lastread = R < pl->k;
    return true;
}

} // namespace

int blitplan(Blitplan *pl, Bitmap *dst, Point p, Bitmap *src, Rect sr, int op) {
    op &= 15;
    if (dst->ldepth < 0 || dst->ldepth > MAXLDEPTH || src->ldepth < 0 || src->ldepth > MAXLDEPTH)
        return 0;
    Clipped c;
    if (!clip(c, dst, p, src, sr)) return 0;
    bdirty(dst,
           rectmake((int32_t)c.px, (int32_t)c.py, (int32_t)(c.px + c.w), (int32_t)(c.py + c.h)));
    Rowbits rb = address(pl, dst, src, c, op);
    return choose(pl, dst, src, c, rb);
}

} // namespace libg
