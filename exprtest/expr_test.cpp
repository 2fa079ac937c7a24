// test and [ as a shell script meets them: words in, exit status out, nothing
// on standard output, one line on standard error for a syntax error.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using vytest::Result;
using Words = std::vector<std::string>;

enum { TRUE = 0, FALSE = 1, FAIL = 2 };

const std::string Noarg = "test: argument expected\n";
const std::string Noparen = "test: ) expected\n";
const std::string Nobracket = "test: ] missing\n";
std::string unknown(const std::string &op) {
    return "test: unknown operator " + op + "\n";
}
std::string integer(const std::string &word) {
    return "test: integer expected: " + word + "\n";
}
std::string extra(const std::string &word) {
    return "test: extra argument: " + word + "\n";
}

struct Case {
    Words words;
    int code;
    std::string err; // standard error, exactly
};

// Runs the binary at path under the name argv0 with the words after it.
Result runas(const std::string &path, const std::string &argv0, const Words &words,
             const std::string &cwd = "") {
    vytest::Run r;
    r.path = path;
    r.argv.push_back(argv0);
    r.argv.insert(r.argv.end(), words.begin(), words.end());
    r.cwd = cwd;
    return vytest::run(r);
}

std::string show(const Words &words) {
    std::string s;
    for (const std::string &w : words) s += "'" + w + "' ";
    return s;
}

void check(const std::vector<Case> &cases, const std::string &path = vytest::bin("test"),
           const std::string &argv0 = "test", const std::string &cwd = "") {
    for (const Case &c : cases) {
        SCOPED_TRACE(argv0 + " " + show(c.words));
        Result r = runas(path, argv0, c.words, cwd);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Every case through test, and through [ with the closing word after it.
void checkboth(const std::vector<Case> &cases, const std::string &cwd = "") {
    check(cases, vytest::bin("test"), "test", cwd);
    std::vector<Case> closed = cases;
    for (Case &c : closed) c.words.push_back("]");
    check(closed, vytest::bin("["), "[", cwd);
}

// A false primary that leaves the next word to be an operator: an empty
// word would be read as the integer 0 before "-a" or "-o".
const std::string F1 = "-n", F2 = "";

TEST(Expr, Grammar) {
    checkboth({
        {{}, FAIL, ""}, // no expression: status usage, silent
        {{"x"}, TRUE, ""},
        {{""}, FALSE, ""},
        {{"-n", "x"}, TRUE, ""},
        {{"-n", ""}, FALSE, ""},
        {{"-z", ""}, TRUE, ""},
        {{"-z", "x"}, FALSE, ""},
        // a word alone is a string, whatever it spells; after a unary
        // operator, the word it tests; after "!", the negation of either
        {{"-n"}, TRUE, ""},
        {{"-z"}, TRUE, ""},
        {{"-f"}, TRUE, ""},
        {{"!"}, TRUE, ""},
        {{"("}, TRUE, ""},
        {{"-a"}, TRUE, ""},
        {{"-n", "-n"}, TRUE, ""},
        {{"-n", "-f"}, TRUE, ""},
        {{"-z", "!"}, FALSE, ""},
        {{"-f", "("}, FALSE, ""},
        {{"-L", "-a"}, FALSE, ""},
        {{"!", "-n"}, FALSE, ""},
        {{"!", "!"}, FALSE, ""},
        {{"!", "-f"}, FALSE, ""},
        {{"!", ""}, TRUE, ""},
        {{"!", "!", "-n"}, TRUE, ""},
        {{"!", "-n", "-a"}, FALSE, ""},
        {{"!", "-z", "!"}, TRUE, ""},
        {{"!", "!", "!", "("}, FALSE, ""},
        // "(" and ")" around one or two words are their test
        {{"(", "!", ")"}, TRUE, ""},
        {{"(", "!", "-n", ")"}, FALSE, ""},
        {{"(", "-n", "-a", ")"}, TRUE, ""},
        {{"!", "(", "(", ")"}, FALSE, ""},
        // "!" chains, and "!" binding tighter than "-a"
        {{"!", "x"}, FALSE, ""},
        {{"!", "!", "x"}, TRUE, ""},
        {{"!", "!", "!", ""}, TRUE, ""},
        {{"x", "-a", "!", "!", "!"}, FAIL, Noarg},
        {{"-n", "x", "-a", "!"}, FAIL, Noarg},
        {{"!", F1, F2, "-a", F1, F2}, FALSE, ""},
        {{"!", "x", "-o", "y", "-a", "z"}, TRUE, ""},
        // "-a" binds tighter than "-o"; both group to the right
        {{F1, F2, "-a", "x", "-o", "y"}, TRUE, ""},
        {{F1, F2, "-a", "x", "-o", F1, F2}, FALSE, ""},
        {{"x", "-o", "y", "-a", F1, F2}, TRUE, ""},
        {{F1, F2, "-o", "x", "-a", F1, F2}, FALSE, ""},
        {{F1, F2, "-o", F1, F2, "-o", "x"}, TRUE, ""},
        {{"x", "-a", "y", "-a", F1, F2}, FALSE, ""},
        {{"x", "-a", "y", "-a", "z"}, TRUE, ""},
        // parentheses
        {{"(", "x", ")"}, TRUE, ""},
        {{"(", F1, F2, ")"}, FALSE, ""},
        {{"(", "(", "(", "x", ")", ")", ")"}, TRUE, ""},
        {{"(", "x", "-o", "y", ")", "-a", F1, F2}, FALSE, ""},
        {{"x", "-o", "(", "y", "-a", F1, F2, ")"}, TRUE, ""},
        {{"!", "(", "x", "-o", "y", ")"}, FALSE, ""},
        {{"!", "(", F1, F2, ")", "-a", "x"}, TRUE, ""},
        {{"(", F1, F2, "-a", "x", ")", "-o", "y"}, TRUE, ""},
        {{"(", "x", "-o", "y", ")"}, TRUE, ""},
        {{"(", F1, F2, "-a", "(", "x", ")", ")"}, FALSE, ""},
        {{"(", "x"}, FAIL, Noarg},
        {{"(", "(", "x", "-a", "y"}, FAIL, Noarg},
        {{"(", "x", "y"}, FAIL, Noparen},
        {{"(", "x", "-o", "y", "z", ")"}, FAIL, Noparen},
        // a decided side is never read at the top: the rest may be anything
        {{"x", "-o", "(", "("}, TRUE, ""},
        {{"x", "-o", "1", "-eq", "y"}, TRUE, ""},
        {{"x", "-o"}, TRUE, ""},
        {{F1, F2, "-a", "("}, FALSE, ""},
        {{F1, F2, "-a", "1", "-eq", "y"}, FALSE, ""},
        {{F1, F2, "-a"}, FALSE, ""},
        {{"x", "-a"}, FAIL, Noarg},
        {{F1, F2, "-o"}, FAIL, Noarg},
        // no word after a complete expression goes unread
        {{"x", "y", "z"}, FAIL, extra("y")},
        {{"x", "y"}, FAIL, extra("y")},
        {{F1, F2, "y"}, FAIL, extra("y")},
        {{"x", ")"}, FAIL, extra(")")},
        {{"(", "x", ")", "y"}, FAIL, extra("y")},
        {{F1, F2, "-o", "y", "z"}, FAIL, extra("z")},
        {{"-f", "/etc/passwd", "/etc/group"}, FAIL, extra("/etc/group")},
        {{"1", "-eq", "1", "2"}, FAIL, extra("2")},
        {{"no", "thanks", "=", "yes"}, FAIL, extra("thanks")},
        {{"-E", "/nonexistent"}, FAIL, extra("/nonexistent")},
        {{"-n", "x", "!"}, FAIL, extra("!")},
        // but after a false "-a" side the rest is read only for an "-o"
        {{F1, F2, "-a", "x", "y"}, FALSE, ""},
        {{F1, F2, "-a", "(", "x", ")", "y"}, FALSE, ""},
    });
}

TEST(Expr, Comparisons) {
    checkboth({
        {{"x", "=", "x"}, TRUE, ""},
        {{"x", "=", "y"}, FALSE, ""},
        {{"x", "!=", "y"}, TRUE, ""},
        {{"x", "!=", "x"}, FALSE, ""},
        {{"", "=", ""}, TRUE, ""},
        {{"a", "=", "a "}, FALSE, ""},
        {{"1", "=", "01"}, FALSE, ""}, // bytes, not numbers
        {{"=", "=", "="}, TRUE, ""},
        {{"-n", "=", "-n"}, TRUE, ""},
        {{"!", "=", "!"}, TRUE, ""},
        {{"x", "="}, FAIL, Noarg},
        {{"x", "!="}, FAIL, Noarg},
        // a word that is no integer before another operator stands alone,
        // and the operator word goes back to the expression
        {{"x", "-a", F1, F2}, FALSE, ""},
        {{"x", "-o", F1, F2}, TRUE, ""},
        {{"x", "-nx", "y", "-o", "y"}, FAIL, extra("-nx")},
        // but before an integer operator it is an error
        {{"abc", "-lt", "5"}, FAIL, integer("abc")},
        {{"x", "-eq"}, FAIL, integer("x")},
        {{"x", "-le", "y"}, FAIL, integer("x")},
        {{"!", "x", "-ge", "1"}, FAIL, integer("x")},
        {{"(", "x", "-gt", "1", ")"}, FAIL, integer("x")},
        {{"x", "-o", "(", "y", "-ne", "1", ")"}, TRUE, ""}, // never read
        {{"-n", "", "-a", "y", "-ne", "1"}, FALSE, ""},     // the rest read only for "-o"
        {{"x", "=="}, FAIL, Noarg},
        {{"x", "<"}, FAIL, Noarg},
        {{"x", "-nt"}, FAIL, Noarg},
        // An integer (the empty word too) before "-a", "-o" or ")" stands
        // alone as a string, as any word does; before any other word it is
        // the left side of an integer comparison.
        {{"1", "-a", "x", "-a", "y"}, TRUE, ""},
        {{"1", "-o", "1", "-o", "1"}, TRUE, ""},
        {{"", "-a", "x", "-o", "y"}, TRUE, ""},
        {{"", "-a", "x", "-a", "y"}, FALSE, ""},
        {{"5", "-a", "-n", "x"}, TRUE, ""},
        {{"", "-o", "-n", "x"}, TRUE, ""},
        {{"", "-a", "-n", "x"}, FALSE, ""},
        {{"(", "5", ")", "-a", "x"}, TRUE, ""},
        {{"(", "", ")", "-o", ""}, FALSE, ""},
        {{"5", "-eq", "5", "-a", "x"}, TRUE, ""},
        {{"5", "x", "-a", "y"}, FAIL, unknown("x")},
        {{"1", "-a", "x"}, TRUE, ""},
        {{"1", "-o", ""}, TRUE, ""},
        {{"", "-a", "x"}, FALSE, ""},
        {{"", "-o", ""}, FALSE, ""},
        {{"", "y"}, FAIL, unknown("y")},
        {{"5", "-eq", "y"}, FAIL, unknown("-eq")},
        {{"5", "-eq"}, FAIL, unknown("-eq")},
        {{"5", "-foo", "5"}, FAIL, unknown("-foo")},
        {{"5", "5"}, FAIL, unknown("5")},
        {{"5", "-eq", "0x"}, FAIL, unknown("-eq")},
        {{"5", "%s%n", "5"}, FAIL, unknown("%s%n")},
    });
}

TEST(Expr, Integers) {
    checkboth({
        {{"3", "-eq", "3"}, TRUE, ""},
        {{"3", "-ne", "3"}, FALSE, ""},
        {{"3", "-gt", "2"}, TRUE, ""},
        {{"2", "-gt", "3"}, FALSE, ""},
        {{"-1", "-lt", "0"}, TRUE, ""},
        {{"0", "-lt", "-1"}, FALSE, ""},
        {{"3", "-ge", "3"}, TRUE, ""},
        {{"2", "-ge", "3"}, FALSE, ""},
        {{"3", "-le", "3"}, TRUE, ""},
        {{"4", "-le", "3"}, FALSE, ""},
        // octal and hexadecimal
        {{"010", "-eq", "8"}, TRUE, ""},
        {{"-010", "-eq", "-8"}, TRUE, ""},
        {{"0x10", "-eq", "16"}, TRUE, ""},
        {{"0XfF", "-eq", "255"}, TRUE, ""},
        {{"+0x1f", "-eq", "31"}, TRUE, ""},
        {{"0", "-eq", "00"}, TRUE, ""},
        {{"5", "-eq", "0x5"}, TRUE, ""},
        // signs and white space before the digits, none after
        {{"+5", "-eq", "5"}, TRUE, ""},
        {{" \t\n\v\f\r7", "-eq", "7"}, TRUE, ""},
        {{"7", "-eq", " -7"}, FALSE, ""},
        // words that are no integers cannot be compared as integers
        {{"7 ", "-eq", "8"}, FAIL, integer("7 ")},
        {{"08", "-eq", "9"}, FAIL, integer("08")}, // not octal, so not a number
        {{"09", "-ne", "8"}, FAIL, integer("09")},
        {{"0x", "-ne", "0"}, FAIL, integer("0x")},
        {{"0xg", "-ne", "0"}, FAIL, integer("0xg")},
        {{"-", "-ne", "0"}, FAIL, integer("-")},
        {{" ", "-ne", "0"}, FAIL, integer(" ")},
        {{"1.5", "-lt", "0"}, FAIL, integer("1.5")},
        {{"abc", "-gt", "5"}, FAIL, integer("abc")},
        // the empty word is 0
        {{"", "-eq", "0"}, TRUE, ""},
        {{"5", "-eq", ""}, FALSE, ""},
        // 64 bits: exact past 32, and clamped, never wrapped, past 64
        {{"2147483648", "-gt", "2147483647"}, TRUE, ""},
        {{"-2147483649", "-lt", "-2147483648"}, TRUE, ""},
        {{"0x80000000", "-eq", "2147483648"}, TRUE, ""},
        {{"4294967296", "-ne", "0"}, TRUE, ""},
        {{"4294967297", "-gt", "1"}, TRUE, ""},
        {{"9223372036854775806", "-lt", "9223372036854775807"}, TRUE, ""},
        {{"9223372036854775807", "-eq", "0x7fffffffffffffff"}, TRUE, ""},
        {{"9223372036854775807", "-eq", "0777777777777777777777"}, TRUE, ""},
        {{"9223372036854775808", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"18446744073709551616", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"18446744073709551617", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"99999999999999999999999", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"0x8000000000000000", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"0x10000000000000001", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"01000000000000000000000", "-eq", "9223372036854775807"}, TRUE, ""},
        {{"9223372036854775808", "-gt", "9223372036854775806"}, TRUE, ""},
        {{"-9223372036854775807", "-gt", "-9223372036854775808"}, TRUE, ""},
        {{"-9223372036854775808", "-eq", "-0x8000000000000000"}, TRUE, ""},
        {{"-9223372036854775808", "-lt", "9223372036854775807"}, TRUE, ""},
        {{"-9223372036854775809", "-eq", "-9223372036854775808"}, TRUE, ""},
        {{"-18446744073709551617", "-eq", "-9223372036854775808"}, TRUE, ""},
        {{"-0xffffffffffffffffff", "-eq", "-9223372036854775808"}, TRUE, ""},
        {{"-01777777777777777777777", "-eq", "-9223372036854775808"}, TRUE, ""},
        {{"-9223372036854775809", "-lt", "-9223372036854775807"}, TRUE, ""},
        {{"9223372036854775807", "-gt", "-9223372036854775808"}, TRUE, ""},
    });
}

TEST(Expr, BracketForm) {
    std::string bracket = vytest::bin("[");
    check(
        {
            {{"x", "]"}, TRUE, ""},
            {{"", "]"}, FALSE, ""},
            {{"x", "=", "y", "]"}, FALSE, ""},
            {{"(", "x", ")", "]"}, TRUE, ""},
            {{"]"}, FAIL, ""}, // no expression: status usage, silent
            {{"x", "]", "]"}, FAIL, extra("]")},
            {{}, FAIL, Nobracket},
            {{"x"}, FAIL, Nobracket},
            {{"x", "] "}, FAIL, Nobracket},
            {{"-n", "]"}, TRUE, ""},
            {{"x", "=", "]"}, FAIL, Noarg}, // the "]" is not an operand
            {{"]", "x"}, FAIL, Nobracket},
        },
        bracket, "[");
    // Any path whose last element is "[" asks for the closing word, and no
    // other name does.
    for (std::string name : {bracket, std::string("/usr/local/bin/["), std::string("tools\\["),
                             std::string("C:\\bin/[")})
        check(
            {
                {{"-z", "", "]"}, TRUE, ""},
                {{"x", "]"}, TRUE, ""},
                {{"x"}, FAIL, Nobracket},
                {{"-z"}, FAIL, Nobracket},
            },
            bracket, name);
    for (std::string name : {"[[", "x[", "[/", "test", "/bin/[x"})
        check(
            {
                {{"x"}, TRUE, ""},
                {{"]"}, TRUE, ""},
            },
            bracket, name);
    struct stat st;
    ASSERT_EQ(stat(bracket.c_str(), &st), 0);
    struct stat tst;
    ASSERT_EQ(stat(vytest::bin("test").c_str(), &tst), 0);
    EXPECT_EQ(st.st_ino, tst.st_ino);
}

// Files in a scratch directory, named relative to it.
TEST(Expr, FilePrimaries) {
    vytest::Scratch s;
    s.file("full", "data\n");
    s.file("empty", "");
    s.file("prog", "#!/bin/sh\n", 0755);
    s.file("locked", "secret\n", 0);
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("full", s.at("link").c_str()), 0);
    ASSERT_EQ(symlink("dir", s.at("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("missing", s.at("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", s.at("fifolink").c_str()), 0);
    // root may read and write anything: ask the system what this user may
    int r = ::access(s.at("locked").c_str(), R_OK) == 0 ? TRUE : FALSE;
    int w = ::access(s.at("locked").c_str(), W_OK) == 0 ? TRUE : FALSE;
    checkboth(
        {
            {{"-f", "full"}, TRUE, ""},
            {{"-f", "empty"}, TRUE, ""},
            {{"-f", "link"}, TRUE, ""},
            {{"-f", "dir"}, FALSE, ""},
            // a regular file: not a pipe, whose reader would wait, nor a device
            {{"-f", "fifo"}, FALSE, ""},
            {{"-f", "fifolink"}, FALSE, ""},
            {{"-f", "/dev/null"}, FALSE, ""},
            {{"-f", "missing"}, FALSE, ""},
            {{"-f", "dangling"}, FALSE, ""},
            {{"-f", ""}, FALSE, ""},
            {{"-d", "dir"}, TRUE, ""},
            {{"-d", "dirlink"}, TRUE, ""},
            {{"-d", "."}, TRUE, ""},
            {{"-d", "full"}, FALSE, ""},
            {{"-d", "missing"}, FALSE, ""},
            {{"-e", "full"}, TRUE, ""},
            {{"-e", "dir"}, TRUE, ""},
            {{"-e", "link"}, TRUE, ""},
            {{"-e", "locked"}, TRUE, ""},
            {{"-e", "missing"}, FALSE, ""},
            {{"-e", "dangling"}, FALSE, ""},
            {{"-e", "full/x"}, FALSE, ""},
            {{"-s", "full"}, TRUE, ""},
            {{"-s", "link"}, TRUE, ""},
            {{"-s", "empty"}, FALSE, ""},
            {{"-s", "missing"}, FALSE, ""},
            {{"-x", "prog"}, TRUE, ""},
            {{"-x", "dir"}, TRUE, ""},
            {{"-x", "full"}, FALSE, ""}, // no execute bit: false for root too
            {{"-x", "missing"}, FALSE, ""},
            {{"-r", "full"}, TRUE, ""},
            {{"-w", "full"}, TRUE, ""},
            {{"-r", "locked"}, r, ""},
            {{"-w", "locked"}, w, ""},
            {{"-r", "missing"}, FALSE, ""},
            {{"-w", "missing"}, FALSE, ""},
            // file tests combine like any other
            {{"-f", "full", "-a", "!", "-s", "empty"}, TRUE, ""},
            {{"-d", "full", "-o", "-d", "dir"}, TRUE, ""},
            {{"-f", "missing", "-a", "-f"}, FALSE, ""},
            // the file tests of kinds, modes, owners and times take a path
            // but, as the link tests, stay strings where no path can stand
            {{"-c", "/dev/null"}, TRUE, ""},
            {{"-c", "full"}, FALSE, ""},
            {{"-b", "/dev/null"}, FALSE, ""},
            {{"(", "-c", "missing", ")"}, FALSE, ""},
            {{"-u", "full", "-o", "-k", "dir"}, FALSE, ""},
            {{"-O", "full", "-a", "-G", "full"}, TRUE, ""},
            {{"-c"}, TRUE, ""},
            {{"-N"}, TRUE, ""},
            {{"-u", "-o", "x"}, TRUE, ""},
            {{"-g", "-a", F1, F2}, FALSE, ""},
            {{"-k", "=", "-k", "-a", "x"}, TRUE, ""},
            {{"(", "-O", ")"}, TRUE, ""},
            {{"-G", ")"}, FALSE, ""}, // a unary operator tests the one word after it
            {{"-G", ")", ")"}, FAIL, extra(")")},
        },
        s.path());
}

// The peers whose answers are the same as ours by design: coreutils' test,
// and the shell's own, which alone orders strings with < and > (and reads
// three words such as "-S -a x" as we do). Both run in the C locale; only
// the exit status is compared, the messages are ours.
enum Peer { COREUTILS = 1, SHELL = 2 };

void checkpeer(const std::vector<Case> &cases, const std::string &cwd, int peers) {
    checkboth(cases, cwd);
    for (const Case &c : cases) {
        for (int peer : {COREUTILS, SHELL}) {
            if ((peers & peer) == 0) continue;
            vytest::Run r;
            if (peer == COREUTILS)
                r.argv = {"/usr/bin/test"};
            else
                r.argv = {"/bin/bash", "-c", "test \"$@\"", "bash"};
            r.argv.insert(r.argv.end(), c.words.begin(), c.words.end());
            r.env = {"LC_ALL=C"};
            r.cwd = cwd;
            SCOPED_TRACE(r.argv[0] + " " + show(c.words));
            EXPECT_EQ(vytest::run(r).code, c.code);
        }
    }
}

void setmtime(const std::string &path, time_t sec, long nsec) {
    struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The kinds of file and the comparisons of two files and two strings, each
// a silent string test once.
TEST(Expr, LinksPipesSocketsTimesAndOrder) {
    vytest::Scratch s;
    const time_t T = 1700000000;
    s.file("file", "f");
    s.file("same", "s");
    s.file("newer", "n");
    s.file("old", "o");
    ASSERT_NO_FATAL_FAILURE(setmtime(s.at("file"), T, 500));
    ASSERT_NO_FATAL_FAILURE(setmtime(s.at("same"), T, 500));
    ASSERT_NO_FATAL_FAILURE(setmtime(s.at("newer"), T, 501)); // a nanosecond later
    ASSERT_NO_FATAL_FAILURE(setmtime(s.at("old"), -T, 0));    // before 1970
    ASSERT_EQ(link(s.at("file").c_str(), s.at("hard").c_str()), 0);
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(s.at("sock").size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, s.at("sock").c_str());
    ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);
    close(sock);
    for (auto [link, to] : {std::pair{"link", "file"},
                            {"dirlink", "dir"},
                            {"dangling", "missing"},
                            {"fifolink", "fifo"},
                            {"socklink", "sock"},
                            {"newerlink", "newer"}})
        ASSERT_EQ(symlink(to, s.at(link).c_str()), 0);
    // a link's own time says nothing about its target's
    ASSERT_NO_FATAL_FAILURE(setmtime(s.at("newerlink"), T, 0));

    checkpeer(
        {
            // -L and -h: the link itself, not followed
            {{"-L", "link"}, TRUE, ""},
            {{"-h", "link"}, TRUE, ""},
            {{"-L", "dangling"}, TRUE, ""},
            {{"-L", "dirlink"}, TRUE, ""},
            {{"-L", "dirlink/"}, FALSE, ""}, // the directory it names
            {{"-h", "file"}, FALSE, ""},
            {{"-L", "dir"}, FALSE, ""},
            {{"-L", "fifo"}, FALSE, ""},
            {{"-L", "missing"}, FALSE, ""},
            {{"-L", "file/x"}, FALSE, ""}, // cannot be examined: false, quietly
                                           // -S and -p follow links
            {{"-S", "sock"}, TRUE, ""},
            {{"-S", "socklink"}, TRUE, ""},
            {{"-S", "fifo"}, FALSE, ""},
            {{"-S", "file"}, FALSE, ""},
            {{"-S", "missing"}, FALSE, ""},
            {{"-p", "fifo"}, TRUE, ""},
            {{"-p", "fifolink"}, TRUE, ""},
            {{"-p", "sock"}, FALSE, ""},
            {{"-p", "dir"}, FALSE, ""},
            {{"-p", "missing"}, FALSE, ""},
            {{"-L", "link", "-a", "-p", "fifo", "-a", "!", "-S", "fifo"}, TRUE, ""},
            // -nt and -ot: modification times to the nanosecond, links
            // followed; a file that cannot be examined is older than any
            {{"newer", "-nt", "file"}, TRUE, ""},
            {{"file", "-nt", "newer"}, FALSE, ""},
            {{"file", "-ot", "newer"}, TRUE, ""},
            {{"newer", "-ot", "file"}, FALSE, ""},
            {{"file", "-nt", "same"}, FALSE, ""},
            {{"file", "-ot", "same"}, FALSE, ""},
            {{"old", "-ot", "file"}, TRUE, ""},
            {{"file", "-nt", "old"}, TRUE, ""},
            {{"newerlink", "-nt", "file"}, TRUE, ""},
            {{"file", "-nt", "missing"}, TRUE, ""},
            {{"missing", "-nt", "file"}, FALSE, ""},
            {{"missing", "-ot", "file"}, TRUE, ""},
            {{"file", "-ot", "missing"}, FALSE, ""},
            {{"missing", "-nt", "missing2"}, FALSE, ""},
            {{"missing", "-ot", "missing2"}, FALSE, ""},
            {{"dangling", "-ot", "file"}, TRUE, ""},
            {{"file/x", "-ot", "old"}, TRUE, ""},
            // -ef: the same device and file
            {{"file", "-ef", "hard"}, TRUE, ""},
            {{"link", "-ef", "hard"}, TRUE, ""},
            {{"dir", "-ef", "dirlink/."}, TRUE, ""},
            {{"file", "-ef", "file"}, TRUE, ""},
            {{"file", "-ef", "same"}, FALSE, ""},
            {{"file", "-ef", "missing"}, FALSE, ""},
            {{"dangling", "-ef", "dangling"}, FALSE, ""},
            {{"/dev/null", "-ef", "/dev/zero"}, FALSE, ""},
            // == is =
            {{"x", "==", "x"}, TRUE, ""},
            {{"x", "==", "y"}, FALSE, ""},
            {{"1", "==", "01"}, FALSE, ""},
            // Before a comparison or at the end -L, -h, -S and -p stay the
            // strings they were, as any word that may hold "-p" must.
            {{"-p", "=", "-p"}, TRUE, ""},
            {{"-L", "!=", "-L"}, FALSE, ""},
            {{"-h", "==", "-h"}, TRUE, ""},
            {{"-L"}, TRUE, ""},
            {{"(", "-S", ")"}, TRUE, ""},
            {{"-p", "-nt", "file"}, FALSE, ""},
            {{"-p", "-eq", "1"}, FAIL, integer("-p")},
        },
        s.path(), COREUTILS | SHELL);
    checkpeer(
        {
            // < and > order the bytes, whatever they spell
            {{"a", "<", "b"}, TRUE, ""},
            {{"b", "<", "a"}, FALSE, ""},
            {{"a", "<", "a"}, FALSE, ""},
            {{"a", "<", "ab"}, TRUE, ""},
            {{"", "<", "a"}, TRUE, ""},
            {{"10", "<", "9"}, TRUE, ""},
            {{"B", "<", "a"}, TRUE, ""},
            {{"b", ">", "a"}, TRUE, ""},
            {{"a", ">", "a"}, FALSE, ""},
            {{"\xc3\xa9", ">", "z"}, TRUE, ""}, // bytes above 0x7f are above
            {{"z", ">", "\xc3\xa9"}, FALSE, ""},
            {{"<", "<", ">"}, TRUE, ""},
            {{"x", "<", "y", "-a", "y", ">", "x"}, TRUE, ""},
            {{"-h", "<", "-i"}, TRUE, ""},
            {{"-S", "-a", "x"}, TRUE, ""},
        },
        s.path(), SHELL);
    // Four words not led by "!" keep the grammar, where both peers read them
    // by their count.
    checkboth({{{"-p", "-o", "-n", ""}, TRUE, ""}, {{"-S", "-a", "-n", ""}, FALSE, ""}}, s.path());
}

} // namespace
