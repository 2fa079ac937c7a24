// collate end to end: runs of 100000 lines and their merge, temporary files,
// unique output, the output file, exit statuses, and GNU sort as an oracle
// where the two orders agree.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vytest::bin;
using vytest::readfile;
using vytest::Result;
using vytest::run;
using vytest::Scratch;

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &l : v) s += l + "\n";
    return s;
}

// n short random lines of lower-case letters; small alphabets repeat lines.
std::string randomtext(int n, unsigned seed, int alphabet = 26, int maxlen = 8) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < n; i++) {
        int len = 1 + rng() % maxlen;
        for (int j = 0; j < len; j++) s += (char)('a' + rng() % alphabet);
        s += '\n';
    }
    return s;
}

// What plain collate must write: the lines in byte order.
std::string bytesorted(const std::string &text) {
    std::vector<std::string> v = split(text);
    std::sort(v.begin(), v.end());
    return join(v);
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

Result collate(std::vector<std::string> args, const std::string &in = "") {
    args.insert(args.begin(), bin("collate"));
    return run(args, in);
}

// A directory where every three-digit run-0 name is taken, half by files
// and half by links to a file outside it: every collate must then choose a
// wider process-number field, and the first free one is 1000.
struct Planted {
    Scratch s;
    std::string dir, victim;
    Planted() : dir(s.at("tmp")), victim(s.file("victim", "precious\n")) {
        std::filesystem::create_directory(dir);
        for (int i = 0; i < 1000; i++) {
            char name[32];
            snprintf(name, sizeof name, "sort.%03d.000", i);
            std::string p = dir + "/" + name;
            if (i % 2)
                vytest::writefile(p, "planted\n");
            else
                std::filesystem::create_symlink(victim, p);
        }
    }
    void plant(const std::string &name) { vytest::writefile(dir + "/" + name, "planted\n"); }
    // The planted names are all there and untouched, and nothing else is.
    void intact(size_t extra = 0) {
        EXPECT_EQ(entries(dir).size(), 1000 + extra);
        EXPECT_EQ(readfile(victim), "precious\n");
        EXPECT_EQ(readfile(dir + "/sort.001.000"), "planted\n");
    }
};

TEST(Runs, SpillOnlyPastOneHundredThousandLines) {
    // A missing -T directory shows when a run is spilled.
    std::string in = randomtext(100000, 1);
    Result r = collate({"-T", "/nonexistent"}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, bytesorted(in));

    in += "zzz\n";
    r = collate({"-T", "/nonexistent"}, in);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("sort: create /nonexistent/sort.")) << r.err;
    EXPECT_TRUE(r.err.ends_with(".000: No such file or directory\n")) << r.err;

    Scratch s;
    r = collate({"-T", s.path()}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, bytesorted(in));
    EXPECT_TRUE(entries(s.path()).empty());
}

// 1000001 lines make runs 0 to 10 while reading; runs 0 to 9 are merged
// into run 11, then 10 and 11 into the output. A name planted at run 12 is
// never touched; one planted at run 11 stops the merge there, leaving the
// planted file alone and removing the runs made.
TEST(Runs, ElevenRunsAndTheirMerge) {
    std::string in = randomtext(1000001, 2, 26, 6);
    {
        Planted p;
        p.plant("sort.1000.012");
        Result r = collate({"-T", p.dir}, in);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, bytesorted(in));
        p.intact(1);
    }
    {
        Planted p;
        p.plant("sort.1000.011");
        Result r = collate({"-T", p.dir}, in);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "sort: create " + p.dir + "/sort.1000.011: File exists\n");
        EXPECT_EQ(r.out, "");
        p.intact(1);
    }
}

// Lines of equal keys spread over several runs: one of each is written,
// through the intermediate and the final merges alike.
TEST(Runs, UniqueAcrossRuns) {
    std::mt19937 rng(3);
    std::string in;
    std::set<std::string> keys;
    std::set<std::string> all;
    for (int i = 0; i < 1100000; i++) {
        char k[16], l[32];
        snprintf(k, sizeof k, "k%u", (unsigned)(rng() % 700));
        snprintf(l, sizeof l, "%s v%u", k, (unsigned)(rng() % 50));
        keys.insert(k);
        all.insert(l);
        in += l;
        in += '\n';
    }
    Scratch s;
    Result r = collate({"-T", s.path(), "-u", "-k1,1"}, in);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> out = split(r.out);
    ASSERT_EQ(out.size(), keys.size());
    auto k = keys.begin();
    for (const std::string &l : out) {
        EXPECT_EQ(l.substr(0, l.find(' ')), *k++);
        EXPECT_TRUE(all.count(l)) << l;
    }
    EXPECT_TRUE(entries(s.path()).empty());
}

// Which of the equal lines -u keeps follows the merge: ten batches of the
// same 100000 keys (run b tags its lines b) and one more line make runs 0 to
// 10. Merging runs 0 to 9 keeps, of each key, the head of the merge list,
// where insertion sort leaves equal keys in order: run 0 for the first key,
// and then, as each written head's next key sinks past the records still
// holding the old one and stops before its equals, run 9 and run 0 in turn.
// The final merge puts run 10 before run 11, so run 10's line is kept.
TEST(Runs, UniqueKeepsTheHeadOfEachMerge) {
    std::string in;
    char line[32];
    for (int b = 0; b < 10; b++) {
        for (int k = 0; k < 100000; k++) {
            snprintf(line, sizeof line, "k%05d %d\n", k, b);
            in += line;
        }
    }
    in += "k00000 10\n";
    std::string want = "k00000 10\n";
    for (int k = 1; k < 100000; k++) {
        snprintf(line, sizeof line, "k%05d %d\n", k, k % 2 ? 9 : 0);
        want += line;
    }
    Scratch s;
    Result r = collate({"-T", s.path(), "-u", "-k1,1"}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == want);
    EXPECT_TRUE(entries(s.path()).empty());
}

struct Background {
    pid_t pid = -1;
    int in = -1;
};

Background startcollate(const std::vector<std::string> &args) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::vector<char *> argv;
    std::string path = bin("collate");
    argv.push_back(path.data());
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    Background b;
    b.pid = fork();
    if (b.pid == 0) {
        dup2(p[0], 0);
        ::close(p[0]);
        ::close(p[1]);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    ::close(p[0]);
    b.in = p[1];
    return b;
}

void writeall(int fd, const std::string &s) {
    for (size_t at = 0; at < s.size();) {
        ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        ASSERT_GT(n, 0);
        at += n;
    }
}

bool waitfor(const std::string &path) {
    for (int i = 0; i < 2000; i++) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Two collates at once whose three-digit fields are both taken (as when
// their process numbers agree modulo 1000): the first holds its runs open
// while the second runs from start to end beside it.
TEST(Runs, TwoCollatesNeverShareRunNames) {
    Planted p;
    std::string out1 = p.s.at("out1"), out2 = p.s.at("out2");
    std::string first = randomtext(100001, 4), rest = randomtext(60000, 5);
    Background a = startcollate({"-T", p.dir, "-o", out1});
    ASSERT_GT(a.pid, 0);
    writeall(a.in, first);
    std::string claim = p.dir + "/sort.1000.000";
    ASSERT_TRUE(waitfor(claim));
    struct stat st;
    ASSERT_EQ(lstat(claim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // runs are the owner's alone

    std::string in2 = randomtext(250000, 6);
    Result r = collate({"-T", p.dir, "-o", out2}, in2);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readfile(out2), bytesorted(in2));

    writeall(a.in, rest);
    ::close(a.in);
    int status;
    ASSERT_EQ(waitpid(a.pid, &status, 0), a.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readfile(out1), bytesorted(first + rest));
    p.intact();
}

struct ExitCase {
    std::vector<std::string> args;
    std::string in, out, err;
    int code;
};

TEST(Exits, Table) {
    const ExitCase cases[] = {
        {{"-c"}, "a\nb\nb\n", "", "", 0},
        {{"-c"}, "b\na\n", "", "", 1},
        {{"-c", "-u"}, "a\nb\nb\n", "", "", 1},
        {{"-c", "-u"}, "a\nb\n", "", "", 0},
        {{"-c", "-n"}, "2\n10\n", "", "", 0},
        {{"-c", "-r"}, "a\nb\n", "", "", 1},
        {{}, "", "", "", 0},
        {{}, "b\na", "a\nb\n", "sort: newline added\n", 0},
        {{"-u"}, "b\na\nb\na\n", "a\nb\n", "", 0},
        {{"-o", "/dev/full"}, "a\n", "", "", 2},
        {{"-o", "/dev/full"}, randomtext(20000, 9), "", "", 2},
        {{"/nonexistent/in"}, "", "", "sort: open /nonexistent/in: No such file or directory\n", 2},
        {{"-o", "/nonexistent/out"},
         "a\n",
         "",
         "sort: create /nonexistent/out: No such file or directory\n",
         2},
        {{"/"}, "", "", "sort: read /: Is a directory\n", 2},
        {{"-c", "/"}, "", "", "sort: read /: Is a directory\n", 2},
    };
    for (const ExitCase &c : cases) {
        Result r = collate(c.args, c.in);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.code, c.code) << what;
    }
}

TEST(Exits, OutputFile) {
    Scratch s;
    std::string in = s.file("in", "c\na\nb\n");
    // onto its own input
    Result r = collate({"-o", in, in});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readfile(in), "a\nb\nc\n");
    // an empty input makes an empty file
    r = collate({"-o", s.at("empty")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(std::filesystem::exists(s.at("empty")));
    EXPECT_EQ(readfile(s.at("empty")), "");
    // nothing is created when an input is missing or in check mode
    r = collate({"-o", s.at("none"), in, s.at("missing")});
    EXPECT_EQ(r.code, 2);
    r = collate({"-c", "-o", s.at("none"), in});
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(std::filesystem::exists(s.at("none")));
}

// A read error is a failure, never a shortened sort, and the runs made
// before it are removed.
TEST(Exits, ReadErrorAfterRuns) {
    Scratch s;
    std::string tmp = s.at("tmp");
    std::filesystem::create_directory(tmp);
    std::string big = s.file("big", randomtext(150000, 10));
    Result r = collate({"-T", tmp, big, s.path()});
    EXPECT_EQ(r.err, "sort: read " + s.path() + ": Is a directory\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(entries(tmp).empty());
}

// Two collates writing one after the other into the same descriptor, as a
// shell runs them: the second appends.
TEST(Exits, SharedOutputDescriptor) {
    Scratch s;
    std::string a = s.file("a", "2\n1\n"), b = s.file("b", "4\n3\n");
    std::string cmd =
        "{ " + bin("collate") + " " + a + "; " + bin("collate") + " " + b + "; } > " + s.at("out");
    Result r = run({"/bin/sh", "-c", cmd});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readfile(s.at("out")), "1\n2\n3\n4\n");
}

// Lines much longer than the stream's buffer, identical or sharing long
// prefixes.
TEST(Exits, LongLines) {
    std::string x(30000, 'x');
    std::vector<std::string> v;
    for (int i = 0; i < 300; i++) v.push_back(i % 3 ? x : x.substr(0, 29000 + i) + "y");
    std::string in = join(v);
    std::sort(v.begin(), v.end());
    Result r = collate({}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == join(v));
}

Result gnusort(std::vector<std::string> args, const std::string &in) {
    vytest::Run r;
    r.argv = {"/usr/bin/sort", "--parallel=1"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.in = in;
    r.env = {"LC_ALL=C"};
    return vytest::run(r);
}

// Where the two orders agree: plain, reversed, integers without leading
// zeros (equal values are then equal lines), a blank-separated field, and
// unique whole lines; big enough to go through the runs.
TEST(Oracle, AgreesWithGnuSort) {
    std::mt19937 rng(11);
    std::string words, ints;
    for (int i = 0; i < 160000; i++) {
        int nw = 1 + rng() % 4;
        for (int w = 0; w < nw; w++) {
            if (w) words += ' ';
            int len = 1 + rng() % 5;
            for (int j = 0; j < len; j++) words += (char)("abcxyzABC019-_."[rng() % 15]);
        }
        words += '\n';
        long v = (long)(rng() % 2000000) - 1000000;
        ints += std::to_string(v) + "\n";
    }
    struct Case {
        std::vector<std::string> args;
        const std::string *in;
    };
    const Case cases[] = {
        {{}, &words},
        {{"-r"}, &words},
        {{"-n"}, &ints},
        {{"-rn"}, &ints},
        {{"-t", " ", "-k2,2"}, &words},
        {{"-u"}, &words},
        {{"-k2"}, &words},
    };
    for (const Case &c : cases) {
        Result ours = collate(c.args, *c.in);
        Result theirs = gnusort(c.args, *c.in);
        ASSERT_EQ(theirs.code, 0);
        EXPECT_EQ(ours.code, 0) << ours.err;
        EXPECT_TRUE(ours.out == theirs.out) << testing::PrintToString(c.args);
    }
}

} // namespace
