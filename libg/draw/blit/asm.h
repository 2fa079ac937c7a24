// The x86-64 encoder of the transfer's routines: the few instruction forms
// they use, each put together and written whole. Registers are typed by
// what an instruction takes: 32-bit general registers for values and
// counters, 64-bit ones for addresses, vector registers for the long runs.
#pragma once

#include <cstdint>

namespace libg {

// The 32-bit registers values are formed and counted in. A store writes the
// low byte (al, cl, dl, r11b): none of them needs the REX prefix that the
// byte registers of numbers 4 to 7 would.
enum class R32 : uint8_t { EAX = 0, ECX = 1, EDX = 2, R8D = 8, R9D = 9, R11D = 11 };
// The 64-bit registers that hold addresses.
enum class R64 : uint8_t { RAX = 0, RSI = 6, RDI = 7, R10 = 10 };
// xmm0-7, which the 256-bit forms use as ymm0-7.
enum class Xmm : uint8_t { XMM0 = 0, XMM1, XMM2, XMM3, XMM4, XMM5, XMM6, XMM7 };

// Vector operations (opcodes after 66 0F), dst op= src.
enum {
    PXOR = 0xEF,
    POR = 0xEB,
    PAND = 0xDB,
    PANDN = 0xDF, // dst = not dst and src
    PCMPEQD = 0x76,
};

// A memory operand: base + disp, or base + index.
struct Mem {
    R64 base;
    int index; // the index register's number, -1 for none
    int64_t disp;

    constexpr Mem(R64 b, int64_t d) : base(b), index(-1), disp(d) {}
    constexpr Mem(R64 b, R64 i) : base(b), index((int)i), disp(0) {}
};

inline bool fits8(int64_t v) {
    return v >= -128 && v <= 127;
}

// Code is stored a whole instruction at a time through this type, which
// cannot alias the encoder's own pointer, so that the pointer stays in a
// register while a routine is built. A store may write up to 8 bytes past
// the instruction (CODESLOP); the reservation leaves room for that.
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
    // The REX prefix for these register numbers, when one is needed.
    void rex(bool w, int reg, int index, int base) {
        int r = 0x40 | w << 3 | (reg >> 3 & 1) << 2 | (index >> 3 & 1) << 1 | (base >> 3 & 1);
        if (r != 0x40) b(r);
    }
    void rexm(bool w, int reg, const Mem &m) {
        rex(w, reg, m.index < 0 ? 0 : m.index, (int)m.base);
    }
    // ModRM, SIB and displacement for reg (a register's number or an
    // opcode's extension) and the memory operand m.
    void modrm(int reg, const Mem &m) {
        int base = (int)m.base;
        int mod = m.disp == 0 && (base & 7) != 5 ? 0 : fits8(m.disp) ? 1 : 2;
        if (m.index < 0) {
            b(mod << 6 | (reg & 7) << 3 | (base & 7));
        } else {
            b(mod << 6 | (reg & 7) << 3 | 4);
            b((m.index & 7) << 3 | (base & 7)); // scale 1
        }
        if (mod == 1) b(m.disp);
        if (mod == 2) d32(m.disp);
    }
    // ModRM of two registers.
    void modrr(int reg, int rm) { b(0xC0 | (reg & 7) << 3 | (rm & 7)); }
};

// The instruction forms, written at p.
struct Asm {
    uint8_t *p;
    bool vex = false; // vector forms in the VEX encoding (every routine with 32-byte vectors)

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
        int base = (int)m.base;
        if (m.index < 0 && fits8(m.disp) && (base & 7) != 4 && (base & 7) != 5) {
            uint64_t rex = (reg >> 3 & 1) << 2 | (base >> 3 & 1);
            uint64_t mod = m.disp != 0;
            uint64_t v = op | ((mod << 6 | (reg & 7) << 3 | (base & 7)) << 8 * n) |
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

    // ---- general registers ----

    void movzxb(R32 reg, const Mem &m) { memop(0xB60F, 2, (int)reg, m); } // movzx r32, byte [m]
    void storeb(R32 reg, const Mem &m) { memop(0x88, 1, (int)reg, m); }   // mov byte [m], r8
    void movimm64(R64 reg, const void *v) {                               // mov r64, imm64
        uint64_t u = (uint64_t)(uintptr_t)v;
        Ins i;
        i.rex(true, 0, 0, (int)reg);
        i.b(0xB8 + ((int)reg & 7));
        for (int k = 0; k < 8; k++) i.b(u >> 8 * k);
        put(i);
    }
    void movimm32(R32 reg, int32_t v) { // mov r32, imm32
        Ins i;
        i.rex(false, 0, 0, (int)reg);
        i.b(0xB8 + ((int)reg & 7));
        i.d32(v);
        put(i);
    }
    // A two-register operation, dst op= src: 0x89 mov, 0x09 or, 0x31 xor.
    void rr(int op, R32 dst, R32 src) {
        Ins i;
        i.rex(false, (int)src, 0, (int)dst);
        i.b(op);
        i.modrr((int)src, (int)dst);
        put(i);
    }
    void mov(R32 dst, R32 src) {
        if (dst != src) rr(0x89, dst, src);
    }
    void orr(R32 dst, R32 src) { rr(0x09, dst, src); }
    void xorr(R32 dst, R32 src) { rr(0x31, dst, src); }
    // shl (ext 4) or shr (ext 5) by a constant; nothing for 0.
    void shift(R32 reg, int ext, int n) {
        if (n == 0) return;
        Ins i;
        i.rex(false, 0, 0, (int)reg);
        i.b(0xC1);
        i.modrr(ext, (int)reg);
        i.b(n);
        put(i);
    }
    void shl(R32 reg, int n) { shift(reg, 4, n); }
    void shr(R32 reg, int n) { shift(reg, 5, n); }
    void shl8into(R32 dst, R32 src) { // imul dst, src, 256: src << 8 without losing src
        Ins i;
        i.rex(false, (int)dst, 0, (int)src);
        i.b(0x69);
        i.modrr((int)dst, (int)src);
        i.d32(256);
        put(i);
    }
    void andimm8(R32 reg, int v) { // and r32, sign-extended imm8
        Ins i;
        i.rex(false, 0, 0, (int)reg);
        i.b(0x83);
        i.modrr(4, (int)reg);
        i.b(v);
        put(i);
    }
    void andal(int v) { bytes(0x24 | (uint64_t)(v & 0xFF) << 8, 2); } // and al, imm8
    void movzxal() { bytes(0xC0B60F, 3); }                            // movzx eax, al
    void add64(R64 reg, int64_t v) { // add r64, a constant that fits 32 bits; nothing for 0
        if (v == 0) return;
        Ins i;
        i.rex(true, 0, 0, (int)reg);
        if (fits8(v)) {
            i.b(0x83);
            i.modrr(0, (int)reg);
            i.b(v);
        } else {
            i.b(0x81);
            i.modrr(0, (int)reg);
            i.d32(v);
        }
        put(i);
    }
    void dec32(R32 reg) {
        Ins i;
        i.rex(false, 0, 0, (int)reg);
        i.b(0xFF);
        i.modrr(1, (int)reg);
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

    // ---- vectors ----
    // The legacy SSE encoding, or the VEX one (two-byte form: no register
    // above xmm7, no 64-bit operand). pp is the prefix (1: 66, 2: F3), op the
    // opcode after 0F, vvvv VEX's extra source (0 when there is none), l256
    // the 256-bit form.

    void vhead(Ins &i, int pp, int op, int vvvv, bool l256) {
        if (vex) {
            i.b(0xC5);
            i.b(0x80 | (~vvvv & 15) << 3 | (int)l256 << 2 | pp);
        } else {
            if (pp != 0) i.b(pp == 1 ? 0x66 : 0xF3);
            i.b(0x0F);
        }
        i.b(op);
    }
    void vmem(int pp, int op, Xmm x, const Mem &m, bool l256) {
        Ins i;
        vhead(i, pp, op, 0, l256);
        i.modrm((int)x, m);
        put(i);
    }
    void vmovdqu(Xmm x, const Mem &m, bool l256) { vmem(2, 0x6F, x, m, l256); } // load
    void vmovdqu(const Mem &m, Xmm x, bool l256) { vmem(2, 0x7F, x, m, l256); } // store
    void vmovq(Xmm x, const Mem &m) { vmem(2, 0x7E, x, m, false); }
    void vmovq(const Mem &m, Xmm x) { vmem(1, 0xD6, x, m, false); }
    void vmovd(Xmm x, const Mem &m) { vmem(1, 0x6E, x, m, false); }
    void vmovd(const Mem &m, Xmm x) { vmem(1, 0x7E, x, m, false); }
    void vmovd(Xmm x, R32 r) { // movd xmm, r32
        Ins i;
        vhead(i, 1, 0x6E, 0, false);
        i.modrr((int)x, (int)r);
        put(i);
    }
    // dst op= src (VEX: dst = dst op src).
    void vop(int op, Xmm dst, Xmm src, bool l256) {
        Ins i;
        vhead(i, 1, op, (int)dst, l256);
        i.modrr((int)dst, (int)src);
        put(i);
    }
    // psllw (ext 6) or psrlw (ext 2) of each 16-bit lane of x by n.
    void vshift(int ext, Xmm x, int n, bool l256) {
        Ins i;
        vhead(i, 1, 0x71, (int)x, l256);
        i.modrr(ext, (int)x);
        i.b(n);
        put(i);
    }
    void pshufd(Xmm dst, Xmm src, int order) { // legacy SSE only
        Ins i;
        i.b(0x66), i.b(0x0F), i.b(0x70);
        i.modrr((int)dst, (int)src);
        i.b(order);
        put(i);
    }
    void vpbroadcastd(Xmm dst, Xmm src) { // ymm dst from the low dword of xmm src; VEX only
        Ins i;
        i.b(0xC4), i.b(0xE2), i.b(0x7D), i.b(0x58);
        i.modrr((int)dst, (int)src);
        put(i);
    }
    void vzeroupper() { bytes(0x77F8C5, 3); }
};

} // namespace libg
