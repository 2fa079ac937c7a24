// The routines of the transfer: an x86-64 encoder for the few instruction
// forms they use, and one emitter per case. Every count, shift, mask, stride
// and address of the plan goes into the code as a constant.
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
#include "blit.h"

#include <utility>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

// The vector registers.
enum {
    VS = 0,    // the source value, then the result
    VD = 1,    // the destination
    VB = 2,    // a shifted source's right-hand neighbours
    VMASK = 6, // the bits a shifted source takes from the left-hand byte
    VONES = 7,
};

// Vector opcodes (after 66 0F).
enum {
    PXOR = 0xEF,
    POR = 0xEB,
    PAND = 0xDB,
    PANDN = 0xDF, // dst = not dst and src
    PCMPEQD = 0x76,
};

// A raster operation on whole vectors: up to two steps dst op= src on the
// registers VS, VD and VONES, leaving the result in res. The constant ones
// make their value in VS.
struct Vrop {
    uint8_t n, res;
    uint8_t step[2][3];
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
        if (v.step[i][2] == VONES) return true;
    return false;
}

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

// Code is stored a whole instruction at a time through this type, which
// cannot alias the encoder's own pointer, so that the pointer stays in a
// register while a routine is built. A store may write up to 8 bytes past
// the instruction; the reservation leaves room for that.
typedef uint64_t Code8 __attribute__((aligned(1)));

// One instruction being assembled, low byte first.
struct Ins {
    uint64_t lo = 0, hi = 0;
    int n = 0;

    void b(uint64_t x) {
        x &= 0xFF;
        if (n < 8)
            lo |= x << 8 * n;
        else
            hi |= x << 8 * (n - 8);
        n++;
    }
    void d32(int64_t v) {
        for (int i = 0; i < 4; i++) b((uint64_t)v >> 8 * i);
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
        if (mod == 1) b(m.disp);
        if (mod == 2) d32(m.disp);
    }
};

// The instruction forms.
struct Asm {
    uint8_t *p;

    void put(const Ins &i) {
        *(Code8 *)p = i.lo;
        if (i.n > 8) *(Code8 *)(p + 8) = i.hi;
        p += i.n;
    }
    void bytes(uint64_t v, int n) { // up to 8 bytes given as one number
        *(Code8 *)p = v;
        p += n;
    }

    // An instruction with a byte operand in memory: opcode bytes op (n of
    // them), then the operand. The usual operand, a base register and a
    // small displacement, is put together directly.
    void memop(uint64_t op, int n, int reg, const Mem &m) {
        if (m.index < 0 && fits8(m.disp) && (m.base & 7) != 4 && (m.base & 7) != 5) {
            uint64_t rex = (reg >> 3 & 1) << 2 | (m.base >> 3 & 1);
            uint64_t mod = m.disp != 0;
            uint64_t v = op | ((mod << 6 | (reg & 7) << 3 | (m.base & 7)) << 8 * n) |
                         ((uint64_t)(m.disp & 0xFF) << 8 * (n + 1));
            int len = n + 1 + (int)mod;
            if (rex != 0) v = v << 8 | 0x40 | rex, len++;
            bytes(v, len);
            return;
        }
        Ins i;
        i.rexm(false, reg, m);
        for (int k = 0; k < n; k++) i.b(op >> 8 * k);
        i.modrm(reg, m);
        put(i);
    }
    void movzxb(int reg, const Mem &m) { memop(0xB60F, 2, reg, m); } // movzx r32, byte [m]
    // mov byte [m], the low byte of reg (al, cl, dl or r11b)
    void storeb(int reg, const Mem &m) { memop(0x88, 1, reg, m); }
    void movimm64(int reg, const void *v) {
        uint64_t u = (uint64_t)(uintptr_t)v;
        Ins i;
        i.rex(true, 0, 0, reg);
        i.b(0xB8 + (reg & 7));
        for (int k = 0; k < 8; k++) i.b(u >> 8 * k);
        put(i);
    }
    void movimm32(int reg, int32_t v) {
        Ins i;
        i.rex(false, 0, 0, reg);
        i.b(0xB8 + (reg & 7));
        i.d32(v);
        put(i);
    }
    // A two-register 32-bit operation, dst op= src: 0x89 mov, 0x09 or, 0x21 and, 0x31 xor.
    void rr(int op, int dst, int src) {
        Ins i;
        i.rex(false, src, 0, dst);
        i.b(op), i.b(0xC0 | (src & 7) << 3 | (dst & 7));
        put(i);
    }
    void mov(int dst, int src) {
        if (dst != src) rr(0x89, dst, src);
    }
    void orr(int dst, int src) { rr(0x09, dst, src); }
    void xorr(int dst, int src) { rr(0x31, dst, src); }
    void shift(int reg, int ext, int n) {
        if (n == 0) return;
        Ins i;
        i.rex(false, 0, 0, reg);
        i.b(0xC1), i.b(0xC0 | ext << 3 | (reg & 7)), i.b(n);
        put(i);
    }
    void shl(int reg, int n) { shift(reg, 4, n); }
    void shr(int reg, int n) { shift(reg, 5, n); }
    void shl8into(int dst, int src) { // imul dst, src, 256: src << 8 without losing src
        Ins i;
        i.rex(false, dst, 0, src);
        i.b(0x69), i.b(0xC0 | (dst & 7) << 3 | (src & 7));
        i.d32(256);
        put(i);
    }
    void andimm8(int reg, int v) { // and r32, sign-extended imm8
        Ins i;
        i.rex(false, 0, 0, reg);
        i.b(0x83), i.b(0xE0 | (reg & 7)), i.b(v);
        put(i);
    }
    void andal(int v) { bytes(0x24 | (uint64_t)(v & 0xFF) << 8, 2); }
    void movzxal() { bytes(0xC0B60F, 3); } // movzx eax, al
    // add (ext 0) or sub (ext 5) a constant to a 64-bit register.
    void arith64(int ext, int reg, int64_t v) {
        if (v == 0) return;
        Ins i;
        i.rex(true, 0, 0, reg);
        if (fits8(v)) {
            i.b(0x83), i.b(0xC0 | ext << 3 | (reg & 7)), i.b(v);
        } else {
            i.b(0x81), i.b(0xC0 | ext << 3 | (reg & 7)), i.d32(v);
        }
        put(i);
    }
    void add64(int reg, int64_t v) { arith64(0, reg, v); }
    void sub64(int reg, int64_t v) { arith64(5, reg, v); }
    void dec32(int reg) {
        Ins i;
        i.rex(false, 0, 0, reg);
        i.b(0xFF), i.b(0xC8 | (reg & 7));
        put(i);
    }
    void jnz(const uint8_t *to) {
        Ins i;
        int64_t rel = to - (p + 2);
        if (fits8(rel)) {
            i.b(0x75), i.b(rel);
        } else {
            i.b(0x0F), i.b(0x85), i.d32(to - (p + 6));
        }
        put(i);
    }
    void ret() { bytes(0xC3, 1); }

    // Vector instructions on xmm0-7 with memory at rsi or rdi: the legacy
    // SSE encoding, or (vex) the VEX one, which a routine that uses 32-byte
    // registers uses throughout. pp is the prefix (1: 66, 2: F3), op the
    // opcode after 0F, reg the ModRM reg field, vvvv VEX's extra source (0
    // when there is none), l256 the 256-bit form.
    void vhead(Ins &i, bool vex, int pp, int op, int vvvv, bool l256) {
        if (vex) {
            i.b(0xC5);
            i.b(0x80 | (~vvvv & 15) << 3 | (int)l256 << 2 | pp);
        } else {
            if (pp != 0) i.b(pp == 1 ? 0x66 : 0xF3);
            i.b(0x0F);
        }
        i.b(op);
    }
    void vreg(bool vex, int pp, int op, int reg, int vvvv, int rm, bool l256, int imm = -1) {
        Ins i;
        vhead(i, vex, pp, op, vvvv, l256);
        i.b(0xC0 | (reg & 7) << 3 | (rm & 7));
        if (imm >= 0) i.b(imm);
        put(i);
    }
    void vmem(bool vex, int pp, int op, int reg, const Mem &m, bool l256) {
        Ins i;
        vhead(i, vex, pp, op, 0, l256);
        i.modrm(reg, m);
        put(i);
    }
    void vzeroupper() { bytes(0x77F8C5, 3); }
};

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
    int carry = ECX, spare = R11; // the shifted cases' carried byte, and the next one
    const uint8_t *rowtop = nullptr;
    // The vectors are 32 bytes, in the VEX encoding.
    const bool vex;
    const Vrop &vrop;

    Gen(uint8_t *code, const Blitplan &b)
        : pl(b), rop(roptab[b.op]), vex(VEC && blitwide == WIDE32), vrop(vroptab[b.op]) {
        p = code;
    }

    Mem src(int64_t o) const { return Mem{RSI, NOREG, 1, o - smoved}; }
    Mem dst(int64_t o) const { return Mem{RDI, NOREG, 1, o - dmoved}; }

    // ---- the frame of every routine ----

    void prologue() {
        if (rop.reads) movimm64(RSI, pl.src);
        movimm64(RDI, pl.dst);
        if (pl.tab != nullptr) movimm64(R10, pl.tab);
        if (pl.h > 1) movimm32(R8, pl.h);
        if constexpr (VEC) vconstants();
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
        if (VEC && vex) vzeroupper();
        ret();
    }

    // ---- combining and storing ----

    int v = EAX; // the register holding the value formed from the source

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
    // from two neighbouring source bytes, the left one shifted left by l and
    // the right one right by 8 - l; afterwards the carry is the last source
    // byte the vectors took, as the bytes after them expect.
    template <class Form> void run(int64_t d0, int64_t s0, int32_t n, int dir, int l, Form form) {
        if constexpr (VEC) {
            uintptr_t at = (uintptr_t)pl.dst + d0;
            int32_t q = (int32_t)(dir > 0 ? -at & 3 : (at + 1) & 3);
            byterun(d0, s0, q, dir, form);
            d0 += dir * q, s0 += dir * q, n -= q;
            int32_t m = vrun(d0, s0, n, dir, l);
            if (l != 0) movzxb(carry, src(s0 + dir * (m - 1)));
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
            movimm32(R9, passes);
            const uint8_t *top = p;
            for (int u = 0; u < unroll; u++) {
                form(Mem{RSI, NOREG, 1, dir * u});
                inner(Mem{RDI, NOREG, 1, dir * u});
            }
            if (rop.reads) add64(RSI, dir * unroll);
            add64(RDI, dir * unroll);
            dec32(R9);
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

    void vload(int x, const Mem &m, int w) {
        if (w >= 16)
            vmem(vex, 2, 0x6F, x, m, w == 32); // movdqu
        else if (w == 8)
            vmem(vex, 2, 0x7E, x, m, false); // movq
        else
            vmem(vex, 1, 0x6E, x, m, false); // movd
    }
    void vstore(int x, const Mem &m, int w) {
        if (w >= 16)
            vmem(vex, 2, 0x7F, x, m, w == 32);
        else if (w == 8)
            vmem(vex, 1, 0xD6, x, m, false);
        else
            vmem(vex, 1, 0x7E, x, m, false);
    }
    void vop(int op, int dst, int src, int w) { vreg(vex, 1, op, dst, dst, src, w == 32); }
    // psllw (ext 6) or psrlw (ext 2) of each 16-bit lane.
    void vshift(int ext, int x, int n, int w) { vreg(vex, 1, 0x71, ext, x, x, w == 32, n); }

    // Made once, before the rows: all ones, a shifted case's mask (the high
    // l bits of every byte) and a constant operation's value.
    void vconstants() {
        int w = vex ? 32 : 16;
        if (needsones(vrop)) vop(PCMPEQD, VONES, VONES, w);
        int l = vshiftof();
        if (l != 0) {
            movimm32(EAX, (int32_t)((0xFFu << l & 0xFF) * 0x01010101u));
            vreg(vex, 1, 0x6E, VMASK, 0, EAX, false); // movd xmm6, eax
            if (vex)
                bytes(0xF6587DE2C4, 5); // vpbroadcastd ymm6, xmm6
            else
                vreg(false, 1, 0x70, VMASK, 0, VMASK, false, 0); // pshufd xmm6, xmm6, 0
        }
        if (!rop.reads && !rop.readd)
            for (int i = 0; i < vrop.n; i++)
                vop(vrop.step[i][0], vrop.step[i][1], vrop.step[i][2], w);
    }

    // The l of the plan's case (see run), 0 when it is not shifted.
    int vshiftof() const {
        switch (pl.kase) {
        case CASEFWDR:
        case CASEBACKR: return 8 - pl.k;
        case CASEFWDL:
        case CASEBACKL: return pl.k;
        }
        return 0;
    }

    // w bytes of a run at d, their source at s or, shifted, the left-hand
    // bytes at s and the right-hand ones at s1.
    void vchunk(const Mem &d, const Mem &s, const Mem &s1, int w, int l) {
        if (rop.reads) {
            vload(VS, s, w);
            if (l != 0) {
                vload(VB, s1, w);
                vshift(6, VS, l, w);
                vshift(2, VB, 8 - l, w);
                // Inside each 16-bit lane the shifts carry bits across the
                // byte boundary the wrong way: every byte takes its high l
                // bits from VS and the rest from VB.
                vop(PXOR, VS, VB, w);
                vop(PAND, VS, VMASK, w);
                vop(PXOR, VS, VB, w);
            }
        }
        if (rop.readd) vload(VD, d, w);
        if (rop.reads || rop.readd)
            for (int i = 0; i < vrop.n; i++)
                vop(vrop.step[i][0], vrop.step[i][1], vrop.step[i][2], w);
        vstore(vrop.res, d, w);
    }

    // The first m of a run's n bytes, m the largest multiple of 4: passes
    // of VUNROLL vectors counted in r9d, then single vectors and halves
    // inline. Backward, each vector ends at the byte its run index names.
    int32_t vrun(int64_t d0, int64_t s0, int32_t n, int dir, int l) {
        int V = vex ? 32 : 16, per = V * VUNROLL;
        int32_t m = n & ~3;
        int64_t p0 = l != 0 && dir > 0 ? s0 - 1 : s0; // the left-hand byte of index 0
        auto chunk = [&](int64_t i, int w) {
            int64_t dof = dir > 0 ? d0 + i : d0 - i - w + 1;
            int64_t sof = dir > 0 ? p0 + i : p0 - i - w + 1;
            vchunk(dst(dof), src(sof), src(sof + 1), w, l);
        };
        int32_t passes = m / per;
        int64_t i = 0;
        if (passes >= 2) {
            if (rop.reads) add64(RSI, p0 - smoved), smoved = p0;
            add64(RDI, d0 - dmoved), dmoved = d0;
            movimm32(R9, passes);
            const uint8_t *top = p;
            for (int u = 0; u < VUNROLL; u++) chunk((int64_t)u * V, V);
            if (rop.reads) add64(RSI, dir * per);
            add64(RDI, dir * per);
            dec32(R9);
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
        movimm32(R9, cr.nloop);
        const uint8_t *top = p;
        int64_t taken = 0;
        for (int i = 0; i < cr.nbody; i++) {
            const Convbyte &cb = cr.body[i];
            int64_t base = taken;
            convbyte(
                cb, mask,
                [&](int t) {
                    return Mem{RSI, NOREG, 1, base + t};
                },
                Mem{RDI, NOREG, 1, i});
            for (int g = 0; g < cb.ngroup; g++) taken += cb.g[g].take;
        }
        add64(RSI, cr.bodysrc);
        add64(RDI, cr.bodydst);
        dec32(R9);
        jnz(top);
        int64_t sspan = (int64_t)cr.nloop * cr.bodysrc, dspan = (int64_t)cr.nloop * cr.bodydst;
        so += sspan, smoved += sspan;
        dof += dspan, dmoved += dspan;
    }
};

// ---- one emitter per case ----

// Wide, forward, s = R: each destination byte is the next source byte.
template <class G> void case0(G &g, const Blitplan &b) {
    g.load(g.src(0));
    g.edge(g.dst(0), b.ml);
    g.run(1, 1, b.n, 1, 0, [&](Mem s) { g.load(s); });
    if (b.lastedge) {
        g.load(g.src(b.n + 1));
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, forward, shifted right by k.
template <class G> void case1(G &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(0));
    g.carried(0, b.k);
    g.edge(g.dst(0), b.ml);
    g.run(1, 1, b.n, 1, 8 - b.k, [&](Mem s) { g.window(s, b.k, true); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(b.n + 1), b.k, true);
        } else {
            g.carried(8 - b.k, 0);
        }
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, forward, shifted left by k.
template <class G> void case2(G &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(0));
    g.window(g.src(1), 8 - b.k, true);
    g.edge(g.dst(0), b.ml);
    g.run(1, 2, b.n, 1, b.k, [&](Mem s) { g.window(s, 8 - b.k, true); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(b.n + 2), 8 - b.k, true);
        } else {
            g.carried(b.k, 0);
        }
        g.edge(g.dst(b.n + 1), b.mr);
    }
}

// Wide, backward from one past the right end, s' = R'.
template <class G> void case3(G &g, const Blitplan &b) {
    g.load(g.src(-1));
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -2, b.n, -1, 0, [&](Mem s) { g.load(s); });
    if (b.lastedge) {
        g.load(g.src(-2 - b.n));
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Wide, backward, s' < R': the source moves left by k.
template <class G> void case4(G &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(-1));
    g.carried(b.k, 0);
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -2, b.n, -1, b.k, [&](Mem s) { g.window(s, 8 - b.k, false); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(-2 - b.n), 8 - b.k, false);
        } else {
            g.carried(0, 8 - b.k);
        }
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Wide, backward, s' > R': the source moves right by k.
template <class G> void case5(G &g, const Blitplan &b) {
    g.movzxb(g.carry, g.src(-1));
    g.window(g.src(-2), b.k, false);
    g.edge(g.dst(-1), b.mr);
    g.run(-2, -3, b.n, -1, 8 - b.k, [&](Mem s) { g.window(s, b.k, false); });
    if (b.lastedge) {
        if (b.lastread) {
            g.window(g.src(-3 - b.n), b.k, false);
        } else {
            g.carried(0, b.k);
        }
        g.edge(g.dst(-2 - b.n), b.ml);
    }
}

// Narrow, s = R: one edge store a row.
void case6(Gen<false> &g, const Blitplan &b) {
    g.load(g.src(0));
    g.edge(g.dst(0), b.ml & b.mr);
}

void case7(Gen<false> &g, const Blitplan &b) {
    g.load(g.src(0));
    g.shr(EAX, b.k);
    g.edge(g.dst(0), b.ml & b.mr);
}

void case8(Gen<false> &g, const Blitplan &b) {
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
void case10(Gen<false> &g, const Blitplan &b) {
    g.so = g.dof = 0;
    g.convrun(b.conv.lead, b.conv.nlead, b.idxmask);
    g.convloop(b.conv, b.idxmask);
    g.convrun(b.conv.trail, b.conv.ntrail, b.idxmask);
}

// Reduction: the reduced pixels of each source byte's worth, gathered into
// destination bytes.
void case11(Gen<false> &g, const Blitplan &b) {
    g.so = g.dof = 0;
    g.convrun(b.conv.lead, b.conv.nlead, 255);
    g.convloop(b.conv, 255);
    g.convrun(b.conv.trail, b.conv.ntrail, 255);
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

namespace {

// The routines with vectors, built as one function like the others but apart
// from them: in one function together the two would build the routines of
// short rows more slowly than these are built alone.
[[gnu::flatten, gnu::noinline]] int blitgenvec(const Blitplan &pl, uint8_t *code) {
    Gen<true> g(code, pl);
    g.prologue();
    switch (pl.kase) {
    case CASEFWD: case0(g, pl); break;
    case CASEFWDR: case1(g, pl); break;
    case CASEFWDL: case2(g, pl); break;
    case CASEBACK: case3(g, pl); break;
    case CASEBACKL: case4(g, pl); break;
    case CASEBACKR: case5(g, pl); break;
    }
    g.epilogue();
    return (int)(g.p - code);
}

} // namespace

// Built as one function, so that the encoder's position and the plan stay in
// registers while the routine is written.
[[gnu::flatten]] int blitgen(const Blitplan &pl, uint8_t *code) {
    if (pl.kase <= CASEBACKR && pl.n >= WIDEMIN) return blitgenvec(pl, code);
    Gen<false> g(code, pl);
    g.prologue();
    switch (pl.kase) {
    case CASEFWD: case0(g, pl); break;
    case CASEFWDR: case1(g, pl); break;
    case CASEFWDL: case2(g, pl); break;
    case CASEBACK: case3(g, pl); break;
    case CASEBACKL: case4(g, pl); break;
    case CASEBACKR: case5(g, pl); break;
    case CASENARROW: case6(g, pl); break;
    case CASENARROWR: case7(g, pl); break;
    case CASENARROWL: case8(g, pl); break;
    case CASEEXPAND: case10(g, pl); break;
    case CASEREDUCE: case11(g, pl); break;
    }
    g.epilogue();
    return (int)(g.p - code);
}

} // namespace libg
