#include "win32/win32.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(Win32, VersionIsTheNtLine) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(sizeof v, 148u);
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    // A size other than that of the structure is refused before a field is filled in.
    v.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&v));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

TEST(Win32, CommandLineQuotesEveryWord) {
    char a0[] = "prog", a1[] = "two words", a2[] = "q\"uote", a3[] = "end\\", a4[] = "";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    // win32_setargs keeps the pointer and drops the cached line, so the arrays must still be alive
    // when GetCommandLineW builds the new one.
    win32_setargs(5, argv);
    EXPECT_EQ(std::u16string(GetCommandLineW()),
              u"\"prog\" \"two words\" \"q\\\"uote\" \"end\\\\\" \"\"");
}

TEST(Win32, CommandLineCarriesEveryByte) {
    // A byte that is no part of valid UTF-8 is the lone low surrogate holding
    // it, encoded halves included; a 4-byte character is a surrogate pair.
    char a0[] = "\xE9", a1[] = "\xF0\x9F\x98\x80", a2[] = "\xED\xA0\x80", a3[] = "\xC3\xA9\xFF";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    win32_setargs(4, argv);
    // The word C3 A9 decodes to U+00E9 while the lone byte E9 becomes U+DCE9, so the two stay
    // distinct.
    EXPECT_EQ(std::u16string(GetCommandLineW()),
              u"\"\xDCE9\" \"\xD83D\xDE00\" \"\xDCED\xDCA0\xDC80\" \"\u00E9\xDCFF\"");
}

TEST(Win32, MessageBoxWithoutADisplayWritesEachUnitOnItsOwn) {
    // On standard error, as the console shows text: a pair stays two 3-byte
    // halves.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int saved = dup(2);
    dup2(p[1], 2);
    int r = MessageBoxW(nullptr, u"caf\u00E9 \xD83D\xDE00", u"\u20AC", MB_OK);
    // Standard error is restored before the first check that follows, so that a failure report
    // does not end up in the pipe.
    dup2(saved, 2);
    close(saved);
    // With the last write end closed, the read below returns 0 instead of blocking if nothing was
    // written.
    close(p[1]);
    char buf[64];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0),
              "\xE2\x82\xAC: caf\xC3\xA9 \xED\xA0\xBD\xED\xB8\x80\n");
}

TEST(Win32, LastErrorIsPerThread) {
    SetLastError(5);
    // Starting at 1 makes the 0 expected below proof that the new thread stored its own, still
    // unset, value.
    DWORD other = 1;
    std::thread t([&] { other = GetLastError(); });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(Win32, FormatMessageNeedsRoom) {
    char buf[8];
    // The text has 19 characters and needs 20 bytes with its terminator, so 8 are too few.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf,
                             sizeof buf, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    char big[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, big,
                             sizeof big, nullptr),
              19u);
    EXPECT_STREQ(big, "Access is denied.\r\n");
    EXPECT_EQ(wsprintfA(buf, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buf, "12-ab");
}

} // namespace
