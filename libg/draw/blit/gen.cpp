// The routines of the transfer: one builder per case, each writing the
// case's row body into the frame every routine shares. Every count, shift,
// mask, stride and address of the plan goes into the code as a constant.
//
// Registers: rsi the source and rdi the destination pointer; eax the source
// value and then the result, edx the destination byte; ecx and r11d the
// carried source bytes of the shifted cases, ecx the bit buffer and r11d the
// gathered byte of the converting ones; r8d the row counter, r9d the pass counter
// of inner loops, r10 a conversion table. Long inner runs of the same-depth
// cases go a vector at a time: xmm0 (or ymm0) the source value and then the
// result, xmm1 the destination, xmm2 the right-hand neighbours of a shifted
// source, xmm6 the mask that joins them, xmm7 all ones. All of them are the
// caller's to lose, so a routine saves nothing.
#include "asm.h"
#include "blit.h"

#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace libg {

int blitwide = WIDE16;

namespace {

enum {
    // Inner bytes per pass of the loop of a long same-depth run; runs shorter
    // than four times this take passes of half as many, and runs shorter
    // than a pass are inline.
    UNROLL = 8,
    // Inner runs of at least this many bytes go a vector at a time (after
    // up to 3 single bytes that bring the stores to a 4-byte boundary), in
    // passes of VUNROLL vectors; what is left goes in halves down to 4
    // bytes, and the last 0 to 3 a byte at a time.
    WIDEMIN = 8,
    VUNROLL = 2,
};

// The vector registers' parts.
constexpr Xmm VS = Xmm::XMM0;    // the source value, then the result
constexpr Xmm VD = Xmm::XMM1;    // the destination
constexpr Xmm VB = Xmm::XMM2;    // a shifted source's right-hand neighbours
constexpr Xmm VMASK = Xmm::XMM6; // the bits a shifted source takes from the left-hand byte
constexpr Xmm VONES = Xmm::XMM7;

// A raster operation on whole vectors: up to two steps dst op= src on the
// registers VS, VD and VONES, leaving the result in res. The constant ones
// make their value in VS.
struct Vstep {
    uint8_t op;
    Xmm dst, src;
};

struct Vrop {
    uint8_t n;
    Xmm res;
    Vstep step[2];
};

const Vrop vroptab[16] = {
    {1, VS, {{PXOR, VS, VS}}},                    // 0
    {2, VS, {{POR, VS, VD}, {PXOR, VS, VONES}}},  // 1: not (S or D)
    {1, VS, {{PANDN, VS, VD}}},                   // 2: D and not S
    {1, VS, {{PXOR, VS, VONES}}},                 // 3: not S
    {1, VD, {{PANDN, VD, VS}}},                   // 4: S and not D
    {1, VD, {{PXOR, VD, VONES}}},                 // 5: not D
    {1, VS, {{PXOR, VS, VD}}},                    // 6: S xor D
    {2, VS, {{PAND, VS, VD}, {PXOR, VS, VONES}}}, // 7: not (S and D)
    {1, VS, {{PAND, VS, VD}}},                    // 8: S and D
    {2, VS, {{PXOR, VS, VD}, {PXOR, VS, VONES}}}, // 9: not (S xor D)
    {0, VD, {}},                                  // 10: D
    {2, VS, {{PXOR, VS, VONES}, {POR, VS, VD}}},  // 11: D or not S
    {0, VS, {}},                                  // 12: S
    {2, VS, {{PXOR, VD, VONES}, {POR, VS, VD}}},  // 13: S or not D
    {1, VS, {{POR, VS, VD}}},                     // 14: S or D
    {1, VS, {{PCMPEQD, VS, VS}}},                 // 15
};

bool needsones(const Vrop &v) {
    for (int i = 0; i < v.n; i++)
        if (v.step[i].src == VONES) return true;
    return false;
}

using enum R32;
using enum R64;

// The routine being built: the plan, and how far the two pointers have been
// moved inside the current row (so that a byte at row offset o is at
// pointer + o - moved).
//
// Routines whose rows have a long inner run are built by Gen<true>, which
// moves the run by vectors; the rest by Gen<false>, which has none of that
// work to do.
template <bool VEC> struct Gen : Asm {
    const Blitplan &pl;
    const Rop &rop;
    int64_t smoved = 0, dmoved = 0;
    R32 carry = ECX, spare = R11D; // the shifted cases' carried byte, and the next one
    const uint8_t *rowtop = nullptr;
    const Vrop &vrop;
    // A shifted case's vectors: each byte takes its high vl bits from the
    // left-hand source byte and the rest from the right-hand one; 0 when
    // the case is not shifted.
    const int vl;

    Gen(uint8_t *code, const Blitplan &b, int l)
        : pl(b), rop(roptab[b.op]), vrop(vroptab[b.op]), vl(l) {
        p = code;
        vex = VEC && blitwide == WIDE32; // 32-byte vectors, in the VEX encoding
    }

    Mem src(int64_t o) const { return Mem(RSI, o - smoved); }
    Mem dst(int64_t o) const { return Mem(RDI, o - dmoved); }

    // ---- the frame of every routine ----

    void prologue() {
        if (rop.reads) movimm64(RSI, pl.src);
        movimm64(RDI, pl.dst);
        if (pl.tab != nullptr) movimm64(R10, pl.tab);
        if (pl.h > 1) movimm32(R8D, pl.h);
        if constexpr (VEC) vconstants();
        rowtop = p;
    }

    // Carries the pointers to the next row and repeats; then returns.
    void epilogue() {
        if (pl.h > 1) {
            if (rop.reads) add64(RSI, pl.srow - smoved);
            add64(RDI, pl.drow - dmoved);
            dec32(R8D);
            jnz(rowtop);
        }
        if (VEC && vex) vzeroupper();
        ret();
    }

    // ---- combining and storing ----

    R32 v = EAX; // the register holding the value formed from the source

    void combine() {
        uint64_t code;
        memcpy(&code, rop.code, sizeof code);
        bytes(code, rop.ncode);
    }

    // res inside the mask m, d outside it.
    void edge(const Mem &d, int m) {
        mov(EAX, v);
        movzxb(EDX, d);
        combine();
        xorr(EAX, EDX);
        andal(m);
        xorr(EAX, EDX);
        storeb(EAX, d);
        v = EAX;
    }

    // res; a constant result is already in eax, and a plain copy stores the
    // value from wherever it was formed.
    void inner(const Mem &d) {
        if (pl.op == OPCOPY) {
            storeb(v, d);
            return;
        }
        mov(EAX, v);
        if (rop.readd) movzxb(EDX, d);
        if (rop.reads || rop.readd) combine();
        storeb(EAX, d);
        v = EAX;
    }

    void store(const Mem &d, int m) {
        if (m == 255)
            inner(d);
        else
            edge(d, m);
    }

    // ---- forming the source value ----

    void load(const Mem &s) {
        if (rop.reads) movzxb(EAX, s);
        v = EAX;
    }

    // Takes the next source byte into spare and forms v from the 16 bits it
    // makes with the carried byte (forward: carry on the left; backward: on
    // the right), shifted right by sh; the new byte is then the carry.
    void window(const Mem &s, int sh, bool forward) {
        movzxb(spare, s);
        if (forward) {
            // The old carry is not needed again: v is formed in its place.
            shl(carry, 8);
            orr(carry, spare);
            shr(carry, sh);
            v = carry;
        } else {
            shl8into(EAX, spare);
            orr(EAX, carry);
            shr(EAX, sh);
            v = EAX;
        }
        std::swap(carry, spare);
    }

    // v from the carried byte alone, shifted left by l and right by r.
    void carried(int l, int r) {
        mov(EAX, carry);
        shl(EAX, l);
        shr(EAX, r);
        v = EAX;
    }

    // A run of n inner bytes, from destination offset d0 and source offset
    // s0, stepping by dir (1 or -1); form(m) forms the value of the byte
    // whose source is m.
    //
    // A long run goes a vector at a time, after as many single bytes as
    // put the vectors' stores on 4-byte boundaries (rows are whole words
    // apart, so the same number does for every row; a store off them costs
    // nearly twice as much). The value of a shifted case's byte is formed
    // from two neighbouring source bytes, the left one shifted left by vl
    // and the right one right by 8 - vl; afterwards the carry is the last source
    // byte the vectors took, as the bytes after them expect.
    template <class Form> void run(int64_t d0, int64_t s0, int32_t n, int dir, Form form) {
        if constexpr (VEC) {
            uintptr_t at = (uintptr_t)pl.dst + d0;
            int32_t q = (int32_t)(dir > 0 ? -at & 3 : (at + 1) & 3);
            byterun(d0, s0, q, dir, form);
            d0 += dir * q, s0 += dir * q, n -= q;
            int32_t m = vrun(d0, s0, n, dir);
            if (vl != 0) movzxb(carry, src(s0 + dir * (m - 1)));
            d0 += dir * m, s0 += dir * m, n -= m;
        }
        byterun(d0, s0, n, dir, form);
    }

    // A run a byte at a time: a loop of several bytes a pass, counted in
    // r9d, that moves both pointers on by the pass; what is left over, and a
    // run too short for one pass, is inline.
    template <class Form> void byterun(int64_t d0, int64_t s0, int32_t n, int dir, Form form) {
        if (n <= 0) return;
        if (!rop.reads && !rop.readd) combine();
        int unroll = n < 4 * UNROLL ? UNROLL / 2 : UNROLL;
        int32_t passes = n < unroll ? 0 : n / unroll;
        int32_t i = 0;
        if (passes > 0) {
            if (rop.reads) add64(RSI, s0 - smoved), smoved = s0;
            add64(RDI, d0 - dmoved), dmoved = d0;
            movimm32(R9D, passes);
            const uint8_t *top = p;
            for (int u = 0; u < unroll; u++) {
                form(Mem(RSI, dir * u));
                inner(Mem(RDI, dir * u));
            }
            if (rop.reads) add64(RSI, dir * unroll);
            add64(RDI, dir * unroll);
            dec32(R9D);
            jnz(top);
            i = passes * unroll;
            smoved += (int64_t)dir * i;
            dmoved += (int64_t)dir * i;
        }
        for (; i < n; i++) {
            form(src(s0 + dir * i));
            inner(dst(d0 + dir * i));
        }
    }

    // ---- whole vectors ----

    void vload(Xmm x, const Mem &m, int w) {
        if (w >= 16)
            vmovdqu(x, m, w == 32);
        else if (w == 8)
            vmovq(x, m);
        else
            vmovd(x, m);
    }
    void vstore(Xmm x, const Mem &m, int w) {
        if (w >= 16)
            vmovdqu(m, x, w == 32);
        else if (w == 8)
            vmovq(m, x);
        else
            vmovd(m, x);
    }
    void vstep(const Vstep &st, int w) { vop(st.op, st.dst, st.src, w == 32); }

    // Made once, before the rows: all ones, a shifted case's mask (the high
    // vl bits of every byte) and a constant operation's value.
    void vconstants() {
        int w = vex ? 32 : 16;
        if (needsones(vrop)) vop(PCMPEQD, VONES, VONES, w == 32);
        if (vl != 0) {
            movimm32(EAX, (int32_t)((0xFFu << vl & 0xFF) * 0x01010101u));
            vmovd(VMASK, EAX);
            if (vex)
                vpbroadcastd(VMASK, VMASK);
            else
                pshufd(VMASK, VMASK, 0);
        }
        if (!rop.reads && !rop.readd)
            for (int i = 0; i < vrop.n; i++) vstep(vrop.step[i], w);
    }

    // w bytes of a run at d, their source at s or, shifted, the left-hand
    // bytes at s and the right-hand ones at s1.
    void vchunk(const Mem &d, const Mem &s, const Mem &s1, int w) {
        if (rop.reads) {
            vload(VS, s, w);
            if (vl != 0) {
                vload(VB, s1, w);
                vshift(6, VS, vl, w == 32);
                vshift(2, VB, 8 - vl, w == 32);
                // Inside each 16-bit lane the shifts carry bits across the
                // byte boundary the wrong way: every byte takes its high vl
                // bits from VS and the rest from VB.
                vop(PXOR, VS, VB, w == 32);
                vop(PAND, VS, VMASK, w == 32);
                vop(PXOR, VS, VB, w == 32);
            }
        }
        if (rop.readd) vload(VD, d, w);
        if (rop.reads || rop.readd)
            for (int i = 0; i < vrop.n; i++) vstep(vrop.step[i], w);
        vstore(vrop.res, d, w);
    }

    // The first m of a run's n bytes, m the largest multiple of 4: passes
    // of VUNROLL vectors counted in r9d, then single vectors and halves
    // inline. Backward, each vector ends at the byte its run index names.
    int32_t vrun(int64_t d0, int64_t s0, int32_t n, int dir) {
        int V = vex ? 32 : 16, per = V * VUNROLL;
        int32_t m = n & ~3;
        int64_t p0 = vl != 0 && dir > 0 ? s0 - 1 : s0; // the left-hand byte of index 0
        auto chunk = [&](int64_t i, int w) {
            int64_t dof = dir > 0 ? d0 + i : d0 - i - w + 1;
            int64_t sof = dir > 0 ? p0 + i : p0 - i - w + 1;
            vchunk(dst(dof), src(sof), src(sof + 1), w);
        };
        int32_t passes = m / per;
        int64_t i = 0;
        if (passes >= 2) {
            if (rop.reads) add64(RSI, p0 - smoved), smoved = p0;
            add64(RDI, d0 - dmoved), dmoved = d0;
            movimm32(R9D, passes);
            const uint8_t *top = p;
            for (int u = 0; u < VUNROLL; u++) chunk((int64_t)u * V, V);
            if (rop.reads) add64(RSI, dir * per);
            add64(RDI, dir * per);
            dec32(R9D);
            jnz(top);
            i = (int64_t)passes * per;
            smoved += dir * i;
            dmoved += dir * i;
        }
        for (; m - i >= V; i += V) chunk(i, V);
        for (int w = V / 2; w >= 4; w /= 2)
            if (m - i >= w) chunk(i, w), i += w;
        return m;
    }

    // ---- depth conversion ----

    // Row offsets of the next source byte to take and the next destination byte.
    int64_t so = 0, dof = 0;

    void takein(const Mem &s) {
        movzxb(EAX, s);
        shl(ECX, 8);
        orr(ECX, EAX);
    }

    // The group's table index in eax: bits of the buffer under mask.
    void index(const Convgroup &g, int mask) {
        mov(EAX, ECX);
        if (g.shift >= 0)
            shr(EAX, g.shift);
        else
            shl(EAX, -g.shift);
        if (mask == 255)
            movzxal();
        else
            andimm8(EAX, mask);
    }

    // One converted destination byte; s(i) is the i-th source byte it takes,
    // d its destination.
    template <class Srcat> void convbyte(const Convbyte &cb, int mask, Srcat s, const Mem &d) {
        int taken = 0;
        for (int i = 0; i < cb.ngroup; i++) {
            const Convgroup &g = cb.g[i];
            if (g.direct) {
                movzxb(EAX, s(taken++));
            } else {
                for (int t = 0; t < g.take; t++) takein(s(taken++));
                index(g, mask);
            }
            movzxb(EAX, Mem(R10, RAX));
            shl(EAX, g.place);
            if (cb.ngroup > 1) {
                if (i == 0)
                    mov(R11D, EAX);
                else if (i < cb.ngroup - 1)
                    orr(R11D, EAX);
                else
                    orr(EAX, R11D);
            }
        }
        v = EAX;
        store(d, cb.mask);
    }

    void convrun(const Convbyte *cb, int n, int mask) {
        for (int i = 0; i < n; i++) {
            int64_t base = so;
            convbyte(
                cb[i], mask, [&](int t) { return src(base + t); }, dst(dof));
            for (int g = 0; g < cb[i].ngroup; g++) so += cb[i].g[g].take;
            dof++;
        }
    }

    // The loop of a converting row: nloop passes of the body, counted in
    // r9d, each taking bodysrc source bytes and making bodydst destination
    // bytes and moving the pointers on by as many.
    void convloop(const Convrow &cr, int mask) {
        if (cr.nloop == 1) {
            convrun(cr.body, cr.nbody, mask);
            return;
        }
        if (cr.nloop == 0) return;
        add64(RSI, so - smoved), smoved = so;
        add64(RDI, dof - dmoved), dmoved = dof;
        movimm32(R9D, cr.nloop);
        const uint8_t *top = p;
        int64_t taken = 0;
        for (int i = 0; i < cr.nbody; i++) {
            const Convbyte &cb = cr.body[i];
            int64_t base = taken;
            convbyte(
                cb, mask, [&](int t) { return Mem(RSI, base + t); }, Mem(RDI, i));
            for (int g = 0; g < cb.ngroup; g++) taken += cb.g[g].take;
        }
        add64(RSI, cr.bodysrc);
        add64(RDI, cr.bodydst);
        dec32(R9D);
        jnz(top);
        int64_t sspan = (int64_t)cr.nloop * cr.bodysrc, dspan = (int64_t)cr.nloop * cr.bodydst;
        so += sspan, smoved += sspan;
        dof += dspan, dmoved += dspan;
    }
};

// Builds a routine: the frame, and the row body that emit writes. l is the
// vector shift of a shifted case (see Gen::vl).
template <bool VEC, class Emit>
[[gnu::flatten, gnu::noinline]] int build(const Blitplan &pl, uint8_t *code, int l, Emit emit) {
    Gen<VEC> g(code, pl, l);
    g.prologue();
    emit(g, pl);
    g.epilogue();
    return (int)(g.p - code);
}

// A wide same-depth case: its inner runs go by vectors when they are long.
// The routines with vectors are built apart from the others: in one function
// together the two would build the routines of short rows more slowly than
// these are built alone.
template <class Emit> int wide(const Blitplan &pl, uint8_t *code, int l, Emit emit) {
    if (pl.n >= WIDEMIN) return build<true>(pl, code, l, emit);
    return build<false>(pl, code, l, emit);
}

} // namespace

int widest() {
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return WIDE16;
    // The processor has AVX and the system saves the ymm registers it uses
    // (xmm and ymm state enabled in XCR0).
    if (!(c >> 27 & 1) || !(c >> 28 & 1)) return WIDE16;
    unsigned lo, hi;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return WIDE16;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return WIDE16;
    return b >> 5 & 1 ? WIDE32 : WIDE16; // AVX2
#else
    return WIDE16;
#endif
}

int blitgen(const Blitplan &pl, uint8_t *code) {
    return blitcases[pl.kase].gen(pl, code);
}

// ---- the builder of each case ----

namespace gen {

// Each destination byte is the next source byte.
int fwd(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.load(g.src(0));
        g.edge(g.dst(0), b.ml);
        g.run(1, 1, b.n, 1, [&](Mem s) { g.load(s); });
        if (b.lastedge) {
            g.load(g.src(b.n + 1));
            g.edge(g.dst(b.n + 1), b.mr);
        }
    });
}

int fwdright(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, 8 - pl.k, [](auto &g, const Blitplan &b) {
        g.movzxb(g.carry, g.src(0));
        g.carried(0, b.k);
        g.edge(g.dst(0), b.ml);
        g.run(1, 1, b.n, 1, [&](Mem s) { g.window(s, b.k, true); });
        if (b.lastedge) {
            if (b.lastread) {
                g.window(g.src(b.n + 1), b.k, true);
            } else {
                g.carried(8 - b.k, 0);
            }
            g.edge(g.dst(b.n + 1), b.mr);
        }
    });
}

int fwdleft(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, pl.k, [](auto &g, const Blitplan &b) {
        g.movzxb(g.carry, g.src(0));
        g.window(g.src(1), 8 - b.k, true);
        g.edge(g.dst(0), b.ml);
        g.run(1, 2, b.n, 1, [&](Mem s) { g.window(s, 8 - b.k, true); });
        if (b.lastedge) {
            if (b.lastread) {
                g.window(g.src(b.n + 2), 8 - b.k, true);
            } else {
                g.carried(b.k, 0);
            }
            g.edge(g.dst(b.n + 1), b.mr);
        }
    });
}

// From one past the right end, each destination byte the previous source byte.
int back(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.load(g.src(-1));
        g.edge(g.dst(-1), b.mr);
        g.run(-2, -2, b.n, -1, [&](Mem s) { g.load(s); });
        if (b.lastedge) {
            g.load(g.src(-2 - b.n));
            g.edge(g.dst(-2 - b.n), b.ml);
        }
    });
}

int backleft(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, pl.k, [](auto &g, const Blitplan &b) {
        g.movzxb(g.carry, g.src(-1));
        g.carried(b.k, 0);
        g.edge(g.dst(-1), b.mr);
        g.run(-2, -2, b.n, -1, [&](Mem s) { g.window(s, 8 - b.k, false); });
        if (b.lastedge) {
            if (b.lastread) {
                g.window(g.src(-2 - b.n), 8 - b.k, false);
            } else {
                g.carried(0, 8 - b.k);
            }
            g.edge(g.dst(-2 - b.n), b.ml);
        }
    });
}

int backright(const Blitplan &pl, uint8_t *code) {
    return wide(pl, code, 8 - pl.k, [](auto &g, const Blitplan &b) {
        g.movzxb(g.carry, g.src(-1));
        g.window(g.src(-2), b.k, false);
        g.edge(g.dst(-1), b.mr);
        g.run(-2, -3, b.n, -1, [&](Mem s) { g.window(s, b.k, false); });
        if (b.lastedge) {
            if (b.lastread) {
                g.window(g.src(-3 - b.n), b.k, false);
            } else {
                g.carried(0, b.k);
            }
            g.edge(g.dst(-2 - b.n), b.ml);
        }
    });
}

// One edge store a row.
int narrow(const Blitplan &pl, uint8_t *code) {
    return build<false>(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.load(g.src(0));
        g.edge(g.dst(0), b.ml & b.mr);
    });
}

int narrowright(const Blitplan &pl, uint8_t *code) {
    return build<false>(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.load(g.src(0));
        g.shr(EAX, b.k);
        g.edge(g.dst(0), b.ml & b.mr);
    });
}

int narrowleft(const Blitplan &pl, uint8_t *code) {
    return build<false>(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.load(g.src(0));
        g.shl(EAX, b.k);
        if (b.lastread) {
            g.movzxb(EDX, g.src(1));
            g.shr(EDX, 8 - b.k);
            g.orr(EAX, EDX);
        }
        g.edge(g.dst(0), b.ml & b.mr);
    });
}

// Table entries for the groups of source bits, through the bit buffer.
int expand(const Blitplan &pl, uint8_t *code) {
    return build<false>(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.so = g.dof = 0;
        g.convrun(b.conv.lead, b.conv.nlead, b.idxmask);
        g.convloop(b.conv, b.idxmask);
        g.convrun(b.conv.trail, b.conv.ntrail, b.idxmask);
    });
}

// The reduced pixels of each source byte's worth, gathered into destination
// bytes.
int reduce(const Blitplan &pl, uint8_t *code) {
    return build<false>(pl, code, 0, [](auto &g, const Blitplan &b) {
        g.so = g.dof = 0;
        g.convrun(b.conv.lead, b.conv.nlead, 255);
        g.convloop(b.conv, 255);
        g.convrun(b.conv.trail, b.conv.ntrail, 255);
    });
}

} // namespace gen

} // namespace libg
