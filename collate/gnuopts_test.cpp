// The options that scripts written for GNU sort pass: the buffer size, the
// names of the inputs from a file, the random order and its source, and
// long options that need a value; held to GNU sort in the C locale where
// the two must agree, and the random order by what it promises.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using vytest::bin;
using vytest::Result;

// The files the command lines name: inputs, among them names of every kind
// of byte, and lists of names ended by NULs.
void inputs(const vytest::Scratch &s) {
    using namespace std::string_literals;
    s.file("x", "b\na\n");
    s.file("y", "d\nc\na\n");
    s.file("sp ace", "e\n");
    s.file("new\nline", "f\n");
    s.file("\xff\xfe", "g\n");
    s.file("\xc3\xa9", "h\n");
    s.file("l1", "x\0y\0"s);
    s.file("l2", "x\0y"s);
    s.file("weird", "sp ace\0new\nline\0\xff\xfe\0\xc3\xa9\0x\0"s);
    s.file("l3", "x\0\0y\0"s);
    s.file("l4", "");
    s.file("l5", "\0"s);
    s.file("l6", "x\0-\0"s);
    s.file("lost", "x\0nowhere\0"s);
    s.file("sorted", "a\nb\n");
    s.file("sorted0", "sorted"s);
    s.file("unsorted0", "x\0"s);
    s.file("seed", std::string(64, 's'));
}

Result runin(const vytest::Scratch &s, std::vector<std::string> argv, const std::string &in) {
    vytest::Run r;
    r.argv = std::move(argv);
    r.in = in;
    r.cwd = s.path();
    r.env = {"LC_ALL=C"};
    return vytest::run(r);
}

struct Case {
    std::vector<std::string> args;
    std::string in = "b\na\nc\n";
};

TEST(GnuOptions, AgreeWithGnuSort) {
    using namespace std::string_literals;
    const Case cases[] = {
        // sizes: kibibytes, or one unit; leading blanks and a plus sign
        {{"-S", "1G"}},
        {{"-S1M", "-r"}},
        {{"--buffer-size=50%"}},
        {{"--buffer-size", "10K"}},
        {{"-nS", "1b"}},
        {{"-S", "0"}},
        {{"-S", " +7"}},
        {{"-S", "1t"}},
        {{"-S", "16383P"}},
        {{"-S", "0Y"}},
        {{"-S", "18014398509481983"}},
        {{"-S", "1B"}},
        {{"-S", "1KB"}},
        {{"-S", "1p"}},
        {{"-S", "abc"}},
        {{"-S", ""}},
        {{"-S", "-1"}},
        {{"-S", "+ 1"}},
        {{"-S", "1k1"}},
        {{"-S", "1.5"}},
        {{"-S", "1 "}},
        {{"-S", "1Z"}},
        {{"-S", "16384P"}},
        {{"-S", "18014398509481984"}},
        {{"-S", "99999999999999999999"}},
        {{"-S", "99999999999999999999b"}},
        {{"-S", "99999999999999999999%"}},
        {{"--buffer-size="}},
        {{"--buffer-size"}},
        // names from a file, with a NUL after each (the last may lack it);
        // names of any bytes; the last list given counts
        {{"--files0-from=l1"}},
        {{"--files0-from", "l2"}},
        {{"--files0-from=-"}, "y\0x\0"s},
        {{"--files0-from=weird"}},
        {{"-u", "--files0-from=weird", "-r"}},
        {{"--files0-from=l3", "--files0-from=l1"}},
        {{"-c", "--files0-from=sorted0"}},
        {{"-C", "--files0-from=unsorted0"}},
        {{"-c", "--files0-from=l1"}},
        {{"--files0-from=l3"}},
        {{"--files0-from=l4"}},
        {{"--files0-from=l5"}},
        {{"--files0-from=l6"}},
        {{"--files0-from=-"}, "x\0-\0"s},
        {{"--files0-from=l1", "x"}},
        {{"--files0-from=l1", "-"}},
        {{"--files0-from=missing"}},
        {{"--files0-from=lost"}},
        {{"--files0-from=."}},
        {{"--files0-from="}},
        {{"--files0-from"}},
        // the random order where it leaves no choice: equal keys come
        // together, ordered as a whole (reversed with the global r)
        {{"-R"}, "a\na\na\n"},
        {{"--random-sort", "-u"}, "a\na\n"},
        {{"-R", "--random-source=seed", "-s"}, "a\na\n"},
        {{"-k2,2R"}, "x 1\na 1\nm 1\n"},
        {{"-Rf"}, "a\nA\na\n"},
        {{"-Rfr"}, "a\nA\na\n"},
        {{"-k1,1Rd"}, "a-b\nab\na.b\n"},
        {{"-k1,1Ri"}, "a\1b\nab\n"},
        {{"-RV"}, "v1\nv1\n"},
        {{"-Rb"}, " a\n a\n"},
        {{"-R", "-c"}, "a\n"},
        {{"-Rn"}},
        {{"-Rg"}},
        {{"-RM"}},
        {{"-Rh"}},
        {{"-k1,1nR"}},
        {{"-R", "--random-source=/dev/null"}},
        {{"--random-source=/dev/null"}},
        {{"--random-source=missing"}},
        {{"-R", "--random-source=missing"}},
        // long options that need a value
        {{"--output"}},
        {{"--key"}},
        {{"--field-separator"}},
        {{"--temporary-directory"}},
        {{"--parallel"}},
        {{"--random-source"}},
        {{"-r", "--output"}},
    };
    vytest::Scratch s;
    inputs(s);
    for (const Case &c : cases) {
        std::vector<std::string> ours{bin("collate")}, theirs{"/usr/bin/sort"};
        ours.insert(ours.end(), c.args.begin(), c.args.end());
        theirs.insert(theirs.end(), c.args.begin(), c.args.end());
        Result a = runin(s, ours, c.in), b = runin(s, theirs, c.in);
        std::string what = testing::PrintToString(c.args);
        EXPECT_TRUE(a.out == b.out) << what << "\n" << a.out << "--- GNU sort:\n" << b.out;
        EXPECT_EQ(a.code, b.code) << what << "\n" << a.err << "--- GNU sort:\n" << b.err;
        // Refusals say why; where GNU sort is silent, so is collate.
        EXPECT_EQ(a.err.empty(), b.err.empty()) << what << "\n" << a.err;
    }
}

// Lines of n keys (field 2), each key on several lines, in the order of a
// seeded shuffle.
std::string keyedlines(int lines, int keys) {
    std::mt19937 rng(5);
    std::string text;
    for (int i = 0; i < lines; i++)
        text += "l" + std::to_string(i) + " k" + std::to_string(rng() % keys) + "\n";
    return text;
}

std::string keyof(const std::string &line) {
    return line.substr(line.find(' ') + 1);
}

// The keys in the order their blocks come; fails when a key's lines are
// not all together.
std::vector<std::string> blocks(const std::vector<std::string> &lines,
                                std::string (*key)(const std::string &) = keyof) {
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const std::string &l : lines) {
        std::string k = key(l);
        if (!order.empty() && order.back() == k) continue;
        EXPECT_TRUE(seen.insert(k).second) << "the lines of " << k << " are not together";
        order.push_back(k);
    }
    return order;
}

// R: every line once, equal keys together, the order of the keys the same
// from the same seed (on any number of threads, through the runs alike)
// and another from another source or from the system's; reversed under r.
TEST(GnuOptions, RandomOrder) {
    vytest::Scratch s;
    // The seed is the first 16 bytes: "one" and "same" give the same.
    std::string one = s.file("one", std::string(16, '\x01') + "more bytes past the seed");
    std::string same = s.file("same", std::string(16, '\x01'));
    std::string other = s.file("other", std::string(15, '\x01') + "\x02");
    for (int n : {3000, 150000}) {
        std::string in = keyedlines(n, 300);
        std::vector<std::string> sorted = vytest::splitlines(in);
        std::sort(sorted.begin(), sorted.end());
        // The lines collate writes; within a key the whole line decides, as
        // for any order, in reverse under the global r.
        auto shuffled = [&](std::vector<std::string> args, bool down = false) {
            std::vector<std::string> argv{bin("collate")};
            argv.insert(argv.end(), args.begin(), args.end());
            Result r = vytest::run(argv, in);
            std::string what = testing::PrintToString(args) + " " + std::to_string(n);
            EXPECT_EQ(r.code, 0) << what << r.err;
            EXPECT_EQ(r.err, "") << what;
            std::vector<std::string> lines = vytest::splitlines(r.out);
            std::vector<std::string> all = lines;
            std::sort(all.begin(), all.end());
            EXPECT_TRUE(all == sorted) << "not the same lines: " << what;
            for (size_t i = 1; i < lines.size(); i++) {
                if (keyof(lines[i]) == keyof(lines[i - 1])) {
                    EXPECT_EQ(lines[i - 1] < lines[i], !down) << what << ": " << lines[i];
                }
            }
            return lines;
        };
        std::vector<std::string> first = shuffled({"-k2,2R", "--random-source=" + one});
        std::vector<std::string> keys = blocks(first);
        EXPECT_EQ(keys.size(), 300u);
        // 300 keys in one order by chance: about 1 in 10^614.
        EXPECT_FALSE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_TRUE(shuffled({"-k2,2R", "--random-source", same, "--parallel=1"}) == first) << n;
        EXPECT_TRUE(shuffled({"--parallel=3", "-k2,2R", "--random-source=" + same}) == first) << n;
        std::vector<std::string> back = blocks(shuffled({"-k2,2Rr", "--random-source=" + one}));
        std::reverse(back.begin(), back.end());
        EXPECT_TRUE(back == keys) << "Rr is R reversed, " << n;
        EXPECT_TRUE(blocks(shuffled({"-r", "-k2,2R", "--random-source=" + one}, true)) == keys)
            << "-r reverses only the ties of a key with modifiers of its own, " << n;
        EXPECT_FALSE(blocks(shuffled({"-k2,2R", "--random-source=" + other})) == keys) << n;
        EXPECT_FALSE(blocks(shuffled({"-k2,2R"})) == keys) << n;
    }
}

// Under f the text is hashed as folded: keys that differ in case alone are
// one key.
TEST(GnuOptions, RandomOrderOfFoldedKeys) {
    std::string in;
    for (int i = 0; i < 200; i++) {
        std::string k = "k" + std::to_string(i % 40);
        in += (i % 2 ? k : "K" + k.substr(1)) + " " + std::to_string(i) + "\n";
    }
    Result r = vytest::run({bin("collate"), "-k1,1Rf"}, in);
    ASSERT_EQ(r.code, 0) << r.err;
    auto folded = [](const std::string &l) { return l.substr(1, l.find(' ') - 1); };
    EXPECT_EQ(blocks(vytest::splitlines(r.out), folded).size(), 40u);
}

} // namespace
