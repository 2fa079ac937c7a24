// Lines whose keys tie: without -s or -u they are ordered by their bytes,
// so equal lines come together; -u keeps the first read of each key. GNU
// sort in the C locale is the oracle, on lines built to tie often under
// every modifier, in memory and through the runs. And -t with a separator
// of any length, or a byte that is no character.
#include "testing/collaterun.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using vytest::bin;
using vytest::gnusort;
using vytest::Result;
using vytest::Scratch;

Result collate(std::vector<std::string> args, const std::string &in) {
    args.insert(args.begin(), bin("collate"));
    return vytest::run(args, in);
}

// n lines of one to three words from the pool joined by sep. The words are
// ASCII, where the two programs' modifiers mean the same, and each ties
// with others under some modifier: numbers of equal value, letters in both
// cases, words that differ in punctuation or a control character only.
std::string tying(int n, unsigned seed, const std::vector<std::string> &pool, char sep) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < n; i++) {
        for (int w = 1 + rng() % 3; w > 0; w--) {
            s += pool[rng() % pool.size()];
            if (w > 1) s += sep;
        }
        s += '\n';
    }
    return s;
}

const std::vector<std::string> words = {"1",  "01",  "1.0", "1.00", "-1", "-01", "0",   "-0",  "00",
                                        ".5", "0.5", "10",  "2",    "-2", "a",   "A",   "ab",  "Ab",
                                        "AB", "aB",  "b",   "B",    "ba", "a-b", "a.b", "a_b", "-a",
                                        "z",  "ZZ",  "",    "x",    "X",  "a\1", "\1a", "a\tb"};
// Under -M, words of three letters or more: shorter ones come before the
// words that name no month here, where GNU sort takes them for equal.
const std::vector<std::string> months = {"jan", "JAN", "Jan", "January",  "feb", "FEB",
                                         "Feb", "mar", "dec", "DECEMBER", "xyz", "abc"};
// Under -g, numbers only (GNU sort puts words before every number), of few
// digits and small exponents, so that its long doubles are exact enough.
const std::vector<std::string> numbers = {"1",   "01", "1.0",  "1e0",  "10e-1", "0.1", "1e-1",
                                          ".1",  "-1", "-1e0", "0",    "-0",    "0e3", "2",
                                          "2e1", "20", "-20",  "-2e1", "5e-1",  ".5",  "3"};

struct Text {
    const char *name;
    std::string small, big; // in memory, and through the runs
};

const Text &text(int which) {
    static const Text texts[] = {
        {"words", tying(30000, 1, words, ' '), tying(150001, 2, words, ' ')},
        {"colons", tying(30000, 3, words, ':'), tying(150001, 4, words, ':')},
        {"months", tying(30000, 5, months, ' '), tying(150001, 6, months, ' ')},
        {"numbers", tying(30000, 7, numbers, ' '), tying(150001, 8, numbers, ' ')},
    };
    return texts[which];
}

enum { WORDS, COLONS, MONTHS, NUMBERS };

struct Case {
    std::vector<std::string> args;
    int text;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << testing::PrintToString(c.args) << " on " << text(c.text).name;
}

class TiesAgreeWithGnuSort : public testing::TestWithParam<Case> {};

// The same bytes as GNU sort's, and GNU sort's output is in order for
// collate's check.
TEST_P(TiesAgreeWithGnuSort, InMemoryAndThroughTheRuns) {
    const Case &c = GetParam();
    const Text &t = text(c.text);
    for (const std::string *in : {&t.small, &t.big}) {
        Scratch s;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-T", s.path()});
        Result ours = collate(args, *in);
        Result theirs = gnusort(c.args, *in);
        ASSERT_EQ(theirs.code, 0) << theirs.err;
        EXPECT_EQ(ours.code, 0) << ours.err;
        EXPECT_EQ(ours.err, "");
        EXPECT_TRUE(ours.out == theirs.out) << in->size() << " bytes";
        args.push_back("-c");
        EXPECT_EQ(collate(args, theirs.out).code, 0) << "check, " << in->size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ties, TiesAgreeWithGnuSort,
    testing::Values(
        // every modifier on the whole line, alone and reversed
        Case{{"-n"}, WORDS}, Case{{"-r", "-n"}, WORDS}, Case{{"-f"}, WORDS},
        Case{{"-r", "-f"}, WORDS}, Case{{"-d"}, WORDS}, Case{{"-i"}, WORDS},
        Case{{"-d", "-f"}, WORDS}, Case{{"-r", "-f", "-i"}, WORDS}, Case{{"-M"}, MONTHS},
        Case{{"-r", "-M"}, MONTHS}, Case{{"-g"}, NUMBERS}, Case{{"-r", "-g"}, NUMBERS},
        Case{{"-h"}, NUMBERS}, Case{{"-V"}, WORDS},
        // key fields with modifiers of their own, and a reversed whole line
        Case{{"-k2,2"}, WORDS}, Case{{"-k2,2n"}, WORDS}, Case{{"-k2,2f", "-k1,1"}, WORDS},
        Case{{"-k2,2nr"}, WORDS}, Case{{"-k1.2,1.3"}, WORDS}, Case{{"-k2b,2d"}, WORDS},
        Case{{"-k3"}, WORDS}, Case{{"-r", "-k2,2"}, WORDS}, Case{{"-k2,2i", "-k1,1r"}, WORDS},
        Case{{"-k1,1M"}, MONTHS}, Case{{"-k1,1g"}, NUMBERS}, Case{{"-t:", "-k2,2n"}, COLONS},
        Case{{"-t:", "-k2,2", "-k1,1r"}, COLONS}, Case{{"-t:", "-k3,3f"}, COLONS},
        // the first of each set of equal keys
        Case{{"-u", "-n"}, WORDS}, Case{{"-u", "-r", "-n"}, WORDS}, Case{{"-u", "-f"}, WORDS},
        Case{{"-u", "-d", "-f"}, WORDS}, Case{{"-u", "-k2,2"}, WORDS},
        Case{{"-u", "-k2,2n", "-k1,1f"}, WORDS}, Case{{"-u", "-t:", "-k1,1f"}, COLONS},
        Case{{"-u", "-M"}, MONTHS}, Case{{"-u", "-g"}, NUMBERS}, Case{{"-u", "-r", "-k2"}, WORDS}),
    [](const testing::TestParamInfo<Case> &i) {
        std::string name = text(i.param.text).name;
        for (const std::string &a : i.param.args)
            for (char c : a) name += isalnum((unsigned char)c) ? c : '_';
        return name;
    });

// What the users met: equal lines come together for uniq -c, and
// -u keeps the first of equal keys, across a spill too.
TEST(Ties, EqualLinesComeTogether) {
    struct Row {
        std::vector<std::string> args;
        std::string in, out;
    };
    const Row rows[] = {
        {{"-n"},
         "1 apple\n1 pear\n1 apple\n2 fig\n1 pear\n",
         "1 apple\n1 apple\n1 pear\n1 pear\n2 fig\n"},
        {{"-f"}, "b\nB\na\nA\nb\n", "A\na\nB\nb\nb\n"},
        {{"-r", "-f"}, "b\nB\na\nA\nb\n", "b\nb\nB\na\nA\n"},
        {{"-k2,2"}, "b x\na x\nb x\n", "a x\nb x\nb x\n"},
        {{"-u", "-f"}, "b\nB\na\nA\nb\n", "a\nb\n"},
        {{"-u", "-k2,2"}, "c x\na x\nb y\n", "c x\nb y\n"},
        {{"-u", "-n"}, "1.0\n01\n1\n", "1.0\n"},
        // the check sees what the sort makes: bytes decide between ties
        {{"-c", "-n"}, "1 b\n1 a\n", ""},
    };
    for (const Row &r : rows) {
        Result got = collate(r.args, r.in);
        EXPECT_EQ(got.out, r.out) << testing::PrintToString(r.args);
        EXPECT_EQ(got.code, r.args[0] == "-c" ? 1 : 0) << testing::PrintToString(r.args);
    }
}

// -t takes one character of any length, or one byte that is no character,
// and finds it byte for byte; the letters after it go on being options.
TEST(Separator, AnyCharacterOrByte) {
    const std::string emoji = "\xf0\x9f\x98\x80";
    const std::string rat = "\xf0\x9f\x90\x80";
    struct Row {
        std::vector<std::string> args;
        std::string in, out;
    };
    const Row rows[] = {
        {{"-t", emoji, "-k2"},
         "x" + emoji + "b\ny" + emoji + "a\n",
         "y" + emoji + "a\nx" + emoji + "b\n"},
        {{"-t" + emoji + "r", "-k2,2"},
         "x" + emoji + "a\ny" + emoji + "b\n",
         "y" + emoji + "b\nx" + emoji + "a\n"},
        // a character whose second 16-bit half is the first of its kind
        // (U+1F400, halves D83D DC00), whole, also with letters after it
        {{"-t", rat, "-k2"}, "x" + rat + "b\ny" + rat + "a\n", "y" + rat + "a\nx" + rat + "b\n"},
        {{"-t" + rat + "r", "-k2,2"},
         "x" + rat + "a\ny" + rat + "b\n",
         "y" + rat + "b\nx" + rat + "a\n"},
        {{"-t", "\xff", "-k2"},
         "x\xff"
         "b\ny\xff"
         "a\n",
         "y\xff"
         "a\nx\xff"
         "b\n"},
        {{"-t\xffu", "-k2"},
         "x\xff"
         "a\ny\xff"
         "a\n",
         "x\xff"
         "a\n"},
        // a byte that begins a character elsewhere is still found alone
        {{"-t", "\xe9", "-k2,2"},
         "x\xe9"
         "b\xe9"
         "a\ny\xe9"
         "a\xe9"
         "b\n",
         "y\xe9"
         "a\xe9"
         "b\nx\xe9"
         "b\xe9"
         "a\n"},
        // the character, not a byte of it
        {{"-t", "\xc3\xa9", "-k2"},
         "x\xc3\xa9"
         "b\ny\xc3\xa9"
         "a\nz\xa9"
         "0\n",
         "z\xa9"
         "0\ny\xc3\xa9"
         "a\nx\xc3\xa9"
         "b\n"},
    };
    for (const Row &r : rows) {
        Result got = collate(r.args, r.in);
        EXPECT_EQ(got.code, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, r.out) << testing::PrintToString(r.args);
    }
}

class SeparatorAgrees : public testing::TestWithParam<std::string> {};

// Against GNU sort: it takes the bytes 0xFF and 0xE9 as they are; a four-byte
// separator it refuses, so it sorts the same lines with the byte 0xF0 in its
// place, which orders as the character does among ASCII words.
TEST_P(SeparatorAgrees, WithGnuSort) {
    const std::string &sep = GetParam();
    {
        for (const std::string *t : {&text(COLONS).small, &text(COLONS).big}) {
            std::string ours_in, theirs_in;
            for (char c : *t) {
                ours_in += c == ':' ? sep : std::string(1, c);
                theirs_in += c == ':' ? sep.substr(0, 1) : std::string(1, c);
            }
            for (std::vector<std::string> keys :
                 {std::vector<std::string>{"-k2,2"}, {"-k2n", "-k1,1r"}, {"-u", "-k3,3f"}}) {
                Scratch s;
                std::vector<std::string> args = keys;
                args.insert(args.begin(), {"-T", s.path(), "-t", sep});
                Result ours = collate(args, ours_in);
                keys.insert(keys.begin(), {"-t", sep.substr(0, 1)});
                Result theirs = gnusort(keys, theirs_in);
                ASSERT_EQ(theirs.code, 0) << theirs.err;
                std::string want;
                for (char c : theirs.out) want += c == sep[0] ? sep : std::string(1, c);
                EXPECT_EQ(ours.code, 0) << ours.err;
                EXPECT_TRUE(ours.out == want) << testing::PrintToString(args) << t->size();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Separator, SeparatorAgrees,
                         testing::Values("\xff", "\xe9", "\xf0\x9f\x98\x80"),
                         [](const testing::TestParamInfo<std::string> &i) {
                             return i.param == "\xff"   ? "ByteFF"
                                    : i.param == "\xe9" ? "ByteE9"
                                                        : "FourBytes";
                         });

} // namespace
