#include "startup/startup.h"
#include "startup/text16.h"
#include "testing/run.h"
#include "vyr/sysname.h"
#include "win32/win32.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    int slots = 4;
    for (char c : line) slots += c == ' ' || c == '\t';
    std::vector<char *> argv(slots);
    int argc = splitargs(argv.data(), slots, text.data());
    EXPECT_EQ(argv[argc], nullptr);
    return std::vector<std::string>(argv.begin(), argv.begin() + argc);
}

using V = std::vector<std::string>;

TEST(Split, Rules) {
    struct Case {
        const char *line;
        V want;
    } cases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"   lead and trail  ", {"lead", "and", "trail"}},
        {" \t  ", {}},
        {"", {}},
        {"\"two words\" third", {"two words", "third"}},
        {"pre\"quoted part\"post", {"prequoted partpost"}},
        {"C:\\dir\\ sub", {"C:\\dir\\ sub"}}, // a blank after a backslash stays
        {"C:\\dir\\", {"C:\\dir\\"}},         // a trailing backslash remains
        {"a\\\\b", {"a\\\\b"}},
        {"\\\\\"x y\"", {"\\x y"}},       // two backslashes and a quote: one, toggle
        {"\\\\\\\"x y", {"\\\"x", "y"}},  // three: one and a literal quote
        {"\\\\\\\\\"x y\"", {"\\\\x y"}}, // four: two, toggle
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"in \"\"side\"", {"in side"}}, // a pair inside quotes writes nothing
        {"\"unbalanced rest of line", {"unbalanced rest of line"}},
        {"x \"y", {"x", "y"}},
    };
    for (const Case &c : cases) EXPECT_EQ(split(c.line), c.want) << "line: " << c.line;
}

TEST(Split, StopsAtTheSlotBound) {
    char text[] = "a b c d e";
    char *argv[3];
    EXPECT_EQ(splitargs(argv, 3, text), 2);
    EXPECT_STREQ(argv[0], "a");
    EXPECT_STREQ(argv[1], "b");
    EXPECT_EQ(argv[2], nullptr);
}

// The whole road: argv given to exec, the stand-in's wide command line, the
// start-up's conversion and splitting, and main's argv.
std::vector<std::string> echo(const std::vector<std::string> &args, std::string *argv0 = nullptr) {
    vytest::Run r;
    r.argv = args;
    r.path = vytest::testbin("argvecho");
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.code, 0) << res.err;
    std::vector<std::string> got;
    size_t start = 0, nul;
    while ((nul = res.out.find('\0', start)) != std::string::npos) {
        got.push_back(res.out.substr(start, nul - start));
        start = nul + 1;
    }
    if (argv0) *argv0 = res.out.substr(start);
    return got;
}

TEST(Split, RoundTripThroughExec) {
    std::string a0;
    V fixed = {"prog name", "",     " ",    "\t",    "a\"b",    "\\",
               "x\\",       "\\\"", "\"\"", "é ☺ ü", "tail\\\\"};
    EXPECT_EQ(echo(fixed, &a0), fixed);
    EXPECT_EQ(a0, "argv0=prog name");

    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {"a", "Z", " ", "\t", "\"", "\\",  "\\\\",
                                             "'", "é", "☺", "中", "~",  "\x7f"};
    for (int round = 0; round < 40; round++) {
        V args = {"argvecho"};
        int n = rng() % 8;
        for (int i = 0; i < n; i++) {
            std::string w;
            int len = rng() % 7;
            for (int j = 0; j < len; j++) w += pieces[rng() % pieces.size()];
            args.push_back(w);
        }
        EXPECT_EQ(echo(args), args);
    }
}

TEST(Split, CharactersBeyondTheBasicPlaneArriveAsTwoThreeByteSequences) {
    // U+1F600 is the pair D83D DE00 in 16-bit units: each is encoded on its own.
    V got = echo({"argvecho", "\xF0\x9F\x98\x80"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "\xED\xA0\xBD\xED\xB8\x80");
}

// The first and last character of every UTF-8 length, of the 16-bit range
// and around the surrogates, alone, inside a word, twice over and with words
// after it: main gets each in the program's form (beyond U+FFFF, the two
// halves of the pair as three bytes each), and nothing shifts or is lost.
TEST(Split, EveryEncodingBoundaryThroughARealExec) {
    struct Row {
        const char *name, *given, *inmain;
    } rows[] = {
        {"U+0001", "\x01", "\x01"},
        {"U+007F", "\x7F", "\x7F"},
        {"U+0080", "\xC2\x80", "\xC2\x80"},
        {"U+07FF", "\xDF\xBF", "\xDF\xBF"},
        {"U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+10000", "\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
    };
    auto words = [](const std::string &c) {
        return V{"argvecho", c, "a" + c + "z", c + c, c + " " + c, "after", "\\" + c + "\""};
    };
    std::string all; // every boundary in one word, in one more exec
    std::string allmain;
    for (const Row &r : rows) {
        EXPECT_EQ(echo(words(r.given)), words(r.inmain)) << r.name;
        all += r.given;
        allmain += r.inmain;
    }
    EXPECT_EQ(echo(words(all)), words(allmain)) << "all of them";
}

// Linux names of any bytes: the road from exec's argv through the 16-bit
// command line into main, and from main back to a system call.
std::string tosys(const std::string &w) {
    std::string out(w.size() + 1, 0);
    out.resize(vyr::tosys(out.data(), w.c_str()));
    return out;
}

std::string fromsys(const std::string &w) {
    std::string out(3 * w.size() + 1, 0);
    out.resize(vyr::fromsys(out.data(), w.c_str()));
    return out;
}

// What main receives for the argv exec was given, in process: the stand-in's
// wide command line, converted and split as the start-up does.
V tomain(const V &words) {
    std::vector<char *> argv;
    for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    win32_setargs((int)words.size(), argv.data());
    const Char16 *cmd = GetCommandLineW();
    int n = widelen(cmd);
    std::vector<char> text(3 * n + 3);
    widetoutf(text.data(), cmd, 3 * n + 3);
    std::string line(text.data());
    win32_setargs(0, nullptr);
    return split(line);
}

// Every word reaches a system call as the bytes it started as, and main holds
// what a directory read gives for the same name.
void checkroad(const V &words) {
    V got = tomain(words);
    ASSERT_EQ(got.size(), words.size());
    for (size_t i = 0; i < words.size(); i++) {
        ASSERT_EQ(tosys(got[i]), words[i]) << testing::PrintToString(words[i]);
        ASSERT_EQ(got[i], fromsys(words[i])) << testing::PrintToString(words[i]);
    }
}

TEST(Split, EveryByteStringReachesTheSystemUnchanged) {
    // every byte value, alone and inside a word
    for (int b = 1; b < 256; b++)
        checkroad({"prog", std::string(1, (char)b), "a" + std::string(1, (char)b) + "z"});
    // 4-byte characters, surrogates written as 3-byte sequences (alone, as a
    // pair, as the program's own form of an escaped byte), and the quoting
    // characters between them
    const V pieces = {"a",
                      " ",
                      "\t",
                      "\"",
                      "\\",
                      "\xC3\xA9",
                      "\xE9",
                      "\xF0\x9F\x98\x80",
                      "\xF4\x8F\xBF\xBF",
                      "\xED\xA0\xBD",
                      "\xED\xB8\x80",
                      "\xED\xB2\x80",
                      "\xED",
                      "\xC0\xAF",
                      "\xFF",
                      "\x80"};
    std::mt19937 rng(1616);
    for (int round = 0; round < 3000; round++) {
        V words = {"prog"};
        for (int n = rng() % 4; n > 0; n--) {
            std::string w;
            for (int k = rng() % 6; k > 0; k--) w += pieces[rng() % pieces.size()];
            words.push_back(w);
        }
        checkroad(words);
    }
    for (int round = 0; round < 3000; round++) {
        V words;
        for (int n = 1 + rng() % 3; n > 0; n--) {
            std::string w(rng() % 12, 0);
            for (char &c : w) c = (char)(1 + rng() % 255);
            words.push_back(w);
        }
        checkroad(words);
    }
}

TEST(Split, BytesOfAnyKindSurviveARealExec) {
    V words = {"argvecho",     "\xE9t\xE9",         "\xFF",
               "\xFE",         "\xF0\x9F\x98\x80",  "\xED\xA0\xBD\xED\xB8\x80",
               "\xED\xB2\x80", "a\\\xFF\" \xC0\xAF"};
    V got = echo(words);
    ASSERT_EQ(got.size(), words.size());
    for (size_t i = 1; i < words.size(); i++) EXPECT_EQ(tosys(got[i]), words[i]) << i;
    EXPECT_NE(got[2], got[3]);
}

TEST(Platform, UnsupportedPlatformsShowTheBoxAndMainNeverRuns) {
    struct Case {
        const char *id;
        const char *text;
    } cases[] = {
        {"0", "Win32s not supported"}, {"3", "unknown PlatformId"}, {"-1", "GetVersionEx failed"}};
    for (const Case &c : cases) {
        vytest::Run r;
        r.argv = {vytest::testbin("argvecho"), "x"};
        r.env = {std::string("ARGVECHO_PLATFORM=") + c.id};
        vytest::Result res = vytest::run(r);
        EXPECT_EQ(res.code, 1) << c.id;
        EXPECT_EQ(res.err, std::string("fatal error: ") + c.text + "\n");
        EXPECT_EQ(res.out, ""); // main never ran
    }
    for (const char *id : {"1", "2"}) {
        vytest::Run r;
        r.argv = {vytest::testbin("argvecho"), "x"};
        r.env = {std::string("ARGVECHO_PLATFORM=") + id};
        vytest::Result res = vytest::run(r);
        EXPECT_EQ(res.code, 0) << id;
        EXPECT_NE(res.out, "");
    }
}

} // namespace

namespace {

// Under a tight address-space limit the start-up either works or says it ran
// out of memory and exits 1; it never crashes. (The sanitizers need far more
// address space than any such limit, so sanitized builds skip this.)
TEST(Startup, OutOfMemoryIsAClearFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs an unsanitized build";
#endif
    std::string word(100000, 'a');
    int failed = 0, worked = 0;
    for (int limit = 4000; limit <= 14000; limit += 250) {
        vytest::Run r;
        r.argv = {"/usr/bin/prlimit", "--as=" + std::to_string(limit * 1024),
                  vytest::testbin("argvecho")};
        for (int i = 0; i < 15; i++) r.argv.push_back(word);
        vytest::Result res = vytest::run(r);
        ASSERT_EQ(res.signal, 0) << "limit " << limit << ": " << res.err;
        if (res.code == 1) {
            EXPECT_EQ(res.err, "fatal error: out of memory for the command line\n");
            failed++;
        } else {
            EXPECT_EQ(res.code, 0) << res.err;
            std::string path = vytest::testbin("argvecho"); // argv[0], and argv0 after the words
            EXPECT_EQ(res.out.size(),
                      15 * (word.size() + 1) + path.size() + 1 + strlen("argv0=") + path.size());
            worked++;
        }
    }
    EXPECT_GT(failed, 0); // the sweep did reach the failure
    EXPECT_GT(worked, 0);
}

} // namespace
