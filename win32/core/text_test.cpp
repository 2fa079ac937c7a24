// The window part's text at its edges: UTF-8 of up to 4 bytes in and out,
// U+FFFD for what is not UTF-8, lone halves kept.
#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, FromUtf8) {
    struct Case {
        std::string bytes;
        std::u16string want;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},         // a pair
        {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"}, // halves on their own come back as such
        {"\xC0\x80z", u"\xFFFD\xFFFDz"},               // one U+FFFD a byte
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xE2\x82", u"\xFFFD\xFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)}, // a NUL within the bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(fromutf8(c.bytes.data(), c.bytes.size()), c.want);
    }
    // The bound ends a character cut short as the end of a string would.
    EXPECT_EQ(fromutf8("\xE2\x82\xAC", 2), u"\xFFFD\xFFFD");
    EXPECT_EQ(fromutf8("a\0b"), u"a");
    EXPECT_EQ(fromutf8(nullptr), u"");
}

TEST(Text, ToUtf8) {
    struct Case {
        std::u16string units;
        std::string want;
    } cases[] = {
        {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},         // a pair: one 4-byte form
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"}, // halves out of order: 3 bytes each
        {u"\xD83Dz", "\xED\xA0\xBDz"},
        {u"\xFFFF", "\xEF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.want));
        EXPECT_EQ(toutf8(c.units), c.want);
    }
    EXPECT_EQ(toutf8((const char16_t *)nullptr), "");
}

} // namespace
