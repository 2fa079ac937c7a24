/*
 * Checks the format engine by the text it produces, compared with literals or with the C library's
 * answer. Cut output, an installed verb and long output through a pipe have tests of their own,
 * and the last test follows the error string through %r on two threads. The verb installed for Q
 * stays in the shared table afterwards, so other tests in the process see it too.
 */
#include "vyr/vyr.h"
#include "testing/wait.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

std::string fmt(const char *f, ...) {
    char buf[256];
    va_list args;
    va_start(args, f);
    vyr::vsnprint(buf, sizeof buf, f, args);
    va_end(args);
    return buf;
}

// The C library's answer, for the verbs where the two engines agree.
std::string libc(const char *f, ...) {
    char buf[256];
    va_list args;
    va_start(args, f);
    vsnprintf(buf, sizeof buf, f, args);
    va_end(args);
    return buf;
}

TEST(Fmt, Conversions) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt("%d|%5d|%-5d|%05d", 42, 42, 42, 42), "42|   42|42   |00042"},
        {fmt("%+d|% d|%d", 7, 7, -7), "+7| 7|-7"},
        {fmt("%.3d|%.3d|%8.3d", 7, 1234, -5), "007|1234|    -005"},
        // Zeros go between the sign or prefix and the digits.
        {fmt("%05d", -42), libc("%05d", -42)},
        {fmt("%+05d", 7), libc("%+05d", 7)},
        {fmt("% 05d", 7), libc("% 05d", 7)},
        {fmt("%#06x", 255), libc("%#06x", 255)},
        {fmt("%#06X", 255), libc("%#06X", 255)},
        {fmt("%#06o", 8), libc("%#06o", 8)},
        {fmt("%-05d", -42), libc("%-05d", -42)}, // left-justified: blanks, not zeros
        {fmt("%06.3d", -5), libc("%06.3d", -5)}, // a precision turns the zeros off
        {fmt("%x|%X|%#x|%o|%#o", 255, 255, 255, 8, 8), "ff|FF|0xff|10|010"},
        {fmt("%u|%ux|%ud", 4294967295u, 255u, 3u), "4294967295|ff|3"},
        {fmt("%ld|%lld|%lx", -5000000000L, 9000000000000000000LL, 0xabcdefabcdL),
         "-5000000000|9000000000000000000|abcdefabcd"},
        {fmt("%d|%d", INT32_MIN, INT32_MAX), "-2147483648|2147483647"},
        {fmt("%s|%8s|%-8s|%.2s|%.*s", "abc", "abc", "abc", "abc", 1, "xyz"),
         "abc|     abc|abc     |ab|x"},
        {fmt("%*d|%-*d", 4, 1, 4, 2), "   1|2   "},
        {fmt("%c%c|%C|%C|%C", 'o', 'k', 0x41, 0xE9, 0x263A), "ok|A|\xC3\xA9|\xE2\x98\xBA"},
        {fmt("100%%"), "100%"},
        {fmt("%s", (char *)nullptr), "<nil>"},
    };
    // The whole table is formatted before the first comparison, and EXPECT_EQ goes on after a
    // mismatch, so one run reports every wrong row.
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Fmt, PrecisionReadsNoFurtherThanItSays) {
    // No NUL follows the three bytes, so a read past the precision would leave the array.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fmt("%.*s|", 3, unterminated), "abc|");
    EXPECT_EQ(fmt("%.2s|", "a"), "a|");
}

TEST(Fmt, BoundedFormReportsWhatItNeeds) {
    char buf[8];
    // Seven bytes and the NUL fill buf, while the result is still the full 10.
    EXPECT_EQ(vyr::snprint(buf, sizeof buf, "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(vyr::snprint(buf, 1, "xyz"), 3);
    EXPECT_STREQ(buf, "");
    char *s = vyr::smprint("%d-%s", 12, "long enough to need the heap");
    EXPECT_STREQ(s, "12-long enough to need the heap");
    free(s);
}

struct Pair {
    int a, b;
};

// The pair travels by value, and va_arg through f->args moves the same list fmtformat goes on
// reading. snprint has a Fmt of its own, so the width and flags in f last until strconv uses them.
int pairverb(vyr::Fmt *f) {
    Pair p = va_arg(*f->args, Pair);
    char buf[64];
    vyr::snprint(buf, sizeof buf, "<%d,%d>", p.a, p.b);
    return vyr::strconv(f, buf);
}

TEST(Fmt, InstalledVerbHonoursWidthAndFlags) {
    vyr::fmtinstall('Q', pairverb);
    Pair p{3, -4};
    EXPECT_EQ(fmt("%Q", p), "<3,-4>");
    EXPECT_EQ(fmt("[%10Q]", p), "[    <3,-4>]");
    EXPECT_EQ(fmt("[%-10Q]", p), "[<3,-4>    ]");
    EXPECT_EQ(fmt("%Q and %d", p, 9), "<3,-4> and 9"); // the argument list moved past the pair
}

TEST(Fmt, FprintWritesLongOutputWhole) {
    int fd[2];
    ASSERT_EQ(vyr::pipe(fd), 0);
    std::string big(5000, 'x');
    std::string got;
    vytest::Deadline d("a reader to take the whole output");
    std::thread reader([&] {
        char buf[1024];
        long n;
        while ((n = vyr::read(fd[0], buf, sizeof buf)) > 0) got.append(buf, n);
    });
    // 5000 bytes, the bar and the 5 make 5002: four full buffers of 1024 go out on the way and the
    // last 906 in the final flush.
    EXPECT_EQ(vyr::fprint(fd[1], "%s|%d", big.c_str(), 5), 5002);
    // Must come before the join: the reader's loop ends at end of file, which needs the write end
    // closed.
    vyr::close(fd[1]);
    reader.join();
    vyr::close(fd[0]);
    EXPECT_EQ(got, big + "|5");
}

TEST(Errstr, PerThreadAndSwapped) {
    vyr::werrstr("main %d", 1);
    std::string other;
    std::thread t([&] {
        vyr::werrstr("other");
        other = fmt("%r");
    });
    t.join();
    EXPECT_EQ(other, "other");
    EXPECT_EQ(fmt("%r"), "main 1");
    char buf[vyr::ERRMAX] = "swapped in";
    // The two texts trade places: buf comes back with "main 1", and %r then prints what buf held.
    vyr::errstr(buf);
    EXPECT_STREQ(buf, "main 1");
    EXPECT_EQ(fmt("%r"), "swapped in");
    EXPECT_LT(vyr::open("/nonexistent/file", 0), 0);
    EXPECT_EQ(fmt("%r"), "No such file or directory");
}

} // namespace
