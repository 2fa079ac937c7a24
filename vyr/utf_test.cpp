// The UTF-8 primitives every conversion is built on.
#include "vyr/utf.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(UtfPrimitives, ReadsOnlyShortestFormsWithinTheBound) {
    struct Case {
        std::string bytes;
        size_t n;       // the bytes the reader may look at
        int len;        // 0: no character
        uint32_t value; // when len > 0
    } cases[] = {
        {std::string(1, '\0'), 1, 1, 0},
        {"\x7F", 1, 1, 0x7F},
        {"\xC2\x80", 2, 2, 0x80},
        {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
        {"\xED\xA0\x80", 3, 3, 0xD800}, // a half reads like any value
        {"\xF0\x90\x80\x80", 4, 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
        {"\xC1\xBF", 2, 0, 0}, // overlong, each length
        {"\xE0\x9F\xBF", 3, 0, 0},
        {"\xF0\x8F\xBF\xBF", 4, 0, 0},
        {"\xF4\x90\x80\x80", 4, 0, 0}, // beyond the last character
        {"\xF5\x80\x80\x80", 4, 0, 0},
        {"\x80", 1, 0, 0},
        {"\xE2\x82", 3, 0, 0},     // the NUL ends it
        {"\xE2\x82\xAC", 2, 0, 0}, // the bound ends it
        {"\xF0\x9F\x98\x80", 3, 0, 0},
        {"\xE2\x82\xAC", vyr::UTFMAX, 3, 0x20AC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The odd start value proves that a refused sequence leaves the caller's variable
        // untouched: when len is 0, the second check expects 0xBAD to be still there.
        uint32_t v = 0xBAD;
        // c_str() adds a readable terminator, so the row holding E2 82 with a bound of 3 stays
        // inside the string and is refused at the NUL.
        EXPECT_EQ(vyr::utfget(c.bytes.c_str(), c.n, &v), c.len);
        EXPECT_EQ(v, c.len > 0 ? c.value : 0xBAD);
    }
}

TEST(UtfPrimitives, EveryValueRoundTripsAndEveryPairSplitsBack) {
    for (uint32_t c = 0; c <= vyr::UTFLAST; c++) {
        char b[vyr::UTFMAX + 1] = {};
        int n = vyr::utfput(b, c);
        ASSERT_EQ(n, vyr::utflen(c)) << c;
        ASSERT_EQ(n, c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4) << c;
        uint32_t back;
        // The bound is exactly the n bytes just written, so the reader has to succeed without a
        // byte to spare.
        ASSERT_EQ(vyr::utfget(b, n, &back), n) << c;
        ASSERT_EQ(back, c);
        // Values below PAIRBASE fit one UTF-16 unit and have no pair to split, so only their
        // classification as a half is checked.
        if (c < vyr::PAIRBASE) {
            ASSERT_EQ(vyr::ishalf(c), c >= 0xD800 && c <= 0xDFFF) << c;
            continue;
        }
        uint32_t hi = vyr::pairhigh(c), lo = vyr::pairlow(c);
        ASSERT_TRUE(vyr::ishighhalf(hi) && !vyr::islowhalf(hi)) << c;
        ASSERT_TRUE(vyr::islowhalf(lo) && !vyr::ishighhalf(lo)) << c;
        ASSERT_EQ(vyr::pairjoin(hi, lo), c);
    }
    // Fixed values catch a mistake that splitting and joining share, which the round trip would
    // hide. 0x1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, go onto 0xD800 and its low ten,
    // 0x200, onto 0xDC00.
    EXPECT_EQ(vyr::pairhigh(0x1F600), 0xD83Du);
    EXPECT_EQ(vyr::pairlow(0x1F600), 0xDE00u);
}

} // namespace
