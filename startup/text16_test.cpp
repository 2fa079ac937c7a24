#include "startup/text16.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<unsigned> decodeall(const char *s) {
    std::vector<unsigned> out;
    while (*s) {
        Char16 c;
        s += utfdecode(&c, s);
        out.push_back(c);
    }
    return out;
}

using U = std::vector<unsigned>;

TEST(Utf, DecodeEdges) {
    struct Case {
        const char *bytes;
        U want;
    } cases[] = {
        {"A\x7F", {0x41, 0x7F}},
        {"\xC2\x80", {0x80}},
        // Overlong forms: each byte an error of its own. Two bytes for
        // U+0000 and U+007F, three for U+0000, U+007F, U+0080 and U+07FF.
        {"\xC0\x80", {0x80, 0x80}},
        {"\xC1\xBF", {0x80, 0x80}},
        {"\xE0\x80\x80", {0x80, 0x80, 0x80}},
        {"\xE0\x81\xBF", {0x80, 0x80, 0x80}},
        {"\xE0\x82\x80", {0x80, 0x80, 0x80}},
        {"\xE0\x9F\xBF", {0x80, 0x80, 0x80}},
        {"\xF0\x90\x80\x80", {0x80, 0x80, 0x80, 0x80}}, // four-byte form
        {"\xE2\x82", {0x80, 0x80}},                     // cut short by the end
        {"\xED\xA0\x80", {0xD800}},                     // surrogates decode like any other value
        {"\xED\xBF\xBF", {0xDFFF}},
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xDF\xBF", {0x7FF}},
        {"\xE0\xA0\x80", {0x800}},
        {"\x80\xBF", {0x80, 0x80}},
        {"\xC3", {0x80}},
    };
    for (const Case &c : cases) EXPECT_EQ(decodeall(c.bytes), c.want) << c.bytes;
    Char16 c;
    EXPECT_EQ(utfdecode(&c, "\xC0\x80"), 1);
    EXPECT_EQ(c, Char16Error);
}

TEST(Utf, EncodeLengths) {
    struct Case {
        unsigned c;
        int len;
    } cases[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}};
    for (const Case &c : cases) {
        char buf[4];
        EXPECT_EQ(utfencode(buf, c.c), c.len);
        EXPECT_EQ(utfencodelen(c.c), c.len);
    }
}

TEST(Utf, EveryUnitRoundTrips) {
    for (unsigned v = 1; v <= 0xFFFF; v++) {
        char buf[4] = {};
        int n = utfencode(buf, (Char16)v);
        ASSERT_EQ(n, utfencodelen(v));
        Char16 back;
        ASSERT_EQ(utfdecode(&back, buf), n) << v;
        ASSERT_EQ(back, v);
    }
    char nul[2] = {};
    EXPECT_EQ(utfencode(nul, 0), 1);
    EXPECT_EQ(nul[0], 0);
}

TEST(Utf, Counting) {
    EXPECT_EQ(utfcount(""), 0);
    EXPECT_EQ(utfcount("a\xC3\xA9\xE2\x98\xBA"), 3);
    EXPECT_EQ(utfcount("\xC0\x80z"), 3);
    const Char16 w[] = {u'a', 0xE9, 0x263A, 0};
    EXPECT_EQ(widelen(w), 3);
    EXPECT_EQ(wideutflen(w), 6);
    Char16 copy[4];
    EXPECT_EQ(widecpy(copy, w), copy);
    EXPECT_EQ(std::u16string(copy), std::u16string(w));
}

TEST(Utf, BoundedToUtf) {
    const Char16 w[] = {u'a', 0xE9, 0x263A, u'b', 0}; // 1 + 2 + 3 + 1 bytes
    char buf[16];
    EXPECT_EQ(widetoutf(buf, w, sizeof buf), 7);
    EXPECT_STREQ(buf, "a\xC3\xA9\xE2\x98\xBA"
                      "b");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(widetoutf(buf, w, 1), 8); // only the NUL; the need is returned
    EXPECT_EQ(buf[0], 0);
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(widetoutf(buf, w, 0), 8);
    EXPECT_EQ(buf[0], 'x');             // nothing written
    EXPECT_EQ(widetoutf(buf, w, 5), 8); // a and é fit; ☺ and its NUL would not
    EXPECT_STREQ(buf, "a\xC3\xA9");
    EXPECT_EQ(widetoutf(buf, w, 7), 8); // a, é, ☺ take 6, and the NUL, but not b
    EXPECT_STREQ(buf, "a\xC3\xA9\xE2\x98\xBA");
    // The Windows layer's copy stops once fewer than 4 bytes remain, even
    // where the next character would still fit.
    const Char16 ascii[] = {u'a', u'b', u'c', u'd', u'e', 0};
    EXPECT_EQ(widetoutf(buf, ascii, 4), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(winwidetoutf(buf, ascii, 4), 6);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(winwidetoutf(buf, ascii, 16), 5);
}

TEST(Utf, BoundedToWide) {
    Char16 buf[8];
    EXPECT_EQ(utftowide(buf, 8, "a\xC3\xA9z"), 3);
    EXPECT_EQ(std::u16string(buf), u"a\u00e9z");
    EXPECT_EQ(utftowide(buf, 1, "abc"), 4); // only the 0
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(utftowide(buf, 3, "abc"), 4); // all but the last
    EXPECT_EQ(std::u16string(buf), u"ab");
    buf[0] = 'q';
    EXPECT_EQ(utftowide(buf, 0, "abc"), 4);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(utftowide(buf, 8, ""), 0);
}

} // namespace
