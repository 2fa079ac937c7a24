/*
 * Holds winerrtext and formatmessage to the same results on the A and the W path. The parameter
 * goes into the global usewide before each Wide test, and the teardown puts back 1 for whatever
 * runs next. The death test stands outside the fixture, since the argument check comes before the
 * path is chosen.
 */
#include "startup/startup.h"
#include "startup/wrap.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Wide : ::testing::TestWithParam<int> {
    void SetUp() override { usewide = GetParam(); }
    void TearDown() override { usewide = 1; }
};

TEST_P(Wide, ErrorTextIsOneLine) {
    char buf[64];
    SetLastError(ERROR_ACCESS_DENIED); // "Access is denied.\r\n"
    EXPECT_STREQ(winerrtext(buf, sizeof buf), "Access is denied. ");
    // No system text is expected here, so the number is printed instead.
    SetLastError(4242);
    EXPECT_STREQ(winerrtext(buf, sizeof buf), "windows error 4242");
    SetLastError(ERROR_NOT_ENOUGH_MEMORY); // longer than the buffer: cut, terminated
    winerrtext(buf, 16);
    EXPECT_STREQ(buf, "Not enough memo");
}

TEST_P(Wide, FormatMessage) {
    Char16 out[200];
    DWORD n = formatmessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE,
                            LANG_USER_DEFAULT, out, 200, nullptr);
    // 22 characters and the line end, which only winerrtext removes.
    EXPECT_EQ(n, 24u);
    EXPECT_EQ(std::u16string(out), u"The handle is invalid.\r\n");
    EXPECT_EQ(formatmessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, LANG_USER_DEFAULT, out, 200,
                            nullptr),
              0u);
    EXPECT_EQ(formatmessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE,
                            LANG_USER_DEFAULT, out, 10, nullptr),
              0u); // does not fit
}

INSTANTIATE_TEST_SUITE_P(AnsiAndWide, Wide, ::testing::Values(0, 1));

TEST(WrapDeathTest, InsertArgumentsAreAProgramError) {
    Char16 out[10];
    // Any non-null pointer will do: it is refused before being read.
    va_list *args = reinterpret_cast<va_list *>(out);
    EXPECT_EXIT(formatmessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, out, 10, args),
                ::testing::ExitedWithCode(1), "fatal error: assert failed");
}

} // namespace

// The start-up glue expects a program; the tests have none.
int appmain(int, char **) {
    return 0;
}
