// collate in the pipelines people already write, through the binary: -s
// and input order, NUL-ended lines, human and version order, the check's
// reports, --help and --version. GNU sort as an oracle for them is in
// main_test.cpp.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using vytest::bin;
using vytest::joinlines;
using vytest::Result;
using vytest::Scratch;
using vytest::splitlines;

struct Case {
    std::vector<std::string> args;
    std::string in, out, err;
    int code;
};

Result collate(std::vector<std::string> args, const std::string &in = "") {
    args.insert(args.begin(), bin("collate"));
    return vytest::run(args, in);
}

void table(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Result r = collate(c.args, c.in);
        std::string what = testing::PrintToString(c.args) + " " + testing::PrintToString(c.in);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.code, c.code) << what;
    }
}

TEST(Stable, Table) {
    table({
        // equal keys keep their input order, the whole line left out
        {{"-s", "-k2,2"}, "b 1\na 2\nc 1\na 1\n", "b 1\nc 1\na 1\na 2\n", "", 0},
        {{"--stable", "-k2,2"}, "c 1\nb 1\na 1\n", "c 1\nb 1\na 1\n", "", 0},
        // -r reverses the keys, not the input order among equals
        {{"-s", "-r", "-k2,2"}, "b 1\na 2\nc 1\na 1\n", "a 2\nb 1\nc 1\na 1\n", "", 0},
        {{"-s", "-k2,2r"}, "b 1\na 2\nc 1\n", "a 2\nb 1\nc 1\n", "", 0},
        // -u keeps the first line read of each key
        {{"-s", "-u", "-k2,2"}, "b 1\na 2\nc 1\na 1\n", "b 1\na 2\n", "", 0},
        {{"-u", "-s"}, "a\na\nb\n", "a\nb\n", "", 0},
        // modifiers that make different lines equal
        {{"-s", "-f"}, "b\nB\na\nA\n", "a\nA\nb\nB\n", "", 0},
        {{"-s", "-f"}, "B\nb\nA\na\n", "A\na\nB\nb\n", "", 0},
        {{"-s", "-n"}, "1.0\n1\n01\n0\n", "0\n1.0\n1\n01\n", "", 0},
        {{"-s", "-u", "-n"}, "1.0\n1\n01\n", "1.0\n", "", 0},
        {{"-s", "-M"}, "JAN x\njan\nJanuary\n", "JAN x\njan\nJanuary\n", "", 0},
        // plain whole lines: equal keys are equal lines
        {{"-s"}, "b\na\nb\n", "a\nb\nb\n", "", 0},
        {{"-s", "-r"}, "b\na\nc\n", "c\nb\na\n", "", 0},
        // the check: equal keys are in order, and with -u out of order
        {{"-c", "-s", "-k1,1"}, "a 2\na 1\n", "", "", 0},
        {{"-c", "-k1,1"}, "a 2\na 1\n", "", "", 1},
        {{"-c", "-s", "-u", "-k1,1"}, "a 2\na 1\n", "", "", 1},
    });
}

// 1000001 lines "kKKK N" with 300 keys and every line's number N, and now
// and then a line longer than a stream's buffer: runs 0 to 10, 0 to 9
// merged into 11, then 10 and 11 into the output, the sequence numbers
// going through both. The order is a stable sort's exactly.
TEST(Stable, ExactAcrossRunsAndMerges) {
    std::mt19937 rng(31);
    std::vector<std::string> in;
    std::string text;
    for (int i = 0; i < 1000001; i++) {
        char key[8];
        snprintf(key, sizeof key, "k%03u", (unsigned)(rng() % 300));
        std::string l = std::string(key).append(" ").append(std::to_string(i));
        if (i % 100000 == 7) l.append(" ").append(9000, 'x');
        in.push_back(l);
        text += l + "\n";
    }
    auto key = [](const std::string &l) { return l.substr(0, 4); };
    auto bykey = [&](const std::string &a, const std::string &b) { return key(a) < key(b); };
    for (bool reverse : {false, true}) {
        std::vector<std::string> want = in;
        if (reverse)
            std::stable_sort(
                want.begin(), want.end(),
                [&](const std::string &a, const std::string &b) { return bykey(b, a); });
        else
            std::stable_sort(want.begin(), want.end(), bykey);
        Scratch s;
        std::vector<std::string> args{"-T", s.path(), "-s", "-k1,1"};
        if (reverse) args.push_back("-r");
        Result r = collate(args, text);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.out == joinlines(want)) << (reverse ? "reversed" : "");
        EXPECT_TRUE(std::filesystem::is_empty(s.path()));

        if (reverse) continue;
        std::vector<std::string> first;
        for (const std::string &l : want)
            if (first.empty() || key(first.back()) != key(l)) first.push_back(l);
        r = collate({"-T", s.path(), "-s", "-u", "-k1,1"}, text);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(splitlines(r.out), first);
    }
}

TEST(ZeroTerminated, Table) {
    table({
        {{"-z"}, "b\0a\0"s, "a\0b\0"s, "", 0},
        {{"--zero-terminated"}, "b\0a\0"s, "a\0b\0"s, "", 0},
        {{"-z"}, "b\0a"s, "a\0b\0"s, "sort: newline added\n", 0},
        {{"-z"}, "", "", "", 0},
        {{"-z"}, "\0\0"s, "\0\0"s, "", 0},
        // newlines are bytes of the line
        {{"-z"}, "b\nx\0a\ny\0a\n\0"s, "a\n\0a\ny\0b\nx\0"s, "", 0},
        {{"-z", "-r"}, "a\1\0a\0b\0"s, "b\0a\1\0a\0"s, "", 0},
        {{"-z", "-u"}, "a\0b\0a\0"s, "a\0b\0"s, "", 0},
        // and blanks, between fields, before numbers and for b
        {{"-z", "-k2,2"}, "b\na 2\0a\nb 1\0"s, "b\na 2\0a\nb 1\0"s, "", 0},
        {{"-z", "-n"}, "\n5\0 3\0"s, " 3\0\n5\0"s, "", 0},
        {{"-z", "-k2b,2"}, "x \n\nb\0y a\0"s, "y a\0x \n\nb\0"s, "", 0},
        {{"-z", "-t:", "-k2,2"}, "1:b\n\0002:a\0"s, "2:a\0001:b\n\0"s, "", 0},
        {{"-z", "-c"}, "a\0b\0"s, "", "", 0},
        {{"-z", "-c"}, "b\0a\0"s, "", "", 1},
        // without -z a NUL is a byte of the line
        {{}, "b\0a\n"s, "b\0a\n"s, "", 0},
    });
}

TEST(Human, Table) {
    table({
        {{"-h"}, "2M\n1K\n3\n-1K\n-5\n0\n1G\n", "-1K\n-5\n0\n3\n1K\n2M\n1G\n", "", 0},
        {{"-h"},
         "1Y\n1Z\n1E\n1P\n1T\n1G\n1M\n1K\n1\n",
         "1\n1K\n1M\n1G\n1T\n1P\n1E\n1Z\n1Y\n",
         "",
         0},
        {{"--human-numeric-sort"},
         "1M\n999K\n2k\n1024\n1.5K\n",
         "1024\n1.5K\n2k\n999K\n1M\n",
         "",
         0},
        // negative numbers: the greater the unit, the earlier
        {{"-h"}, "-1K\n-2M\n-1\n-0.5K\n", "-2M\n-1K\n-0.5K\n-1\n", "", 0},
        // zero is zero whatever its unit; a unit after a blank is none
        {{"-h"}, "5\n0K\n-0M\n", "-0M\n0K\n5\n", "", 0},
        {{"-h"}, "2\n1 K\n", "1 K\n2\n", "", 0},
        // equal values: the bytes decide, unless -s or -u keeps them equal
        {{"-h"}, "4K\n4.0K\n", "4.0K\n4K\n", "", 0},
        {{"-h", "-r"}, "4.0K\n4K\n1\n", "4K\n4.0K\n1\n", "", 0},
        {{"-h", "-s"}, "4K\n4.0K\n4k\n", "4K\n4.0K\n4k\n", "", 0},
        {{"-h", "-s", "-u"}, "4k\n4.0K\n3G\n", "4k\n3G\n", "", 0},
        // as du prints them, and in a key field
        {{"-h"}, "12K\tb\n1.5M\ta\n900\tc\n", "900\tc\n12K\tb\n1.5M\ta\n", "", 0},
        {{"-k2,2h"}, "a 1M\nb 2K\nc 2K\n", "b 2K\nc 2K\na 1M\n", "", 0},
        {{"-t:", "-k2h"}, "a:1G\nb:3\n", "b:3\na:1G\n", "", 0},
        {{"-c", "-h"}, "1K\n1M\n", "", "", 0},
        {{"-c", "-h"}, "1M\n1K\n", "", "", 1},
        {{"-hn"}, "", "", "sort: illegal combination of flags: 480\n", 2},
    });
}

TEST(Version, Table) {
    // digit runs longer than any number: 400 nines, and 1 and 400 zeros
    std::string longruns = std::string("v").append(400, '9').append("\nv1").append(400, '0');
    longruns += '\n';
    table({
        {{"-V"}, "a10\na2\na1\n", "a1\na2\na10\n", "", 0},
        {{"-V"}, "1.2.10\n1.10\n1.2.9\n1.2\n", "1.2\n1.2.9\n1.2.10\n1.10\n", "", 0},
        // a tilde before everything, the end of the text included
        {{"--version-sort"},
         "v1.0.1\nv1.0-rc1\nv1.0\nv1.0~rc1\n",
         "v1.0~rc1\nv1.0\nv1.0-rc1\nv1.0.1\n",
         "",
         0},
        // file names: the suffix decides last
        {{"-V"},
         "foo-1.10.tar.gz\nfoo-1.2.tar.gz\nfoo.tar.gz\nfoo\n",
         "foo\nfoo.tar.gz\nfoo-1.2.tar.gz\nfoo-1.10.tar.gz\n",
         "",
         0},
        {{"-V"}, "a1.txt\na.txt\n", "a.txt\na1.txt\n", "", 0},
        // the empty text, ".", "..", hidden names, then the rest
        {{"-V"}, "a\n.b\n..\n.\n\n~\n", "\n.\n..\n.b\n~\na\n", "", 0},
        // letters before other bytes
        {{"-V"}, "a-b\naB\na.b\nab\n", "a.b\naB\nab\na-b\n", "", 0},
        // equal versions: the bytes decide, unless -s or -u keeps them equal
        {{"-V"}, "a1\na01\n", "a01\na1\n", "", 0},
        {{"-V", "-s"}, "a1\na01\na001\n", "a1\na01\na001\n", "", 0},
        {{"-V", "-s", "-u"}, "a01\nb\na1\n", "a01\nb\n", "", 0},
        {{"-V", "-r"}, "1.9\n1.10\n1.09\n", "1.10\n1.9\n1.09\n", "", 0},
        {{"-k2,2V"}, "x 1.10\ny 1.9\nz 1.9~rc\n", "z 1.9~rc\ny 1.9\nx 1.10\n", "", 0},
        {{"-t-", "-k2V"}, "p-2.1\nq-2.0.9\n", "q-2.0.9\np-2.1\n", "", 0},
        {{"-V"}, longruns, longruns, "", 0},
        {{"-c", "-V"}, "a2\na10\n", "", "", 0},
        {{"-Vg"}, "", "", "sort: illegal combination of flags: 810\n", 2},
    });
}

TEST(Check, Reports) {
    table({
        // as -c: nothing said
        {{"-C"}, "b\na\n", "", "", 1},
        {{"-C"}, "a\nb\n", "", "", 0},
        {{"--check=quiet"}, "b\na\n", "", "", 1},
        {{"--check=silent"}, "b\na\n", "", "", 1},
        // the first line out of order
        {{"--check"}, "a\nc\nb\na\n", "", "sort: disorder: b\n", 1},
        {{"--check=diagnose-first"}, "a\nc\nb\n", "", "sort: disorder: b\n", 1},
        {{"--check"}, "a\nb\n", "", "", 0},
        {{"--check", "-u"}, "a\nb\nb\n", "", "sort: disorder: b\n", 1},
        {{"--check", "-n"}, "10\n9\n", "", "sort: disorder: 9\n", 1},
        {{"--check", "-k1,1"}, "a 2\na 1\n", "", "sort: disorder: a 1\n", 1},
        {{"--check"}, "b\na", "", "sort: newline added\nsort: disorder: a\n", 1},
        {{"--check", "-z"}, "a\0c\0b\0"s, "", "sort: disorder: b\n", 1},
        // the last of the check options decides how it reports
        {{"--check", "-c"}, "b\na\n", "", "", 1},
        {{"-C", "--check"}, "b\na\n", "", "sort: disorder: a\n", 1},
        {{"--check", "--check=quiet"}, "b\na\n", "", "", 1},
        {{"--check=loud"}, "", "", "sort: unknown option: --check=loud\n", 2},
        {{"-C", "a", "b"}, "", "", "sort: -c can have at most one input file\n", 2},
    });
}

TEST(HelpAndVersion, OnStandardOutput) {
    Result r = collate({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("usage: collate [-bcCdfghiMmnrRsuVvwz]")) << r.out;
    // every option is there
    for (const char *o : {"-b",
                          "-c",
                          "-C",
                          "-d",
                          "-f",
                          "-g",
                          "-h",
                          "-i",
                          "-k",
                          "-M",
                          "-m",
                          "-n",
                          "-o",
                          "-r",
                          "-s",
                          "-t",
                          "-T",
                          "-u",
                          "-V",
                          "-v",
                          "-w",
                          "-z",
                          "--check=diagnose-first",
                          "--check=quiet",
                          "--check=silent",
                          "--human-numeric-sort",
                          "--version-sort",
                          "--stable",
                          "--zero-terminated",
                          "--key=",
                          "--output=",
                          "--help",
                          "--version"})
        EXPECT_NE(r.out.find(std::string(" ") + o), std::string::npos) << o;

    table({
        {{"--version"}, "", "collate 1.0\n", "", 0},
        // each ends the command line where it stands
        {{"-r", "--version", "/nonexistent"}, "", "collate 1.0\n", "", 0},
        {{"--version", "--oops"}, "", "collate 1.0\n", "", 0},
        {{"--oops", "--version"}, "", "", "sort: unknown option: --oops\n", 2},
        {{"--help=all"}, "", "", "sort: unknown option: --help=all\n", 2},
        {{"--vers"}, "", "", "sort: unknown option: --vers\n", 2},
    });

    r = vytest::run({"/bin/sh", "-c", bin("collate") + " --help > /dev/full"});
    EXPECT_EQ(r.err, "sort: write standard output: No space left on device\n");
    EXPECT_EQ(r.code, 2);
}

} // namespace
