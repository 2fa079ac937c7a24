// The encoder of the transfer's routines, byte for byte: every instruction
// form the routines use, against its encoding worked out by hand from the
// processor's instruction formats (legacy prefix, REX, opcode, ModRM, SIB,
// displacement, immediate; VEX for the vector forms). A wrong encoding would
// otherwise show only as a wrong pixel, or not at all where no test's shape
// reaches it.
#include "asm.h"
#include "ring.h"
#include "tab.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace libg;
using enum R32;
using enum R64;
using enum Xmm;

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}

struct Form {
    const char *what; // in the assembler's usual notation
    bool vex;         // the encoder set to the VEX encoding
    std::function<void(Asm &)> emit;
    const char *want;
};

const uint8_t *const imm = (const uint8_t *)0x1122334455667788;

TEST(BlitEncoder, EveryFormAsTheInstructionFormatsGiveIt) {
    const Form forms[] = {
        // movzx r32, r/m8: 0F B6 /r. mod 00 with no displacement, 01 with
        // one byte, 10 with four; rm 100 brings a SIB byte.
        {"movzx eax, byte [rsi]", 0, [](Asm &a) { a.movzxb(EAX, Mem(RSI, 0)); }, "0F B6 06"},
        {"movzx edx, byte [rdi+5]", 0, [](Asm &a) { a.movzxb(EDX, Mem(RDI, 5)); }, "0F B6 57 05"},
        {"movzx ecx, byte [rsi+127]", 0, [](Asm &a) { a.movzxb(ECX, Mem(RSI, 127)); },
         "0F B6 4E 7F"},
        {"movzx ecx, byte [rsi-128]", 0, [](Asm &a) { a.movzxb(ECX, Mem(RSI, -128)); },
         "0F B6 4E 80"},
        {"movzx ecx, byte [rsi+128]", 0, [](Asm &a) { a.movzxb(ECX, Mem(RSI, 128)); },
         "0F B6 8E 80 00 00 00"},
        {"movzx eax, byte [rsi-300]", 0, [](Asm &a) { a.movzxb(EAX, Mem(RSI, -300)); },
         "0F B6 86 D4 FE FF FF"},
        {"movzx r11d, byte [rdi]", 0, [](Asm &a) { a.movzxb(R11D, Mem(RDI, 0)); }, "44 0F B6 1F"},
        {"movzx r11d, byte [rsi-1]", 0, [](Asm &a) { a.movzxb(R11D, Mem(RSI, -1)); },
         "44 0F B6 5E FF"},
        {"movzx ecx, byte [rdi+200]", 0, [](Asm &a) { a.movzxb(ECX, Mem(RDI, 200)); },
         "0F B6 8F C8 00 00 00"},
        {"movzx eax, byte [r10+rax]", 0, [](Asm &a) { a.movzxb(EAX, Mem(R10, RAX)); },
         "41 0F B6 04 02"},
        // mov r/m8, r8: 88 /r.
        {"mov [rdi], al", 0, [](Asm &a) { a.storeb(EAX, Mem(RDI, 0)); }, "88 07"},
        {"mov [rdi+1], cl", 0, [](Asm &a) { a.storeb(ECX, Mem(RDI, 1)); }, "88 4F 01"},
        {"mov [rdi-2], r11b", 0, [](Asm &a) { a.storeb(R11D, Mem(RDI, -2)); }, "44 88 5F FE"},
        {"mov [rdi+1000], dl", 0, [](Asm &a) { a.storeb(EDX, Mem(RDI, 1000)); },
         "88 97 E8 03 00 00"},
        // mov r64, imm64: REX.W B8+r.
        {"mov rsi, imm64", 0, [](Asm &a) { a.movimm64(RSI, imm); },
         "48 BE 88 77 66 55 44 33 22 11"},
        {"mov rdi, imm64", 0, [](Asm &a) { a.movimm64(RDI, imm); },
         "48 BF 88 77 66 55 44 33 22 11"},
        {"mov r10, imm64", 0, [](Asm &a) { a.movimm64(R10, imm); },
         "49 BA 88 77 66 55 44 33 22 11"},
        // mov r32, imm32: B8+r.
        {"mov r8d, 3", 0, [](Asm &a) { a.movimm32(R8D, 3); }, "41 B8 03 00 00 00"},
        {"mov r9d, 0x12345", 0, [](Asm &a) { a.movimm32(R9D, 0x12345); }, "41 B9 45 23 01 00"},
        {"mov eax, 0xC0C0C0C0", 0, [](Asm &a) { a.movimm32(EAX, (int32_t)0xC0C0C0C0); },
         "B8 C0 C0 C0 C0"},
        // Two registers: the source in ModRM's reg field, the destination in rm.
        {"mov eax, ecx", 0, [](Asm &a) { a.mov(EAX, ECX); }, "89 C8"},
        {"mov eax, r11d", 0, [](Asm &a) { a.mov(EAX, R11D); }, "44 89 D8"},
        {"mov r11d, eax", 0, [](Asm &a) { a.mov(R11D, EAX); }, "41 89 C3"},
        {"mov eax, eax: nothing", 0, [](Asm &a) { a.mov(EAX, EAX); }, ""},
        {"or eax, edx", 0, [](Asm &a) { a.orr(EAX, EDX); }, "09 D0"},
        {"or ecx, r11d", 0, [](Asm &a) { a.orr(ECX, R11D); }, "44 09 D9"},
        {"or r11d, eax", 0, [](Asm &a) { a.orr(R11D, EAX); }, "41 09 C3"},
        {"xor eax, edx", 0, [](Asm &a) { a.xorr(EAX, EDX); }, "31 D0"},
        // shl/shr r/m32, imm8: C1 /4, C1 /5.
        {"shl ecx, 8", 0, [](Asm &a) { a.shl(ECX, 8); }, "C1 E1 08"},
        {"shr eax, 3", 0, [](Asm &a) { a.shr(EAX, 3); }, "C1 E8 03"},
        {"shl r11d, 2", 0, [](Asm &a) { a.shl(R11D, 2); }, "41 C1 E3 02"},
        {"shr r11d, 7", 0, [](Asm &a) { a.shr(R11D, 7); }, "41 C1 EB 07"},
        {"shl eax, 0: nothing", 0, [](Asm &a) { a.shl(EAX, 0); }, ""},
        // imul r32, r/m32, imm32: 69 /r, the destination in reg.
        {"imul eax, r11d, 256", 0, [](Asm &a) { a.shl8into(EAX, R11D); }, "41 69 C3 00 01 00 00"},
        {"imul eax, ecx, 256", 0, [](Asm &a) { a.shl8into(EAX, ECX); }, "69 C1 00 01 00 00"},
        // and r/m32, imm8: 83 /4; and al, imm8: 24; movzx eax, al: 0F B6 /r.
        {"and eax, 15", 0, [](Asm &a) { a.andimm8(EAX, 15); }, "83 E0 0F"},
        {"and al, 0xF0", 0, [](Asm &a) { a.andal(0xF0); }, "24 F0"},
        {"movzx eax, al", 0, [](Asm &a) { a.movzxal(); }, "0F B6 C0"},
        // add r/m64: REX.W 83 /0 ib, or REX.W 81 /0 id past a byte.
        {"add rsi, 8", 0, [](Asm &a) { a.add64(RSI, 8); }, "48 83 C6 08"},
        {"add rdi, -16", 0, [](Asm &a) { a.add64(RDI, -16); }, "48 83 C7 F0"},
        {"add rsi, 127", 0, [](Asm &a) { a.add64(RSI, 127); }, "48 83 C6 7F"},
        {"add rsi, 128", 0, [](Asm &a) { a.add64(RSI, 128); }, "48 81 C6 80 00 00 00"},
        {"add rdi, -129", 0, [](Asm &a) { a.add64(RDI, -129); }, "48 81 C7 7F FF FF FF"},
        {"add rdi, 0: nothing", 0, [](Asm &a) { a.add64(RDI, 0); }, ""},
        // dec r/m32: FF /1.
        {"dec r8d", 0, [](Asm &a) { a.dec32(R8D); }, "41 FF C8"},
        {"dec r9d", 0, [](Asm &a) { a.dec32(R9D); }, "41 FF C9"},
        // jnz: 75 rel8, or 0F 85 rel32, counted from the instruction's end.
        {"jnz to itself", 0, [](Asm &a) { a.jnz(a.p); }, "75 FE"},
        {"jnz 126 bytes back", 0, [](Asm &a) { a.jnz(a.p - 126); }, "75 80"},
        {"jnz 127 bytes back", 0, [](Asm &a) { a.jnz(a.p - 127); }, "0F 85 7B FF FF FF"},
        {"jnz 1000 bytes back", 0, [](Asm &a) { a.jnz(a.p - 1000); }, "0F 85 12 FC FF FF"},
        {"ret", 0, [](Asm &a) { a.ret(); }, "C3"},

        // SSE: a mandatory prefix (66 or F3), 0F, the opcode.
        {"movdqu xmm0, [rsi+16]", 0, [](Asm &a) { a.vmovdqu(XMM0, Mem(RSI, 16), false); },
         "F3 0F 6F 46 10"},
        {"movdqu xmm0, [rsi+256]", 0, [](Asm &a) { a.vmovdqu(XMM0, Mem(RSI, 256), false); },
         "F3 0F 6F 86 00 01 00 00"},
        {"movdqu xmm1, [rdi-32]", 0, [](Asm &a) { a.vmovdqu(XMM1, Mem(RDI, -32), false); },
         "F3 0F 6F 4F E0"},
        {"movdqu [rdi], xmm0", 0, [](Asm &a) { a.vmovdqu(Mem(RDI, 0), XMM0, false); },
         "F3 0F 7F 07"},
        {"movq xmm2, [rsi+1]", 0, [](Asm &a) { a.vmovq(XMM2, Mem(RSI, 1)); }, "F3 0F 7E 56 01"},
        {"movq [rdi+8], xmm0", 0, [](Asm &a) { a.vmovq(Mem(RDI, 8), XMM0); }, "66 0F D6 47 08"},
        {"movd xmm1, [rdi+4]", 0, [](Asm &a) { a.vmovd(XMM1, Mem(RDI, 4)); }, "66 0F 6E 4F 04"},
        {"movd [rdi+12], xmm0", 0, [](Asm &a) { a.vmovd(Mem(RDI, 12), XMM0); }, "66 0F 7E 47 0C"},
        {"movd xmm6, eax", 0, [](Asm &a) { a.vmovd(XMM6, EAX); }, "66 0F 6E F0"},
        {"pxor xmm0, xmm2", 0, [](Asm &a) { a.vop(PXOR, XMM0, XMM2, false); }, "66 0F EF C2"},
        {"por xmm0, xmm1", 0, [](Asm &a) { a.vop(POR, XMM0, XMM1, false); }, "66 0F EB C1"},
        {"pand xmm0, xmm6", 0, [](Asm &a) { a.vop(PAND, XMM0, XMM6, false); }, "66 0F DB C6"},
        {"pandn xmm1, xmm0", 0, [](Asm &a) { a.vop(PANDN, XMM1, XMM0, false); }, "66 0F DF C8"},
        {"pcmpeqd xmm7, xmm7", 0, [](Asm &a) { a.vop(PCMPEQD, XMM7, XMM7, false); }, "66 0F 76 FF"},
        {"psllw xmm0, 3", 0, [](Asm &a) { a.vshift(6, XMM0, 3, false); }, "66 0F 71 F0 03"},
        {"psrlw xmm2, 5", 0, [](Asm &a) { a.vshift(2, XMM2, 5, false); }, "66 0F 71 D2 05"},
        {"pshufd xmm6, xmm6, 0", 0, [](Asm &a) { a.pshufd(XMM6, XMM6, 0); }, "66 0F 70 F6 00"},

        // VEX, two-byte form: C5, then R' vvvv' L pp (R' and vvvv' inverted;
        // pp 01 for 66, 10 for F3), the opcode after 0F.
        {"vmovdqu ymm0, [rsi+32]", 1, [](Asm &a) { a.vmovdqu(XMM0, Mem(RSI, 32), true); },
         "C5 FE 6F 46 20"},
        {"vmovdqu [rdi], ymm0", 1, [](Asm &a) { a.vmovdqu(Mem(RDI, 0), XMM0, true); },
         "C5 FE 7F 07"},
        {"vmovdqu xmm1, [rdi+16]", 1, [](Asm &a) { a.vmovdqu(XMM1, Mem(RDI, 16), false); },
         "C5 FA 6F 4F 10"},
        {"vmovq xmm0, [rsi+3]", 1, [](Asm &a) { a.vmovq(XMM0, Mem(RSI, 3)); }, "C5 FA 7E 46 03"},
        {"vmovq [rdi+5], xmm0", 1, [](Asm &a) { a.vmovq(Mem(RDI, 5), XMM0); }, "C5 F9 D6 47 05"},
        {"vmovd xmm0, [rsi]", 1, [](Asm &a) { a.vmovd(XMM0, Mem(RSI, 0)); }, "C5 F9 6E 06"},
        {"vmovd [rdi], xmm0", 1, [](Asm &a) { a.vmovd(Mem(RDI, 0), XMM0); }, "C5 F9 7E 07"},
        {"vmovd xmm6, eax", 1, [](Asm &a) { a.vmovd(XMM6, EAX); }, "C5 F9 6E F0"},
        {"vpxor ymm0, ymm0, ymm2", 1, [](Asm &a) { a.vop(PXOR, XMM0, XMM2, true); }, "C5 FD EF C2"},
        {"vpxor xmm0, xmm0, xmm2", 1, [](Asm &a) { a.vop(PXOR, XMM0, XMM2, false); },
         "C5 F9 EF C2"},
        {"vpand ymm0, ymm0, ymm6", 1, [](Asm &a) { a.vop(PAND, XMM0, XMM6, true); }, "C5 FD DB C6"},
        {"vpandn ymm1, ymm1, ymm0", 1, [](Asm &a) { a.vop(PANDN, XMM1, XMM0, true); },
         "C5 F5 DF C8"},
        {"vpxor ymm1, ymm1, ymm7", 1, [](Asm &a) { a.vop(PXOR, XMM1, XMM7, true); }, "C5 F5 EF CF"},
        {"vpcmpeqd ymm7, ymm7, ymm7", 1, [](Asm &a) { a.vop(PCMPEQD, XMM7, XMM7, true); },
         "C5 C5 76 FF"},
        // The shifts by a constant name their destination in vvvv.
        {"vpsllw ymm0, ymm0, 3", 1, [](Asm &a) { a.vshift(6, XMM0, 3, true); }, "C5 FD 71 F0 03"},
        {"vpsrlw ymm2, ymm2, 5", 1, [](Asm &a) { a.vshift(2, XMM2, 5, true); }, "C5 ED 71 D2 05"},
        // Three-byte form (map 0F38): C4, R' X' B' mmmmm, W vvvv' L pp.
        {"vpbroadcastd ymm6, xmm6", 1, [](Asm &a) { a.vpbroadcastd(XMM6, XMM6); },
         "C4 E2 7D 58 F6"},
        {"vzeroupper", 1, [](Asm &a) { a.vzeroupper(); }, "C5 F8 77"},
    };
    for (const Form &f : forms) {
        // Built in the middle of a marked buffer: the jumps reach back into it,
        // and nothing past CODESLOP bytes after the instruction is written.
        uint8_t buf[512];
        memset(buf, 0xA5, sizeof buf);
        Asm a;
        a.p = buf + 256;
        a.vex = f.vex;
        f.emit(a);
        size_t n = a.p - (buf + 256);
        EXPECT_EQ(hex(buf + 256, n), f.want) << f.what;
        for (uint8_t *q = a.p + CODESLOP; q < buf + sizeof buf; q++)
            ASSERT_EQ(*q, 0xA5) << f.what << ": wrote " << q - a.p << " bytes past its end";
    }
}

// The sequences the routines splice in for the raster operations, on eax
// (the source value, then the result) and edx (the destination byte).
TEST(BlitEncoder, RasterOperationSequences) {
    // not eax: F7 /2; or, and, xor, mov eax, edx: 09, 21, 31, 89 /r with edx
    // in reg; xor eax, eax; or eax, -1: 83 /1 ib.
    const char *want[16] = {
        "31 C0",             // xor eax, eax
        "09 D0 F7 D0",       // or eax, edx; not eax
        "F7 D0 21 D0",       // not eax; and eax, edx
        "F7 D0",             // not eax
        "09 D0 31 D0",       // or eax, edx; xor eax, edx
        "89 D0 F7 D0",       // mov eax, edx; not eax
        "31 D0",             // xor eax, edx
        "21 D0 F7 D0",       // and eax, edx; not eax
        "21 D0",             // and eax, edx
        "31 D0 F7 D0",       // xor eax, edx; not eax
        "89 D0",             // mov eax, edx
        "F7 D0 09 D0",       // not eax; or eax, edx
        "",                  // the source value is the result
        "F7 D0 21 D0 F7 D0", // not eax; and eax, edx; not eax
        "09 D0",             // or eax, edx
        "83 C8 FF",          // or eax, -1
    };
    for (int op = 0; op < 16; op++)
        EXPECT_EQ(hex(roptab[op].code, roptab[op].ncode), want[op]) << "operation " << op;
}

} // namespace
