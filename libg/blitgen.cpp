// The routines of the transfer: an x86-64 encoder for the few instruction
// forms they use, and one emitter per case. Every count, shift, mask, stride
// and address of the plan goes into the code as a constant.
//
// Registers: rsi the source and rdi the destination pointer; eax the source
// value and then the result, edx the destination byte; ecx and r11d the
// carried source bytes of the shifted cases, ecx the bit buffer and r11d the
// gathered byte of the converting ones; r8d the row counter, r9 the index of
// inner loops, r10 a conversion table. All of them are the caller's to
// lose, so a routine saves nothing.
#include "blit.h"

#include <utility>

namespace libg {

namespace {

enum Reg {
    EAX = 0,
    ECX = 1,
    EDX = 2,
    RSI = 6,
    RDI = 7,
    R8 = 8,
    R9 = 9,
    R10 = 10,
    R11 = 11,
    NOREG = -1,
};

enum {
    UNROLL = 4, // inner bytes per pass of a same-depth loop; shorter runs are inline
};

// A memory operand: base + index * scale + disp.
struct Mem {
    int base;
    int index;
    int scale;
    int64_t disp;
};

bool fits8(int64_t v) {
    return v >= -128 && v <= 127;
}

// The instruction forms, as bytes.
struct Asm {
    uint8_t *p;

    void b(int v) { *p++ = (uint8_t)v; }
    void d32(int64_t v) {
        uint32_t u = (uint32_t)v;
        memcpy(p, &u, 4);
        p += 4;
    }
    void rex(bool w, int reg, int index, int base) {
        int r = 0x40 | w << 3 | (reg >> 3 & 1) << 2 | (index >> 3 & 1) << 1 | (base >> 3 & 1);
        if (r != 0x40) b(r);
    }
    void rexm(bool w, int reg, const Mem &m) { rex(w, reg, m.index < 0 ? 0 : m.index, m.base); }
    void modrm(int reg, const Mem &m) {
        int mod = m.disp == 0 && (m.base & 7) != 5 ? 0 : fits8(m.disp) ? 1 : 2;
        if (m.index < 0) {
            b(mod << 6 | (reg & 7) << 3 | (m.base & 7));
        } else {
            int ss = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
            b(mod << 6 | (reg & 7) << 3 | 4);
            b(ss << 6 | (m.index & 7) << 3 | (m.base & 7));
        }
        if (mod == 1) b((int)m.disp);
        if (mod == 2) d32(m.disp);
    }

    void movzxb(int reg, const Mem &m) { // movzx r32, byte [m]
        rexm(false, reg, m);
        b(0x0F), b(0xB6), modrm(reg, m);
    }
    void storeal(const Mem &m) { // mov byte [m], al
        rexm(false, EAX, m);
        b(0x88), modrm(EAX, m);
    }
    void movimm64(int reg, const void *v) {
        uint64_t u = (uint64_t)(uintptr_t)v;
        rex(true, 0, 0, reg);
        b(0xB8 + (reg & 7));
        memcpy(p, &u, 8);
        p += 8;
    }
    void movimm32(int reg, int32_t v) {
        rex(false, 0, 0, reg);
        b(0xB8 + (reg & 7));
        d32(v);
    }
    void movsimm64(int reg, int32_t v) { // mov r64, sign-extended imm32
        rex(true, 0, 0, reg);
        b(0xC7), b(0xC0 | (reg & 7));
        d32(v);
    }
    // A two-register 32-bit operation, dst op= src: 0x89 mov, 0x09 or, 0x21 and, 0x31 xor.
    void rr(int op, int dst, int src) {
        rex(false, src, 0, dst);
        b(op), b(0xC0 | (src & 7) << 3 | (dst & 7));
    }
    void mov(int dst, int src) { rr(0x89, dst, src); }
    void orr(int dst, int src) { rr(0x09, dst, src); }
    void xorr(int dst, int src) { rr(0x31, dst, src); }
    void shift(int reg, int ext, int n) {
        if (n == 0) return;
        rex(false, 0, 0, reg);
        b(0xC1), b(0xC0 | ext << 3 | (reg & 7)), b(n);
    }
    void shl(int reg, int n) { shift(reg, 4, n); }
    void shr(int reg, int n) { shift(reg, 5, n); }
    void andimm8(int reg, int v) { // and r32, sign-extended imm8
        rex(false, 0, 0, reg);
        b(0x83), b(0xE0 | (reg & 7)), b(v);
    }
    void andal(int v) { b(0x24), b(v); }
    void movzxal() { b(0x0F), b(0xB6), b(0xC0); } // movzx eax, al
    // add (ext 0) or sub (ext 5) a constant to a 64-bit register.
    void arith64(int ext, int reg, int64_t v) {
        if (v == 0) return;
        rex(true, 0, 0, reg);
        if (fits8(v)) {
            b(0x83), b(0xC0 | ext << 3 | (reg & 7)), b((int)v);
        } else {
            b(0x81), b(0xC0 | ext << 3 | (reg & 7)), d32(v);
        }
    }
    void add64(int reg, int64_t v) { arith64(0, reg, v); }
    void sub64(int reg, int64_t v) { arith64(5, reg, v); }
    void inc64(int reg) { rex(true, 0, 0, reg), b(0xFF), b(0xC0 | (reg & 7)); }
    void dec32(int reg) { rex(false, 0, 0, reg), b(0xFF), b(0xC8 | (reg & 7)); }
    void jnz(const uint8_t *to) {
        int64_t rel = to - (p + 2);
        if (fits8(rel)) {
            b(0x75), b((int)rel);
        } else {
            b(0x0F), b(0x85), d32(to - (p + 4));
        }
    }
    void ret() { b(0xC3); }
};

// The routine being built: the plan, and how far the two pointers have been
// moved inside the current row (so that a byte at row offset o is at
// pointer + o - moved).
struct Gen : Asm {
    const Blitplan &pl;
    const Rop &rop;
    int64_t smoved = 0, dmoved = 0;
    int carry = ECX, spare = R11; // the shifted cases' carried byte, and the next one
    const uint8_t *rowtop = nullptr;

    Gen(uint8_t *code, const Blitplan &b) : pl(b), rop(roptab[b.op]) { p = code; }

    Mem src(int64_t o) const { return Mem{RSI, NOREG, 1, o - smoved}; }
    Mem dst(int64_t o) const { return Mem{RDI, NOREG, 1, o - dmoved}; }

    // ---- the frame of every routine ----

    void prologue() {
        if (rop.reads) movimm64(RSI, pl.src);
        movimm64(RDI, pl.dst);
        if (pl.tab != nullptr) movimm64(R10, pl.tab);
        if (pl.h > 1) movimm32(R8, pl.h);
        rowtop = p;
    }

    // Carries the pointers to the next row and repeats; then returns.
    void epilogue() {
        if (pl.h > 1) {
            if (rop.reads) add64(RSI, pl.srow - smoved);
            add64(RDI, pl.drow - dmoved);
            dec32(R8);
            jnz(rowtop);
        }
        ret();
    }

    // ---- combining and storing ----

    void combine() {
        memcpy(p, rop.code, rop.ncode);
        p += rop.ncode;
    }

    // res inside the mask m, d outside it.
    void edge(const Mem &d, int m) {
        movzxb(EDX, d);
        combine();
        xorr(EAX, EDX);
        andal(m);
        xorr(EAX, EDX);
        storeal(d);
    }

    // res; a constant result is already in eax.
    void inner(const Mem &d) {
        if (rop.readd) movzxb(EDX, d);
        if (rop.reads || rop.readd) combine();
        storeal(d);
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
    }

    // Takes the next source byte into spare and forms v from the 16 bits it
    // makes with the carried byte (forward: carry on the left; backward: on
    // the right), shifted right by sh; the new byte is then the carry.
    void window(const Mem &s, int sh, bool forward) {
        movzxb(spare, s);
        mov(EAX, forward ? carry : spare);
        shl(EAX, 8);
        orr(EAX, forward ? spare : carry);
        shr(EAX, sh);
        std::swap(carry, spare);
    }

    // A run of n inner bytes, from destination offset d0 and source offset
    // s0, stepping by dir (1 or -1); form(m) puts the value of the byte
    // whose source is m in eax. Long runs are a loop of UNROLL bytes a pass
    // indexed by r9, with the pointers moved to the loop's far end first.
    template <class Form> void run(int64_t d0, int64_t s0, int32_t n, int dir, Form form) {
        if (n <= 0) return;
        if (!rop.reads && !rop.readd) combine();
        if (n < 2 * UNROLL) {
            for (int32_t i = 0; i < n; i++) {
                form(src(s0 + dir * i));
                inner(dst(d0 + dir * i));
            }
            return;
        }
        int64_t span = (int64_t)(n / UNROLL) * UNROLL;
        if (rop.reads) add64(RSI, s0 + dir * span - smoved), smoved = s0 + dir * span;
        add64(RDI, d0 + dir * span - dmoved), dmoved = d0 + dir * span;
        movsimm64(R9, (int32_t)(dir > 0 ? -span : span));
        const uint8_t *top = p;
        for (int u = 0; u < UNROLL; u++) {
            form(Mem{RSI, R9, 1, dir * u});
            inner(Mem{RDI, R9, 1, dir * u});
        }
        if (dir > 0)
            add64(R9, UNROLL);
        else
            sub64(R9, UNROLL);
        jnz(top);
        for (int32_t i = (int32_t)span; i < n; i++) {
            form(src(s0 + dir * i));
            inner(dst(d0 + dir * i));
        }
    }

    // ---- depth conversion ----

    int64_t so = 0, dof = 0; // row offsets of the next source byte to take and destination byte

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
            movzxb(EAX, Mem{R10, EAX, 1, 0});
            shl(EAX, g.place);
            if (cb.ngroup > 1) {
                if (i == 0)
                    mov(R11, EAX);
                else if (i < cb.ngroup - 1)
                    orr(R11, EAX);
                else
                    orr(EAX, R11);
            }
        }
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

    // The loop of a converting row: nloop passes of the body, indexed by r9
    // counting up to 0, each taking bodysrc source bytes and making bodydst
    // destination bytes.
    void convloop(const Convrow &cr, int mask) {
        if (cr.nloop == 1) {
            convrun(cr.body, cr.nbody, mask);
            return;
        }
        if (cr.nloop == 0) return;
        int64_t sspan = (int64_t)cr.nloop * cr.bodysrc, dspan = (int64_t)cr.nloop * cr.bodydst;
        add64(RSI, so + sspan - smoved), smoved = so + sspan;
        add64(RDI, dof + dspan - dmoved), dmoved = dof + dspan;
        movsimm64(R9, -cr.nloop);
        const uint8_t *top = p;
        int64_t taken = 0;
        for (int i = 0; i < cr.nbody; i++) {
            const Convbyte &cb = cr.body[i];
            int64_t base = taken;
            convbyte(
                cb, mask,
                [&](int t) {
                    return Mem{RSI, R9, cr.bodysrc, base + t};
                },
                Mem{RDI, R9, cr.bodydst, i});
            for (int g = 0; g < cb.ngroup; g++) taken += cb.g[g].take;
        }
        inc64(R9);
        jnz(top);
        so += sspan;
        dof += dspan;
    }
};

// ---- one emitter per case ----

// Wide, forward, s = R: each destination byte is the next source byte.
void case0(Gen &g, const Blitplan &b) {
    g.load(g.src(0));
    g.edge(g.dst(0), b.ml);
    g.run(1, 1, b.n, 1, [&](Mem s) { g.load(s); });
    if (b.lastedge) {
        g.load(g.src(b.n + 1));
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, forward, shifted right by k.
void case1(Gen &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(0));
    g.mov(EAX, g.carry);
    g.shr(EAX, b.k);
    g.edge(g.dst(0), b.ml);
    g.run(1, 1, b.n, 1, [&](Mem s) { g.window(s, b.k, true); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(b.n + 1), b.k, true);
        } else {
            g.mov(EAX, g.carry);
            g.shl(EAX, 8 - b.k);
        }
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, forward, shifted left by k.
void case2(Gen &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(0));
    g.window(g.src(1), 8 - b.k, true);
    g.edge(g.dst(0), b.ml);
    g.run(1, 2, b.n, 1, [&](Mem s) { g.window(s, 8 - b.k, true); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(b.n + 2), 8 - b.k, true);
        } else {
            g.mov(EAX, g.carry);
            g.shl(EAX, b.k);
        }
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, backward from one past the right end, s' = R'.
void case3(Gen &g, const Blitplan &b) {
    g.load(g.src(-1));
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -2, b.n, -1, [&](Mem s) { g.load(s); });
    if (b.lastedge) {
        g.load(g.src(-2 - b.n));
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Wide, backward, s' < R': the source moves left by k.
void case4(Gen &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(-1));
    g.mov(EAX, g.carry);
    g.shl(EAX, b.k);
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -2, b.n, -1, [&](Mem s) { g.window(s, 8 - b.k, false); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(-2 - b.n), 8 - b.k, false);
        } else {
            g.mov(EAX, g.carry);
            g.shr(EAX, 8 - b.k);
        }
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Wide, backward, s' > R': the source moves right by k.
void case5(Gen &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(-1));
    g.window(g.src(-2), b.k, false);
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -3, b.n, -1, [&](Mem s) { g.window(s, b.k, false); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(-3 - b.n), b.k, false);
        } else {
            g.mov(EAX, g.carry);
            g.shr(EAX, b.k);
        }
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Narrow, s = R: one edge store a row.
void case6(Gen &g, const Blitplan &b) {
    g.load(g.src(0));
    g.edge(g.dst(0), b.ml & b.mr);
}

void case7(Gen &g, const Blitplan &b) {
    g.load(g.src(0));
    g.shr(EAX, b.k);
    g.edge(g.dst(0), b.ml & b.mr);
}

void case8(Gen &g, const Blitplan &b) {
    g.load(g.src(0));
    g.shl(EAX, b.k);
    if (b.lastread) {
        g.movzxb(EDX, g.src(1));
        g.shr(EDX, 8 - b.k);
        g.orr(EAX, EDX);
    }
    g.edge(g.dst(0), b.ml & b.mr);
}

// Expansion: table entries for the groups of source bits, through the bit buffer.
void case10(Gen &g, const Blitplan &b) {
    g.so = g.dof = 0;
    g.convrun(b.conv.lead, b.conv.nlead, b.idxmask);
    g.convloop(b.conv, b.idxmask);
    g.convrun(b.conv.trail, b.conv.ntrail, b.idxmask);
}

// Reduction: the reduced pixels of each source byte's worth, gathered into
// destination bytes.
void case11(Gen &g, const Blitplan &b) {
    g.so = g.dof = 0;
    g.convrun(b.conv.lead, b.conv.nlead, 255);
    g.convloop(b.conv, 255);
    g.convrun(b.conv.trail, b.conv.ntrail, 255);
}

using Emitter = void (*)(Gen &, const Blitplan &);

const Emitter emitters[NCASE] = {
    case0, case1, case2, case3, case4, case5, case6, case7, case8, nullptr, case10, case11,
};

} // namespace

int blitgen(const Blitplan &pl, uint8_t *code) {
    Gen g(code, pl);
    g.prologue();
    emitters[pl.kase](g, pl);
    g.epilogue();
    return (int)(g.p - code);
}

} // namespace libg
