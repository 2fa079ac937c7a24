#include "libg/win/font.h"
#include "vyr/vyr.h"
#include "testing/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

using libg::Font;
using libg::fontload;

// "height ascent: min-max+offset file, ..." or "null".
std::string describe(const Font *f) {
    if (f == nullptr) return "null";
    std::string s = std::to_string(f->height) + " " + std::to_string(f->ascent) + ":";
    for (int i = 0; i < f->nrange; i++) {
        const libg::Fontrange *r = f->ranges[i];
        s += " " + std::to_string(r->min) + "-" + std::to_string(r->max) +
             (r->offset < 0 ? "" : "+") + std::to_string(r->offset) + " " + r->file;
        EXPECT_EQ(r->unused, nullptr);
    }
    return s;
}

// The Font owns everything it points to, all from the malloc family.
void release(Font *f) {
    if (f == nullptr) return;
    for (int i = 0; i < f->nrange; i++) {
        vyr::free(f->ranges[i]->file);
        vyr::free(f->ranges[i]);
    }
    vyr::free(f->ranges);
    vyr::free(f->name);
    vyr::free(f);
}

std::string load(const std::string &text) {
    vytest::Scratch dir;
    Font *f = fontload(dir.file("f.font", text).c_str());
    std::string s = describe(f);
    release(f);
    return s;
}

struct Case {
    const char *text;
    const char *want;
};

TEST(Fontload, Table) {
    const Case cases[] = {
        {"13 10 0 127 f", "13 10: 0-127+0 f"},
        {"13 10 0 127 5 f", "13 10: 0-127+5 f"},
        // A number that runs to the end is the file name, not an offset.
        {"13 10 0 127 5", "13 10: 0-127+0 5"},
        {"13 10 0 127 5\rf", "13 10: 0-127+0 5\rf"},
        // Followed by a blank it is an offset, and then the file is missing.
        {"13 10 0 127 5 \n", "null"},
        {"13 10 0x20 0x7e f", "13 10: 32-126+0 f"},
        {"13 10 010 011 f", "13 10: 8-9+0 f"},
        {"13 10 0 0XFFFF -3 f", "13 10: 0-65535-3 f"},
        {"13 10 0 1 +7 f", "13 10: 0-1+7 f"},
        // Where no digit follows, a number reads 0 and consumes nothing.
        {"13 10 0 1 0xg f", "13 10: 0-1+0 0xg 0-0+0 f"},
        {"13 10 0 1 99999999999 f", "13 10: 0-1+2147483647 f"},
        {"13 10 0 1 -99999999999 f", "13 10: 0-1-2147483648 f"},
        // Header values are bytes: height unsigned, ascent signed.
        {"257 10 0 1 f", "1 10: 0-1+0 f"},
        {"0 10 0 1 f", "null"},
        {"256 10 0 1 f", "null"},
        {"13 0 0 1 f", "null"},
        {"13 200 0 1 f", "null"},
        {"13 -3 0 1 f", "null"},
        {"x 10 0 1 f", "null"},
        {"13 10 0 65536 f", "null"},
        {"13 10 -1 5 f", "null"},
        {"13 10 9 8 f", "null"},
        {"13 10 0 4294967296 f", "null"},
        // No file name after max, or no entry at all.
        {"13 10 0 127", "null"},
        {"13 10 0 127 \t\n", "null"},
        {"13 10", "null"},
        {"13 10\n", "null"},
        {"", "null"},
        // Only blank, tab and newline separate tokens; a carriage return ends
        // up in the file name, but numbers skip it (and vertical tab, form
        // feed) in front of them.
        {"13 10\n0 127 f\r\n128 255 g\r\n", "13 10: 0-127+0 f\r 128-255+0 g\r"},
        {"\v13 10\r 0\f 1 f", "13 10: 0-1+0 f"},
        {"13 10 0 1 a 2 3 b 4 5 6 c", "13 10: 0-1+0 a 2-3+0 b 4-5+6 c"},
        {"13\n10\n0\n1\na\n\n2\t3\nb\n4\n5\t6\t\tc\n\n", "13 10: 0-1+0 a 2-3+0 b 4-5+6 c"},
        {"13 10 0 1 a\n2 3", "null"},
    };
    for (const Case &c : cases) EXPECT_EQ(load(c.text), c.want) << testing::PrintToString(c.text);
}

TEST(Fontload, NameAndUnreadableFiles) {
    vytest::Scratch dir;
    std::string path = dir.file("x.font", "13 10 0 1 f\n");
    Font *f = fontload(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->name), path);
    release(f);

    // Only a regular file is opened: a FIFO would wait for a writer for ever.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", dir.at("tofifo").c_str()), 0);
    struct {
        std::string path;
        const char *err;
    } unreadable[] = {
        {dir.at("missing"), "No such file or directory"},
        {dir.path(), "not a regular file"},
        {dir.at("fifo"), "not a regular file"},
        {dir.at("tofifo"), "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (auto &u : unreadable) {
        vyr::werrstr("before");
        EXPECT_EQ(fontload(u.path.c_str()), nullptr) << u.path;
        char err[vyr::ERRMAX];
        vyr::errstr(err);
        EXPECT_STREQ(err, u.err) << u.path;
    }
}

// nrange is 16 bits wide: the longest table it can count loads, one more
// entry is refused rather than wrapping the count.
TEST(Fontload, RangeCountLimit) {
    std::string text = "13 10\n";
    for (int i = 0; i < INT16_MAX; i++)
        text += std::to_string(i) + " " + std::to_string(i) + " f\n";
    vytest::Scratch dir;
    Font *f = fontload(dir.file("big.font", text).c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nrange, INT16_MAX);
    EXPECT_EQ(f->ranges[INT16_MAX - 1]->min, INT16_MAX - 1);
    release(f);
    EXPECT_EQ(fontload(dir.file("over.font", text + "1 1 f\n").c_str()), nullptr);
}

TEST(Fontload, OurFontDescription) {
    Font *f = fontload(VY_SHARE "/font/tarn.8.font");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->height, 13);
    EXPECT_EQ(f->ascent, 10);
    ASSERT_GT(f->nrange, 0);
    EXPECT_EQ(f->ranges[0]->min, 0);
    for (int i = 1; i < f->nrange; i++) EXPECT_GT(f->ranges[i]->min, f->ranges[i - 1]->max);
    release(f);
}

TEST(Skipspace, StopsAtCarriageReturnAndEnd) {
    const char *s = " \t\n\r x";
    EXPECT_EQ(libg::skipspace(s), s + 3);
    const char *blank = " \n";
    EXPECT_EQ(libg::skipspace(blank), blank + 2);
}

} // namespace
