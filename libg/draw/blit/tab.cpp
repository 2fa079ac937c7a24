// The tables of the transfer: the sixteen raster operations with the
// instruction sequences the generated routines splice in, and the depth
// conversion tables, all made at compile time.
#include "tab.h"

#include <array>

namespace libg {

namespace {

// The sequences work on eax (the source value, then the result) and edx
// (the destination byte); only the low byte of the result is stored.
#define NOTEAX 0xF7, 0xD0
#define OREDX 0x09, 0xD0
#define ANDEDX 0x21, 0xD0
#define XOREDX 0x31, 0xD0
#define MOVEDX 0x89, 0xD0

} // namespace

const Rop roptab[16] = {
    {0, 0, 2, {0x31, 0xC0}},             // 0: xor eax, eax
    {1, 1, 4, {OREDX, NOTEAX}},          // 1: not (S or D)
    {1, 1, 4, {NOTEAX, ANDEDX}},         // 2: D and not S
    {1, 0, 2, {NOTEAX}},                 // 3: not S
    {1, 1, 4, {OREDX, XOREDX}},          // 4: (S or D) xor D
    {0, 1, 4, {MOVEDX, NOTEAX}},         // 5: not D
    {1, 1, 2, {XOREDX}},                 // 6: S xor D
    {1, 1, 4, {ANDEDX, NOTEAX}},         // 7: not (S and D)
    {1, 1, 2, {ANDEDX}},                 // 8: S and D
    {1, 1, 4, {XOREDX, NOTEAX}},         // 9: not (S xor D)
    {0, 1, 2, {MOVEDX}},                 // 10: D
    {1, 1, 4, {NOTEAX, OREDX}},          // 11: D or not S
    {1, 0, 0, {}},                       // 12: S
    {1, 1, 6, {NOTEAX, ANDEDX, NOTEAX}}, // 13: not (D and not S)
    {1, 1, 2, {OREDX}},                  // 14: S or D
    {0, 0, 3, {0x83, 0xC8, 0xFF}},       // 15: or eax, -1
};

#undef NOTEAX
#undef OREDX
#undef ANDEDX
#undef XOREDX
#undef MOVEDX

namespace {

// A pixel of sbpp bits as it reads at dbpp bits: widened by repeating its
// bit pattern, or cut to its top bits.
constexpr unsigned convpixel(unsigned v, int sbpp, int dbpp) {
    if (dbpp <= sbpp) return v >> (sbpp - dbpp);
    unsigned out = 0;
    for (int i = 0; i < dbpp / sbpp; i++) out = out << sbpp | v;
    return out;
}

// The destination byte made from each group of g = 8 >> (db - sb) source bits.
template <int SB, int DB> constexpr auto makeexp() {
    constexpr int sbpp = 1 << SB, dbpp = 1 << DB, g = 8 >> (DB - SB);
    std::array<uint8_t, (1 << g)> t{};
    for (unsigned i = 0; i < t.size(); i++) {
        unsigned out = 0;
        for (int px = g / sbpp - 1; px >= 0; px--)
            out = out << dbpp | convpixel(i >> (px * sbpp) & ((1u << sbpp) - 1), sbpp, dbpp);
        t[i] = (uint8_t)out;
    }
    return t;
}

// The reduced pixels of each source byte, packed into the low bits.
template <int SB, int DB> constexpr auto makered() {
    constexpr int sbpp = 1 << SB, dbpp = 1 << DB;
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned out = 0;
        for (int px = 8 / sbpp - 1; px >= 0; px--)
            out = out << dbpp | convpixel(i >> (px * sbpp) & ((1u << sbpp) - 1), sbpp, dbpp);
        t[i] = (uint8_t)out;
    }
    return t;
}

constexpr auto exp01 = makeexp<0, 1>();
constexpr auto exp02 = makeexp<0, 2>();
constexpr auto exp03 = makeexp<0, 3>();
constexpr auto exp12 = makeexp<1, 2>();
constexpr auto exp13 = makeexp<1, 3>();
constexpr auto exp23 = makeexp<2, 3>();
constexpr auto red10 = makered<1, 0>();
constexpr auto red20 = makered<2, 0>();
constexpr auto red30 = makered<3, 0>();
constexpr auto red21 = makered<2, 1>();
constexpr auto red31 = makered<3, 1>();
constexpr auto red32 = makered<3, 2>();

} // namespace

const uint8_t *const exptab[MAXLDEPTH + 1][MAXLDEPTH + 1] = {
    {nullptr, exp01.data(), exp02.data(), exp03.data()},
    {nullptr, nullptr, exp12.data(), exp13.data()},
    {nullptr, nullptr, nullptr, exp23.data()},
    {nullptr, nullptr, nullptr, nullptr},
};

const uint8_t *const redtab[MAXLDEPTH + 1][MAXLDEPTH + 1] = {
    {nullptr, nullptr, nullptr, nullptr},
    {red10.data(), nullptr, nullptr, nullptr},
    {red20.data(), red21.data(), nullptr, nullptr},
    {red30.data(), red31.data(), red32.data(), nullptr},
};

} // namespace libg
