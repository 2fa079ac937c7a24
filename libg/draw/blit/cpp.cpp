// The byte-wise C++ path of the transfer, for where no routine can be run.
// It follows the same cases and the same plan as the generated routines:
// each case walks its rows in a function specialised on the raster
// operation (and on the conversion's level), so that only counts, shifts
// and masks stay variables.
#include "blit.h"

namespace libg {

namespace {

// The result of operation OP on source bits s and destination bits d.
template <int OP> inline uint32_t rop(uint32_t s, uint32_t d) {
    // Each bit of OP answers one pair of input bits: bit 0 for s=0 d=0, bit 1 for s=0 d=1, bit 2
    // for s=1 d=0, bit 3 for both set. OP 12 (1100) thus gives s & ~d | s & d, which is s. The
    // complements set bits above the low eight, so a caller has to cut the result to a byte.
    uint32_t r = 0;
    if constexpr (OP & 1) r |= ~s & ~d;
    if constexpr (OP & 2) r |= ~s & d;
    if constexpr (OP & 4) r |= s & ~d;
    if constexpr (OP & 8) r |= s & d;
    return r;
}

// The source matters when the answers for s=0 (bits 0 and 1) differ from those for s=1 (bits 2 and
// 3). For OP 10, 10 ^ 2 = 8 and 8 & 3 = 0: the source is not needed.
template <int OP> constexpr bool reads = ((OP ^ (OP >> 2)) & 3) != 0;
// The same test for the destination, comparing bit 0 with bit 1 and bit 2 with bit 3. For OP 12,
// 12 ^ 6 = 10 and 10 & 5 = 0.
template <int OP> constexpr bool readd = ((OP ^ (OP >> 1)) & 5) != 0;

// An operation that ignores the source gets 0 without touching memory, so s need not point at
// anything readable.
template <int OP> inline uint32_t at(const uint8_t *s, int64_t i) {
    if constexpr (reads<OP>)
        return s[i];
    else
        return 0;
}

// Bits inside m take the result, the others keep d. With d = 0xF0, a result of 0x0F and m = 0x3C,
// the difference 0xFF is cut to 0x3C and the byte becomes 0xCC.
template <int OP> inline void edge(uint8_t *p, uint32_t v, uint32_t m) {
    uint32_t d = *p;
    *p = (uint8_t)(d ^ ((rop<OP>(v, d) ^ d) & m));
}

template <int OP> inline void inner(uint8_t *p, uint32_t v) {
    if constexpr (readd<OP>)
        *p = (uint8_t)rop<OP>(v, *p);
    else
        *p = (uint8_t)rop<OP>(v, 0);
}

// The next row: the pointers move by the row strides.
template <int OP> inline void nextrow(const Blitplan &b, uint8_t *&d, const uint8_t *&s) {
    d += b.drow;
    // The walks index from the start of the row and leave d and s there, so a stride spans from
    // row start to row start.
    if constexpr (reads<OP>) s += b.srow;
}

// ---- the walk of each case ----

namespace walk {

template <int OP> void fwd(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    for (int32_t y = b.h; y > 0; y--) {
        // A row is the left edge under ml, n whole bytes and, if lastedge is set, a right edge
        // under mr. Offsets rise, so a destination lying below an overlapping source does not
        // overwrite bytes still to be read.
        edge<OP>(d, at<OP>(s, 0), b.ml);
        for (int32_t i = 1; i <= n; i++) inner<OP>(d + i, at<OP>(s, i));
        if (b.lastedge) edge<OP>(d + n + 1, at<OP>(s, n + 1), b.mr);
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void fwdright(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    int k = b.k;
    for (int32_t y = b.h; y > 0; y--) {
        // The first byte has no left-hand neighbour: its top k bits come in as zeros, and ml has
        // to keep them out of the destination.
        uint32_t carry = s[0];
        edge<OP>(d, carry >> k, b.ml);
        for (int32_t i = 1; i <= n; i++) {
            uint32_t next = s[i];
            // The low k bits of carry go in front of the high 8 - k bits of next. With k = 3,
            // carry 0xA5 and next 0xC0, 0xA5C0 >> 3 = 0x14B8, stored as 0xB8.
            inner<OP>(d + i, (carry << 8 | next) >> k);
            carry = next;
        }
        // Without lastread the bits wanted are all in carry, and the source byte after it is left
        // unread because it may lie outside the row.
        if (b.lastedge)
            edge<OP>(d + n + 1, b.lastread ? (carry << 8 | s[n + 1]) >> k : carry << (8 - k), b.mr);
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void fwdleft(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    int k = b.k;
    for (int32_t y = b.h; y > 0; y--) {
        // Shifting left needs bits from two source bytes at once, so the source runs one byte
        // ahead of the destination for the rest of the row.
        uint32_t carry = s[1];
        edge<OP>(d, ((uint32_t)s[0] << 8 | carry) >> (8 - k), b.ml);
        for (int32_t i = 1; i <= n; i++) {
            uint32_t next = s[i + 1];
            // The low 8 - k bits of carry are followed by the high k bits of next. With k = 3,
            // 0xA5C0 >> 5 = 0x52E, stored as 0x2E.
            inner<OP>(d + i, (carry << 8 | next) >> (8 - k));
            carry = next;
        }
        if (b.lastedge)
            edge<OP>(d + n + 1, b.lastread ? (carry << 8 | s[n + 2]) >> (8 - k) : carry << k, b.mr);
        nextrow<OP>(b, d, s);
    }
}

// The backward cases start one past the right end of a row.
template <int OP> void back(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    for (int32_t y = b.h; y > 0; y--) {
        // The right edge comes first here, and ml belongs to the optional last store. With n = 2
        // the stores go to -1, -2, -3 and then -4. Falling offsets suit a destination lying above
        // an overlapping source.
        edge<OP>(d - 1, at<OP>(s, -1), b.mr);
        for (int32_t i = 1; i <= n; i++) inner<OP>(d - 1 - i, at<OP>(s, -1 - i));
        if (b.lastedge) edge<OP>(d - 2 - n, at<OP>(s, -2 - n), b.ml);
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void backleft(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    int k = b.k;
    for (int32_t y = b.h; y > 0; y--) {
        uint32_t carry = s[-1];
        edge<OP>(d - 1, carry << k, b.mr);
        for (int32_t i = 1; i <= n; i++) {
            uint32_t prev = s[-1 - i];
            // Going backward, the carried byte is the right-hand one, so the new byte goes into
            // the high half of the window.
            inner<OP>(d - 1 - i, (prev << 8 | carry) >> (8 - k));
            carry = prev;
        }
        if (b.lastedge) {
            uint32_t v =
                b.lastread ? ((uint32_t)s[-2 - n] << 8 | carry) >> (8 - k) : carry >> (8 - k);
            edge<OP>(d - 2 - n, v, b.ml);
        }
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void backright(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    int32_t n = b.n;
    int k = b.k;
    for (int32_t y = b.h; y > 0; y--) {
        // The rightmost byte already needs two source bytes, so the source runs one byte ahead to
        // the left, down to s[-3 - n] when lastread is set.
        uint32_t carry = s[-2];
        edge<OP>(d - 1, (carry << 8 | s[-1]) >> k, b.mr);
        for (int32_t i = 1; i <= n; i++) {
            uint32_t prev = s[-2 - i];
            inner<OP>(d - 1 - i, (prev << 8 | carry) >> k);
            carry = prev;
        }
        if (b.lastedge) {
            uint32_t v = b.lastread ? ((uint32_t)s[-3 - n] << 8 | carry) >> k : carry >> k;
            edge<OP>(d - 2 - n, v, b.ml);
        }
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void narrow(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    // Both ends of the row fall in the same byte, so only bits allowed by both masks change: 0x3F
    // & 0xF8 leaves 0x38.
    uint32_t m = b.ml & b.mr;
    for (int32_t y = b.h; y > 0; y--) {
        edge<OP>(d, at<OP>(s, 0), m);
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void narrowright(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    uint32_t m = b.ml & b.mr;
    for (int32_t y = b.h; y > 0; y--) {
        edge<OP>(d, (uint32_t)s[0] >> b.k, m);
        nextrow<OP>(b, d, s);
    }
}

template <int OP> void narrowleft(const Blitplan &b) {
    uint8_t *d = b.dst;
    const uint8_t *s = b.src;
    uint32_t m = b.ml & b.mr;
    for (int32_t y = b.h; y > 0; y--) {
        uint32_t v = (uint32_t)s[0] << b.k;
        // The second source byte is read only when the row's bits reach into it.
        if (b.lastread) v |= (uint32_t)s[1] >> (8 - b.k);
        edge<OP>(d, v, m);
        nextrow<OP>(b, d, s);
    }
}

// One table lookup's index from the bit buffer.
inline uint32_t bufbits(uint32_t buf, int shift, uint32_t mask) {
    // A negative shift asks for bits below the end of the buffer; moving left fills them with
    // zeros, and C++ does not define a shift by a negative count.
    return (shift >= 0 ? buf >> shift : buf << -shift) & mask;
}

// A depth-converting byte outside the loop, as the plan describes it.
template <int OP>
inline void convbyte(const Convbyte &cb, const uint8_t *tab, uint32_t idxmask, const uint8_t *&s,
                     uint32_t &buf, uint8_t *d) {
    uint32_t v = 0;
    for (int i = 0; i < cb.ngroup; i++) {
        const Convgroup &g = cb.g[i];
        // Bytes are taken before the index is formed, since the group's shift counts from the
        // buffer's end after them. The buffer holds the last four bytes; older ones fall off the
        // top.
        for (int t = 0; t < g.take; t++) buf = buf << 8 | *s++;
        // A direct group uses the byte just taken as its index, without the buffer.
        uint32_t idx = g.direct ? s[-1] : bufbits(buf, g.shift, idxmask);
        v |= (uint32_t)tab[idx] << g.place;
    }
    if (cb.mask == 255)
        inner<OP>(d, v);
    else
        edge<OP>(d, v, cb.mask);
}

template <int OP>
inline void convrun(const Convbyte *cb, int n, const uint8_t *tab, uint32_t idxmask,
                    const uint8_t *&s, uint32_t &buf, uint8_t *&d) {
    // s, buf and d are references, so the loop and the trailing run carry on exactly where the
    // previous run stopped.
    for (int i = 0; i < n; i++) convbyte<OP>(cb[i], tab, idxmask, s, buf, d++);
}

template <int OP, int E> void expandby(const Blitplan &b) {
    constexpr int per = 1 << E;
    const Convrow &cr = b.conv;
    int shift[per] = {};
    // The body is consulted only when the loop runs. Each of its bytes has one group, whose shift
    // is the same on every pass.
    if (cr.nloop > 0)
        for (int i = 0; i < per; i++) shift[i] = cr.body[i].g[0].shift;
    uint32_t mask = b.idxmask;
    uint8_t *drow = b.dst;
    const uint8_t *srow = b.src;
    uint32_t buf = 0;
    for (int32_t y = b.h; y > 0; y--) {
        uint8_t *d = drow;
        const uint8_t *s = srow;
        convrun<OP>(cr.lead, cr.nlead, b.tab, mask, s, buf, d);
        for (int32_t i = cr.nloop; i > 0; i--) {
            buf = buf << 8 | *s++;
            // One source byte feeds all per bytes, each with its own shift. Earlier bytes stay in
            // buf, so an index may span two source bytes.
            for (int u = 0; u < per; u++) inner<OP>(d + u, b.tab[buf >> shift[u] & mask]);
            d += per;
        }
        convrun<OP>(cr.trail, cr.ntrail, b.tab, mask, s, buf, d);
        drow += b.drow;
        srow += b.srow;
    }
}

template <int OP, int RR> void reduceby(const Blitplan &b) {
    constexpr int groups = 1 << RR;
    const Convrow &cr = b.conv;
    // The first group speaks for the whole loop: one shift and one direct flag serve every group
    // of every pass.
    int shift = cr.nloop > 0 ? cr.body[0].g[0].shift : 0;
    bool direct = cr.nloop > 0 && cr.body[0].g[0].direct;
    uint8_t *drow = b.dst;
    const uint8_t *srow = b.src;
    uint32_t buf = 0;
    for (int32_t y = b.h; y > 0; y--) {
        uint8_t *d = drow;
        const uint8_t *s = srow;
        convrun<OP>(cr.lead, cr.nlead, b.tab, 255, s, buf, d);
        if (direct) {
            for (int32_t i = cr.nloop; i > 0; i--) {
                uint32_t v = 0;
                for (int q = 0; q < groups; q++)
                    v |= (uint32_t)b.tab[s[q]] << (8 - (q + 1) * (8 >> RR));
                inner<OP>(d++, v);
                s += groups;
            }
        } else {
            for (int32_t i = cr.nloop; i > 0; i--) {
                uint32_t v = 0;
                for (int q = 0; q < groups; q++) {
                    buf = buf << 8 | s[q];
                    v |= (uint32_t)b.tab[buf >> shift & 255] << (8 - (q + 1) * (8 >> RR));
                }
                inner<OP>(d++, v);
                s += groups;
            }
        }
        convrun<OP>(cr.trail, cr.ntrail, b.tab, 255, s, buf, d);
        drow += b.drow;
        srow += b.srow;
    }
}

template <int OP> void expand(const Blitplan &b) {
    // The level is the base-2 logarithm of destination bytes per source byte, so level 3 makes
    // eight from one. Any other level draws nothing.
    switch (b.level) {
    case 1: expandby<OP, 1>(b); break;
    case 2: expandby<OP, 2>(b); break;
    case 3: expandby<OP, 3>(b); break;
    }
}

template <int OP> void reduce(const Blitplan &b) {
    // Here the level gives the source bytes per destination byte: 2, 4 or 8.
    switch (b.level) {
    case 1: reduceby<OP, 1>(b); break;
    case 2: reduceby<OP, 2>(b); break;
    case 3: reduceby<OP, 3>(b); break;
    }
}

} // namespace walk

} // namespace

// The sixteen forms of a walk, by raster operation.
#define OPS(walk)                                                                                  \
    {                                                                                              \
        walk<0>, walk<1>, walk<2>, walk<3>, walk<4>, walk<5>, walk<6>, walk<7>, walk<8>, walk<9>,  \
            walk<10>, walk<11>, walk<12>, walk<13>, walk<14>, walk<15>                             \
    }

namespace cpp {
// The index into each table is the operation's number, so the forms must stay in the order 0 to
// 15.
const Cppfn fwd[16] = OPS(walk::fwd);
const Cppfn fwdright[16] = OPS(walk::fwdright);
const Cppfn fwdleft[16] = OPS(walk::fwdleft);
const Cppfn back[16] = OPS(walk::back);
const Cppfn backleft[16] = OPS(walk::backleft);
const Cppfn backright[16] = OPS(walk::backright);
const Cppfn narrow[16] = OPS(walk::narrow);
const Cppfn narrowright[16] = OPS(walk::narrowright);
const Cppfn narrowleft[16] = OPS(walk::narrowleft);
const Cppfn expand[16] = OPS(walk::expand);
const Cppfn reduce[16] = OPS(walk::reduce);
} // namespace cpp

#undef OPS

void blitcpp(const Blitplan &pl) {
    // The plan's kase must be a case that is made, as entry 9 has no table, and op must lie in 0
    // to 15.
    blitcases[pl.kase].cpp[pl.op](pl);
}

} // namespace libg
