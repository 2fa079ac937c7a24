// Linux names of any bytes: the two directions between them and the
// programs' text, and every runtime call that takes or gives a name.
#include "vyr/sysname.h"
#include "vyr/vyr.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vytest::Scratch;

std::string fromsys(const std::string &s) {
    std::string out(3 * s.size() + 1, 0);
    out.resize(vyr::fromsys(out.data(), s.c_str()));
    return out;
}

std::string tosys(const std::string &s) {
    std::string out(s.size() + 1, 0);
    out.resize(vyr::tosys(out.data(), s.c_str()));
    return out;
}

// Every character of s as sysdecode reads it: (value, bytes used).
std::vector<std::pair<uint32_t, int>> decodeall(const std::string &s) {
    std::vector<std::pair<uint32_t, int>> out;
    for (const char *p = s.c_str(); *p;) {
        uint32_t c;
        int n = vyr::sysdecode(p, &c);
        out.push_back({c, n});
        p += n;
    }
    return out;
}

TEST(Sysname, DecodeTakesShortestFormsOnlyAndEscapesTheRest) {
    const uint32_t E = vyr::SYSESCAPE;
    using D = std::vector<std::pair<uint32_t, int>>;
    struct Case {
        std::string bytes;
        D want;
    } cases[] = {
        // the shortest forms at the edges of each length
        {"\x7F", {{0x7F, 1}}},
        {"\xC2\x80", {{0x80, 2}}},
        {"\xDF\xBF", {{0x7FF, 2}}},
        {"\xE0\xA0\x80", {{0x800, 3}}},
        {"\xED\x9F\xBF", {{0xD7FF, 3}}},
        {"\xEE\x80\x80", {{0xE000, 3}}},
        {"\xEF\xBF\xBF", {{0xFFFF, 3}}},
        {"\xF0\x90\x80\x80", {{0x10000, 4}}},
        {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
        // overlong: 2 bytes for U+0000 and U+007F, 3 for U+0000, U+007F,
        // U+0080 and U+07FF, 4 for U+0000 and U+FFFF; each byte escaped alone
        {"\xC0\x80", {{E + 0xC0, 1}, {E + 0x80, 1}}},
        {"\xC1\xBF", {{E + 0xC1, 1}, {E + 0xBF, 1}}},
        {"\xE0\x80\x80", {{E + 0xE0, 1}, {E + 0x80, 1}, {E + 0x80, 1}}},
        {"\xE0\x81\xBF", {{E + 0xE0, 1}, {E + 0x81, 1}, {E + 0xBF, 1}}},
        {"\xE0\x82\x80", {{E + 0xE0, 1}, {E + 0x82, 1}, {E + 0x80, 1}}},
        {"\xE0\x9F\xBF", {{E + 0xE0, 1}, {E + 0x9F, 1}, {E + 0xBF, 1}}},
        {"\xF0\x80\x80\x80", {{E + 0xF0, 1}, {E + 0x80, 1}, {E + 0x80, 1}, {E + 0x80, 1}}},
        {"\xF0\x8F\xBF\xBF", {{E + 0xF0, 1}, {E + 0x8F, 1}, {E + 0xBF, 1}, {E + 0xBF, 1}}},
        // encoded surrogates, high and low, alone or as a pair
        {"\xED\xA0\x80", {{E + 0xED, 1}, {E + 0xA0, 1}, {E + 0x80, 1}}},
        {"\xED\xBF\xBF", {{E + 0xED, 1}, {E + 0xBF, 1}, {E + 0xBF, 1}}},
        {"\xED\xB2\x80", {{E + 0xED, 1}, {E + 0xB2, 1}, {E + 0x80, 1}}},
        // beyond U+10FFFF, leads that never start anything, stray and cut
        // short sequences
        {"\xF4\x90\x80\x80", {{E + 0xF4, 1}, {E + 0x90, 1}, {E + 0x80, 1}, {E + 0x80, 1}}},
        {"\xF5\x80", {{E + 0xF5, 1}, {E + 0x80, 1}}},
        {"\xFF\xFE", {{E + 0xFF, 1}, {E + 0xFE, 1}}},
        {"\x80z", {{E + 0x80, 1}, {'z', 1}}},
        {"\xE2\x82", {{E + 0xE2, 1}, {E + 0x82, 1}}},
        {"\xF0\x9F\x98", {{E + 0xF0, 1}, {E + 0x9F, 1}, {E + 0x98, 1}}},
        {"\xC3(", {{E + 0xC3, 1}, {'(', 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decodeall(c.bytes), c.want);
    }
}

// Linux bytes -> the program's form -> Linux bytes gives back the same bytes.
void roundtrip(const std::string &raw) {
    std::string prog = fromsys(raw);
    ASSERT_EQ(tosys(prog), raw) << testing::PrintToString(raw);
}

TEST(Sysname, EveryByteStringSurvivesTheRoundTrip) {
    // every byte value, alone and after every other one
    for (int a = 1; a < 256; a++) {
        roundtrip(std::string(1, (char)a));
        for (int b = 1; b < 256; b++) roundtrip(std::string{(char)a, (char)b});
    }
    // characters of every length, and surrogates written as 3-byte
    // sequences (alone, as a pair, as a program's own escape)
    const std::vector<std::string> pieces = {"a",
                                             "/",
                                             "\xC3\xA9",
                                             "\xE9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xF4\x8F\xBF\xBF",
                                             "\xED\xA0\xBD",
                                             "\xED\xB8\x80",
                                             "\xED\xB2\x80",
                                             "\xED\xB3\xBF",
                                             "\xED",
                                             "\xA0",
                                             "\xB2",
                                             "\xF0",
                                             "\x80",
                                             "\xFF"};
    std::mt19937 rng(16);
    for (int round = 0; round < 20000; round++) {
        std::string s;
        for (int n = rng() % 8; n > 0; n--) s += pieces[rng() % pieces.size()];
        roundtrip(s);
    }
    for (int round = 0; round < 20000; round++) {
        std::string s(rng() % 24, 0);
        for (char &c : s) c = (char)(1 + rng() % 255);
        roundtrip(s);
    }
}

TEST(Sysname, DistinctNamesStayDistinctAndPlainTextStaysAsItIs) {
    EXPECT_NE(fromsys("\xFF"), fromsys("\xFE"));
    // A 4-byte character and its two halves written as 3-byte sequences are
    // different names on Linux.
    EXPECT_NE(fromsys("\xF0\x9F\x98\x80"), fromsys("\xED\xA0\xBD\xED\xB8\x80"));
    EXPECT_EQ(fromsys("\xF0\x9F\x98\x80"), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(fromsys("\xE9"), "\xED\xB3\xA9");
    EXPECT_EQ(fromsys("a\xC3\xA9\xE2\x82\xAC"), "a\xC3\xA9\xE2\x82\xAC");
    // Valid UTF-8 and stray bytes that never went through the first
    // direction reach Linux unchanged; so does a low half below U+DC80,
    // which must never become a byte such as "/" (U+DC2F).
    for (const char *s : {"plain", "\xC3\xA9\xF0\x9F\x98\x80", "\xE9t\xE9", "\xED\xA0\x80z",
                          "\xED\xB0\xAF", "\xED\xB1\xBF"})
        EXPECT_EQ(tosys(s), s);
    EXPECT_FALSE(vyr::sysneeds("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_TRUE(vyr::sysneeds(fromsys("\xE9").c_str()));
}

// Linux names that each show one way of going wrong.
const std::vector<std::string> oddnames = {
    "\xE9t\xE9",                // Latin-1
    "\xF0\x9F\x98\x80.txt",     // beyond U+FFFF
    "\xED\xA0\xBD\xED\xB8\x80", // the same as two 3-byte halves
    "\xFF\xFE\x80",             // no UTF-8 at all
    "\xED\xB2\x80",             // what an escaped byte looks like inside a program
    "\xC3\xA9",                 // plain UTF-8, beside the Latin-1 name
};

TEST(Sysname, FileCallsReachTheLinuxName) {
    Scratch s;
    for (const std::string &raw : oddnames) {
        SCOPED_TRACE(testing::PrintToString(raw));
        std::string prog = s.path() + "/" + fromsys(raw), real = s.at(raw);
        int fd = vyr::create(prog.c_str(), vyr::OWRITE, 0644);
        ASSERT_GE(fd, 0);
        vyr::write(fd, raw.data(), raw.size());
        vyr::close(fd);
        EXPECT_EQ(vytest::readfile(real), raw); // created under its own bytes
        EXPECT_GE(vyr::access(prog.c_str(), 4), 0);
        fd = vyr::open(prog.c_str(), vyr::OREAD);
        EXPECT_GE(fd, 0);
        vyr::DirRecord d;
        ASSERT_EQ(vyr::dirfstat(fd, &d), 0);
        EXPECT_EQ(d.name, fromsys(raw));
        vyr::close(fd);
        ASSERT_EQ(vyr::dirstat(prog.c_str(), &d), 0);
        EXPECT_EQ(d.name, fromsys(raw));
        EXPECT_EQ(d.length, (int64_t)raw.size());
        ASSERT_EQ(vyr::dirlstat(prog.c_str(), &d), 0);
        EXPECT_EQ(d.name, fromsys(raw));
        EXPECT_EQ(d.type, (uint32_t)vyr::DTFILE);
    }
    // Names read from the directory, with their records or alone, come back
    // in the program's form and open again.
    std::set<std::string> want;
    for (const std::string &raw : oddnames) want.insert(fromsys(raw));
    std::set<std::string> got;
    for (auto reader : {vyr::dirread, vyr::dirnames}) {
        int dfd = vyr::open(s.path().c_str(), vyr::ODIR);
        ASSERT_GE(dfd, 0);
        std::set<std::string> names;
        vyr::DirRecord recs[4];
        long n;
        while ((n = reader(dfd, recs, sizeof recs)) > 0)
            for (long i = 0; i < n / (long)sizeof recs[0]; i++) names.insert(recs[i].name);
        vyr::close(dfd);
        EXPECT_EQ(names, want);
        got = names;
    }
    for (const std::string &name : got) {
        std::string prog = s.path() + "/" + name;
        int fd = vyr::open(prog.c_str(), vyr::OREAD);
        EXPECT_GE(fd, 0) << testing::PrintToString(name);
        vyr::close(fd);
    }
    // Renamed to another odd name, and removed under it.
    vyr::DirRecord d;
    std::string from = s.path() + "/" + fromsys(oddnames[0]);
    ASSERT_EQ(vyr::dirstat(from.c_str(), &d), 0);
    strcpy(d.name, fromsys("\xFE\xFD").c_str());
    ASSERT_EQ(vyr::dirwstat(from.c_str(), &d), 0);
    EXPECT_EQ(vytest::readfile(s.at("\xFE\xFD")), oddnames[0]);
    std::string renamed = s.path() + "/" + fromsys("\xFE\xFD");
    EXPECT_EQ(vyr::remove(renamed.c_str()), 0);
    EXPECT_NE(::access(s.at("\xFE\xFD").c_str(), F_OK), 0);
    // A directory made under an odd name.
    std::string dir = s.path() + "/" + fromsys("\xE9\xFF");
    ASSERT_EQ(vyr::dircreate(dir.c_str(), 0755), 0);
    struct stat st;
    EXPECT_EQ(::stat(s.at("\xE9\xFF").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Sysname, LongNamesAndTheRecordsCut) {
    Scratch s;
    // Each element is 200 Latin-1 bytes, 600 in the program's form: the path
    // is longer than any buffer kept on the stack for it.
    std::string elem(200, '\xE9');
    ASSERT_EQ(::mkdir(s.at(elem).c_str(), 0755), 0);
    std::string raw = s.at(elem + "/" + elem);
    vytest::writefile(raw, "deep");
    std::string prog = s.path() + "/" + fromsys(elem) + "/" + fromsys(elem);
    int fd = vyr::open(prog.c_str(), vyr::OREAD);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(vyr::read(fd, buf, sizeof buf), 4);
    vyr::close(fd);
    // The record's name is cut at a whole character: 21 escaped bytes of 3.
    vyr::DirRecord d;
    ASSERT_EQ(vyr::dirstat(prog.c_str(), &d), 0);
    EXPECT_EQ(d.name, fromsys(std::string(21, '\xE9')));
    // and before a pair of halves that would not fit whole
    std::string mixed = std::string(60, 'a') + "\xF0\x9F\x98\x80";
    vytest::writefile(s.at(mixed), "");
    ASSERT_EQ(vyr::dirstat((s.path() + "/" + fromsys(mixed)).c_str(), &d), 0);
    EXPECT_EQ(d.name, std::string(60, 'a'));
}

TEST(Sysname, StartedProgramsGetTheLinuxBytes) {
    Scratch s;
    // A program under an odd name, which prints its arguments' bytes.
    std::string prog = "\xE9"
                       "cho\xFF";
    s.file(prog, "#!/bin/sh\nfor a; do printf '%s|' \"$a\"; done\n", 0755);
    std::vector<std::string> words = {s.path() + "/" + fromsys(prog)};
    std::string want;
    for (const std::string &raw : oddnames) {
        words.push_back(fromsys(raw));
        want += raw + "|";
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(vyr::pipe(out), 0);
    int pid = vyr::proc(argv.data(), 0, out[1], 2, 0);
    ASSERT_GT(pid, 0);
    vyr::close(out[1]);
    std::string got;
    char buf[256];
    long n;
    {
        vytest::Deadline d("the odd-named program's output", vytest::WAITSECONDS, pid);
        while ((n = vyr::read(out[0], buf, sizeof buf)) > 0) got.append(buf, n);
    }
    vyr::close(out[0]);
    EXPECT_TRUE(vytest::waitexit(pid, nullptr, "the odd-named program to end"));
    EXPECT_EQ(got, want);
}

} // namespace
