// The command line, as a user meets it: the -v listing shows the fields the
// options made; errors show their message and exit status.
#include "collate/collate.h"
#include "testing/optrows.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vytest::bin;
using vytest::run;

const std::string listed = "=========\n"; // -v prints it once the input is read

// The -v listing of a table that maps every byte to itself, as R's does
// where no modifier chooses characters.
std::string identitymap() {
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (int row = 0; row < 16; row++) {
        t += '\t';
        for (int col = 0; col < 16; col++) {
            t += std::string(" ") + hex[row] + hex[col];
        }
        t += '\n';
    }
    return t;
}

struct OptCase {
    std::vector<std::string> args;
    std::string err;
    int code;
};

TEST(Options, Table) {
    const OptCase cases[] = {
        // positions in the -k form count from 1; an end without characters
        // means the end of that field
        {{"-v", "-k2"}, "sort +1.* -*.*\n" + listed, 0},
        {{"-v", "-k2,3"}, "sort +1.* -3.*\n" + listed, 0},
        {{"-v", "-k2,3.0"}, "sort +1.* -3.0\n" + listed, 0},
        {{"-v", "-k2.3,4.5"}, "sort +1.2 -3.5\n" + listed, 0},
        {{"-v", "-k,3"}, "sort +*.* -3.*\n" + listed, 0},
        {{"-v", "-k2,"}, "sort +1.* -*.*\n" + listed, 0},
        {{"-v", "-r", "-k2,3n"}, "sort -r +1.* -3.*n\n" + listed, 0},
        {{"-v", "-k1", "-k1"}, "sort +0.* -*.* +0.* -*.*\n" + listed, 0},
        // the old form counts what is passed over, from 0
        {{"-v", "+1", "-2"}, "sort +1.* -2.*\n" + listed, 0},
        {{"-v", "-2"}, "sort +*.* -2.*\n" + listed, 0},
        {{"-v", "+1", "+2"}, "sort +1.* -*.* +2.* -*.*\n" + listed, 0},
        {{"-v", "+0", "-0"}, "sort +0.* -0.*\n" + listed, 0},
        {{"-v", "+1.2b", "-3.4"}, "sort +1.2b -3.4\n" + listed, 0},
        {{"-v", "+1", "-k3", "-4"}, "sort +1.* -*.* +2.* -*.* +*.* -4.*\n" + listed, 0},
        {{"-k0"}, "sort: field offset must be positive\n", 2},
        {{"-k1,0"}, "sort: field offset must be positive\n", 2},
        {{"-k1.0"}, "sort: character offset must be positive\n", 2},
        // blank bits
        {{"-v", "-k2b,3"}, "sort +1.*b -3.*\n" + listed, 0},
        {{"-v", "-k2,3b"}, "sort +1.* -3.*b\n" + listed, 0},
        {{"-v", "-b", "-k2"}, "sort -b +1.*b -*.*b\n" + listed, 0},
        // a global letter after -k warns, and a field of no flags of its own takes it
        {{"-v", "-k1", "-n"}, "sort: global field set after -k\nsort -n +0.* -*.*n\n" + listed, 0},
        {{"-v", "-n", "-k2r"}, "sort -n +1.* -*.*r\n" + listed, 0},
        // combinations
        {{"-nM"}, "sort: illegal combination of flags: c0\n", 2},
        {{"-k1bn", "-k2bdM"}, "sort: illegal combination of flags: 46\n", 2},
        {{"-v", "-gnr"}, "sort -g -n -r\n" + listed, 0},
        // option letters and values
        {{"-v", "-cu"}, "sort -c -u\n", 0},
        {{"-v", "-m"}, "sort\n" + listed, 0},
        {{"-v", "-t:u"}, "sort -u\n" + listed, 0},
        {{"-v", "-t", ":", "-u"}, "sort -u\n" + listed, 0},
        {{"-v", "-t"}, "sort\n" + listed, 0},
        {{"-v", "-o"}, "sort\n" + listed, 0},
        {{"-v", "-T"}, "sort\n" + listed, 0},
        {{"-v", "-k"}, "sort\n" + listed, 0},
        {{"-t", "\n"}, "aw come on, bix\n", 2},
        {{"-t\n"}, "aw come on, bix\n", 2},
        {{"-x"}, "sort: unknown option: -x\n", 2},
        {{"-ry"}, "sort: unknown option: -y\n", 2},
        {{"-\xc3\xa9"}, "sort: unknown option: -\xc3\xa9\n", 2},
        {{"-~"}, "sort: unknown option: -~\n", 2},
        {{"+x"}, "sort: unknown option: +x\n", 2},
        {{"-k1x"}, "sort: unknown option: field.x\n", 2},
        {{"-k1,2.3q"}, "sort: unknown option: field.q\n", 2},
        // "--" and "-" end the options; what follows are input names
        {{"--", "-r"}, "sort: open -r: No such file or directory\n", 2},
        {{"-", "-r"}, "sort: open -r: No such file or directory\n", 2},
        {{"-c", "--", "a", "b"}, "sort: -c can have at most one input file\n", 2},
        {{"-c", "-", "-r"}, "sort: -c can have at most one input file\n", 2},
        {{"-c", "a", "b"}, "sort: -c can have at most one input file\n", 2},
        {{"-c", "-"}, "", 0},
        {{"-c"}, "", 0},
        // long names, with their values joined by = or as the next argument
        // (the names of mapped and month fields, whose tables -v lists, are
        // tried by what they do, in the table of exits)
        {{"-v", "--ignore-leading-blanks", "--numeric-sort", "--general-numeric-sort", "--reverse"},
         "sort -b -g -n -r\n" + listed,
         0},
        {{"-v", "--unique", "--check"}, "sort -c -u\n", 0},
        {{"-v", "--merge"}, "sort\n" + listed, 0},
        {{"-v", "--key=2,3n"}, "sort +1.* -3.*n\n" + listed, 0},
        {{"-v", "--key", "2.3b"}, "sort +1.2b -*.*\n" + listed, 0},
        {{"-v", "--key", "1", "--reverse"},
         "sort: global field set after -k\nsort -r +0.* -*.*r\n" + listed,
         0},
        {{"-v", "--output=o"}, "sort -o o\n" + listed, 0},
        {{"-v", "--output", "o", "--unique"}, "sort -u -o o\n" + listed, 0},
        {{"-v", "--output"}, "sort: option '--output' requires an argument\n", 2},
        {{"-v", "--key"}, "sort: option '--key' requires an argument\n", 2},
        {{"--field-separator"}, "sort: option '--field-separator' requires an argument\n", 2},
        {{"-v", "--temporary-directory=/t"}, "sort\n" + listed, 0},
        {{"-v", "--field-separator=:"}, "sort\n" + listed, 0},
        {{"--field-separator=\n"}, "aw come on, bix\n", 2},
        {{"--field-separator", "\n"}, "aw come on, bix\n", 2},
        {{"--key=0"}, "sort: field offset must be positive\n", 2},
        {{"--oops"}, "sort: unknown option: --oops\n", 2},
        {{"--reverse=yes"}, "sort: unknown option: --reverse=yes\n", 2},
        {{"--rev"}, "sort: unknown option: --rev\n", 2},
        {{"--Reverse"}, "sort: unknown option: --Reverse\n", 2},
        {{"---reverse"}, "sort: unknown option: ---reverse\n", 2},
        {{"--", "--reverse"}, "sort: open --reverse: No such file or directory\n", 2},
        {{"--check", "a", "b"}, "sort: -c can have at most one input file\n", 2},
        // stable, NUL-ended, human and version order: h and V listed after
        // the classic letters, -s and -z after -u
        {{"-v", "-s"}, "sort -s\n" + listed, 0},
        {{"-v", "-z"}, "sort -z\n" + listed, 0},
        {{"-v", "-Vr"}, "sort -r -V\n" + listed, 0},
        {{"-v", "-h", "-k2V"}, "sort -h +1.* -*.*V\n" + listed, 0},
        {{"-v", "-k2,2h"}, "sort +1.* -2.*h\n" + listed, 0},
        {{"-v", "+1bh", "-2"}, "sort +1.*b -2.*h\n" + listed, 0},
        {{"-v", "-k1", "-h"}, "sort: global field set after -k\nsort -h +0.* -*.*h\n" + listed, 0},
        {{"-v", "-usz", "-o", "o"}, "sort -u -s -z -o o\n" + listed, 0},
        {{"-v", "--stable", "--zero-terminated", "--human-numeric-sort"},
         "sort -h -s -z\n" + listed,
         0},
        {{"-v", "--version-sort"}, "sort -V\n" + listed, 0},
        {{"-v", "-C"}, "sort -c\n", 0},
        {{"-v", "--check=silent", "-u"}, "sort -c -u\n", 0},
        {{"-hM"}, "sort: illegal combination of flags: 440\n", 2},
        {{"-gh"}, "sort: illegal combination of flags: 410\n", 2},
        {{"-hw"}, "sort: illegal combination of flags: 600\n", 2},
        {{"-k1hV"}, "sort: illegal combination of flags: c00\n", 2},
        {{"-k1Vf"}, "sort: illegal combination of flags: 808\n", 2},
        {{"-k1bVn"}, "sort: illegal combination of flags: 882\n", 2},
        {{"-k1hq"}, "sort: unknown option: field.q\n", 2},
        {{"--stable=yes"}, "sort: unknown option: --stable=yes\n", 2},
        {{"--zero"}, "sort: unknown option: --zero\n", 2},
        // threads: a count of 1 or more, as many as asked up to 64
        {{"-v", "--parallel=3"}, "sort\n" + listed, 0},
        {{"-v", "--parallel", "2", "-u"}, "sort -u\n" + listed, 0},
        {{"-v", "--parallel=99999999999999999999"}, "sort\n" + listed, 0},
        {{"-v", "--parallel"}, "sort: option '--parallel' requires an argument\n", 2},
        {{"--parallel=0"}, "sort: --parallel needs a number of threads, 1 or more: 0\n", 2},
        {{"--parallel=-2"}, "sort: --parallel needs a number of threads, 1 or more: -2\n", 2},
        {{"--parallel=3x"}, "sort: --parallel needs a number of threads, 1 or more: 3x\n", 2},
        {{"--parallel="}, "sort: --parallel needs a number of threads, 1 or more: \n", 2},
        // R: with the modifiers that choose characters, and V giving way to
        // it; not with the numeric and month orders
        {{"-v", "-R", "-k2,2Rr"},
         identitymap() + identitymap() + "sort -R +1.* -2.*rR\n" + listed,
         0},
        {{"-v", "--random-sort", "-k1RV"},
         identitymap() + identitymap() + "sort -R +0.* -*.*VR\n" + listed,
         0},
        {{"-k1Rbdiw"}, "", 0},
        {{"-Rn"}, "sort: illegal combination of flags: 1080\n", 2},
        {{"-k1Rg"}, "sort: illegal combination of flags: 1010\n", 2},
        {{"-RM"}, "sort: illegal combination of flags: 1040\n", 2},
        {{"-Rh"}, "sort: illegal combination of flags: 1400\n", 2},
        {{"-k1bR.2"}, "sort: unknown option: field..\n", 2},
        // letters that take a value and have none change nothing; long
        // names refuse to go without one
        {{"-v", "-S"}, "sort\n" + listed, 0},
        {{"-v", "-rS"}, "sort -r\n" + listed, 0},
        {{"-v", "-S", "1M", "-u"}, "sort -u\n" + listed, 0},
        {{"--buffer-size"}, "sort: option '--buffer-size' requires an argument\n", 2},
        {{"--buffer-size=1x"}, "sort: invalid suffix in --buffer-size argument '1x'\n", 2},
        {{"-uS1Y"}, "sort: -S argument '1Y' too large\n", 2},
        {{"-S", "-1"}, "sort: invalid -S argument '-1'\n", 2},
        {{"--temporary-directory"},
         "sort: option '--temporary-directory' requires an argument\n",
         2},
        {{"--files0-from"}, "sort: option '--files0-from' requires an argument\n", 2},
        {{"--random-source"}, "sort: option '--random-source' requires an argument\n", 2},
        {{"--check=quiet"}, "", 0},
        // the seed's source is read for R alone
        {{"--random-source=nowhere"}, "", 0},
        {{"-R", "--random-source=/dev/null"}, "sort: read /dev/null: end of file\n", 2},
        {{"-k1R", "--random-source=nowhere"}, "sort: open nowhere: No such file or directory\n", 2},
        {{"-R", "--random-source=."}, "sort: read .: Is a directory\n", 2},
    };
    for (const OptCase &c : cases) {
        vytest::Scratch s;
        vytest::Run r;
        r.argv = {bin("collate")};
        r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
        r.cwd = s.path();
        vytest::Result res = vytest::run(r);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(res.err, c.err) << what;
        EXPECT_EQ(res.code, c.code) << what;
        EXPECT_EQ(res.out, "") << what;
    }
}

TEST(Options, NineteenKeyFieldsAndNoMore) {
    std::vector<std::string> argv{bin("collate")};
    for (int i = 0; i < 19; i++) argv.push_back("-k1");
    vytest::Result ok = run(argv, "b\na\n");
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(ok.out, "a\nb\n");
    argv.push_back("-k1");
    vytest::Result no = run(argv, "b\na\n");
    EXPECT_EQ(no.err, "sort: too many fields specified\n");
    EXPECT_EQ(no.code, 2);
    EXPECT_EQ(no.out, "");
}

// Mapped and month fields print their translation tables, sixteen rows of
// sixteen, before the listing.
TEST(Options, MapListings) {
    vytest::Result r = run({bin("collate"), "-v", "-fr", "-k2M"});
    ASSERT_EQ(r.code, 0);
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < r.err.size()) {
        size_t nl = r.err.find('\n', at);
        rows.push_back(r.err.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(rows.size(), 16u * 2 + 2);
    for (int i = 0; i < 32; i++) EXPECT_EQ(rows[i].size(), 1u + 16 * 3) << rows[i];
    // -fr: 'a' (row 6, column 1) folds to 'A' and is complemented: 0xbe.
    EXPECT_EQ(rows[6], "\t 9f be bd bc bb ba b9 b8 b7 b6 b5 b4 b3 b2 b1 b0");
    // the month table: lower case to upper, blanks dropped, the rest 1, up
    // to the edges of both ranges of letters
    const struct {
        int row;
        const char *text;
    } month[] = {
        {0, "\t 01 01 01 01 01 01 01 01 01 00 01 01 01 01 01 01"},
        {2, "\t 00 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"},
        {4, "\t 01 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f"},
        {5, "\t 50 51 52 53 54 55 56 57 58 59 5a 01 01 01 01 01"},
        {6, "\t 01 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f"},
        {7, "\t 50 51 52 53 54 55 56 57 58 59 5a 01 01 01 01 01"},
        {15, "\t 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"},
    };
    for (const auto &m : month) EXPECT_EQ(rows[16 + m.row], m.text) << m.row;
    EXPECT_EQ(rows[32], "sort -f -r +1.* -*.*M");
    EXPECT_EQ(rows[33], "=========");
}

// Every option of the two tables is told by --help and by the manual page,
// and every modifier has an entry of its own among the page's modifiers.
TEST(Options, EveryRowToldByHelpAndPage) {
    vytest::Result help = run({bin("collate"), "--help"});
    ASSERT_EQ(help.code, 0);
    std::string page = vytest::manpage("collate");
    std::set<std::string> seen;
    vytest::expecttold(collate::modifiers, help.out, page, &seen);
    vytest::expecttold(collate::options, help.out, page, &seen);
    size_t from = page.find("\n.SH MODIFIERS\n");
    ASSERT_NE(from, std::string::npos);
    std::string section = page.substr(from, page.find("\n.SH ", from + 1) - from);
    for (const collate::Modifier &m : collate::modifiers)
        EXPECT_NE(section.find(std::string("\n.TP\n.B ") + m.letter + "\n"), std::string::npos)
            << m.letter;
}

TEST(Options, OutputNameInListing) {
    vytest::Scratch s;
    vytest::Run r;
    r.argv = {bin("collate"), "-v", "-u", "-ofile"};
    r.cwd = s.path();
    r.in = "x\n";
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.err, "sort -u -o file\nx\n 78 00\n" + listed);
    EXPECT_EQ(vytest::readfile(s.at("file")), "x\n");
}

} // namespace
