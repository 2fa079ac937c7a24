// File names and arguments of any bytes, through the built programs as a
// user types them: Latin-1 bytes, characters beyond U+FFFF, their two halves
// written as 3-byte sequences, bytes that are no UTF-8 at all.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vytest::Result;
using vytest::Scratch;
using V = std::vector<std::string>;

const V oddnames = {
    "\xE9t\xE9.txt",                // Latin-1
    "\xF0\x9F\x98\x80.txt",         // beyond U+FFFF
    "\xED\xA0\xBD\xED\xB8\x80.txt", // the same as two 3-byte halves: another name
    "\xFF\xFE\x80",                 // no UTF-8 at all
    "\xED\xB2\x80",                 // what an escaped byte looks like inside a program
    "caf\xC3\xA9 \xE9",             // UTF-8 and Latin-1 in one name, with a blank
};

Result runin(const std::string &dir, const std::string &path, const V &argv) {
    vytest::Run r;
    r.path = path;
    r.argv = argv;
    r.cwd = dir;
    return vytest::run(r);
}

std::string show(const std::string &s) {
    return testing::PrintToString(s);
}

TEST(Names, CollateReadsAndWritesThem) {
    Scratch s;
    for (const std::string &name : oddnames) {
        SCOPED_TRACE(show(name));
        s.file(name, "b\nc\na\n");
        std::string out = name + ".sorted";
        Result r = runin(s.path(), vytest::bin("collate"), {"collate", "-o", out, name});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(vytest::readfile(s.at(out)), "a\nb\nc\n");
        r = runin(s.path(), vytest::bin("collate"), {"collate", "-r", name, out});
        EXPECT_EQ(r.out, "c\nc\nb\nb\na\na\n");
        EXPECT_EQ(r.code, 0);
    }
}

TEST(Names, InstallCopiesUnderThem) {
    Scratch s;
    ASSERT_EQ(::mkdir(s.at("\xE4"
                           "dir")
                          .c_str(),
                      0755),
              0);
    // A leftover beside names that only look odd: the leftover goes, they stay.
    s.file("\xE4"
           "dir/install_tmp3",
           "old");
    for (const std::string &name : oddnames) {
        SCOPED_TRACE(show(name));
        s.file(name, "data of " + name);
        std::string to = name + ".copy";
        Result r = runin(s.path(), vytest::bin("install"), {"install", name, to});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(vytest::readfile(s.at(to)), "data of " + name);
        r = runin(s.path(), vytest::bin("install"),
                  {"install", name,
                   "\xE4"
                   "dir"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(vytest::readfile(s.at("\xE4"
                                        "dir/" +
                                        name)),
                  "data of " + name);
    }
    EXPECT_NE(::access(s.at("\xE4"
                            "dir/install_tmp3")
                           .c_str(),
                       F_OK),
              0);
    for (const std::string &name : oddnames)
        EXPECT_EQ(::access(s.at("\xE4"
                                "dir/" +
                                name)
                               .c_str(),
                           F_OK),
                  0)
            << show(name);
}

TEST(Names, TestSeesThemAndTellsThemApart) {
    Scratch s;
    s.file("\xFF", "");
    s.file("\xF0\x9F\x98\x80", "");
    struct Case {
        V words;
        int code;
    } cases[] = {
        {{"-f", "\xFF"}, 0},
        {{"-f", "\xFE"}, 1},
        {{"-r", "\xFF"}, 0},
        {{"-f", "\xF0\x9F\x98\x80"}, 0},
        {{"-f", "\xED\xA0\xBD\xED\xB8\x80"}, 1}, // its halves are another name
        {{"\xFF", "=", "\xFE"}, 1},
        {{"\xFF", "!=", "\xFE"}, 0},
        {{"\xFF", "=", "\xFF"}, 0},
        {{"\xF0\x9F\x98\x80", "=", "\xED\xA0\xBD\xED\xB8\x80"}, 1},
        {{"\xE9", "=", "\xC3\xA9"}, 1},
    };
    for (const Case &c : cases) {
        V argv = {"test"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(show(c.words[0]) + " " + show(c.words[1]) +
                     (c.words.size() > 2 ? " " + show(c.words[2]) : ""));
        Result r = runin(s.path(), vytest::bin("test"), argv);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Names, RelayHandsThemToItsCommand) {
    Scratch s;
    // The command's own name is odd too.
    std::string cmd = s.path() + "/\xE9"
                                 "cho\xFF";
    s.file("\xE9"
           "cho\xFF",
           "#!/bin/sh\nfor a; do printf '%s|' \"$a\"; done\n", 0755);
    V argv = {"relay", cmd};
    std::string want;
    for (const std::string &name : oddnames) {
        argv.push_back(name);
        want += name + "|";
    }
    Result r = runin(s.path(), vytest::bin("relay"), argv);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
}

} // namespace
