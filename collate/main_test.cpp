// collate end to end: runs of 100000 lines and their merge, temporary files,
// unique output, the output file, exit statuses, and GNU sort as an oracle
// where the two orders agree.
#include "testing/collaterun.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using vytest::bin;
using vytest::collatelimited;
using vytest::gnusort;
using vytest::joinlines;
using vytest::Piped;
using vytest::readfile;
using vytest::Result;
using vytest::run;
using vytest::Scratch;
using vytest::splitlines;
using vytest::startpiped;
using vytest::writeall;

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
    std::vector<std::string> v = splitlines(text);
    std::sort(v.begin(), v.end());
    return joinlines(v);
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

// A directory where the name of one run is taken for every three-digit
// process-number field, half by files and half by links to a file outside
// it. With run 0 taken, every collate must choose a wider field from the
// start, and the first free one is 1000; with a later run taken, it must
// carry the runs it has made over to a wider field when it gets there.
struct Planted {
    Scratch s;
    std::string dir, victim;
    size_t planted = 1000;
    explicit Planted(int run = 0) : dir(s.at("tmp")), victim(s.file("victim", "precious\n")) {
        std::filesystem::create_directory(dir);
        for (int i = 0; i < 1000; i++) {
            char name[32];
            snprintf(name, sizeof name, "sort.%03d.%03d", i, run);
            std::string p = dir + "/" + name;
            if (i % 2)
                vytest::writefile(p, "planted\n");
            else
                std::filesystem::create_symlink(victim, p);
        }
        first = dir + "/" + (run == 0 ? "sort.001.000" : "sort.001.00" + std::to_string(run));
    }
    void plant(const std::string &name) {
        vytest::writefile(dir + "/" + name, "planted\n");
        planted++;
    }
    // The planted names are all there and untouched, and nothing else is.
    void intact() {
        EXPECT_EQ(entries(dir).size(), planted);
        EXPECT_EQ(readfile(victim), "precious\n");
        EXPECT_EQ(readfile(first), "planted\n");
    }

  private:
    std::string first;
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
// never touched; one planted at run 11 moves the runs on to the next field
// when the merge gets there.
TEST(Runs, ElevenRunsAndTheirMerge) {
    std::string in = randomtext(1000001, 2, 26, 6);
    Planted p;
    p.plant("sort.1000.012");
    p.plant("sort.1000.011");
    Result r = collate({"-T", p.dir}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == bytesorted(in));
    p.intact();
}

// Names taken at a later run, for every three-digit field: 1 and 5. The
// runs made move on to 1000, and further where a name is taken there too,
// the target of a run carried over (1000.000) or of a new one (1001.003).
TEST(Runs, NoTakenNameStopsASpill) {
    for (int run : {1, 5}) {
        std::string in = randomtext(100000 * (run + 1) + 1, 20 + run);
        Planted p(run);
        p.plant("sort.1000.000");
        p.plant("sort.1001.003");
        Result r = collate({"-T", p.dir}, in);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == bytesorted(in)) << "run " << run;
        p.intact();
    }
}

// Lines "kK vV" with 700 keys K and 50 values V, drawn at random, so that
// every one comes many times and in many runs; and one line in a thousand a
// line "sN" that comes once, so that a line lost among the copies shows.
struct Dupes {
    std::vector<std::string> all; // every possible "kK vV" line, in order
    std::vector<bool> present;    // which came
    std::vector<std::string> once;
    std::string text;
    explicit Dupes(int n) : present(700 * 50) {
        for (int k = 0; k < 700; k++)
            for (int v = 0; v < 50; v++)
                all.push_back("k" + std::to_string(k) + " v" + std::to_string(v));
        std::mt19937 rng(n);
        text.reserve(n * 10L);
        for (int i = 0; i < n; i++) {
            if (rng() % 1000 == 0) {
                once.push_back("s" + std::to_string(i));
                text += once.back() + "\n";
                continue;
            }
            unsigned j = rng() % all.size();
            present[j] = true;
            text += all[j] + "\n";
        }
    }
};

// Lines of equal keys spread over the runs at every shape of the merge: two
// runs merged into the output; exactly ten (900001 to 1000000 lines), merged
// straight into the output; eleven, with one intermediate merge; twenty-one,
// with two. Of the whole lines each distinct one is written once, in order;
// with -k1,1 one line of each key, in order, each a line of the input. (The
// rows run as tests of their own, side by side.)
struct Shape {
    int lines;
    bool bykey;
};

void PrintTo(const Shape &s, std::ostream *os) {
    *os << s.lines << (s.bykey ? " lines by key" : " lines");
}

class UniqueAtEveryMergeShape : public testing::TestWithParam<Shape> {};

TEST_P(UniqueAtEveryMergeShape, KeepsOneOfEach) {
    const Shape &c = GetParam();
    Dupes d(c.lines);
    std::vector<std::string> want = d.once;
    for (size_t j = 0; j < d.all.size(); j++) {
        if (!d.present[j]) continue;
        std::string l = c.bykey ? d.all[j].substr(0, d.all[j].find(' ')) : d.all[j];
        if (want.empty() || want.back() != l) want.push_back(l);
    }
    std::sort(want.begin(), want.end());
    Scratch s;
    std::vector<std::string> args{"-T", s.path(), "-u"};
    if (c.bykey) args.push_back("-k1,1");
    Result r = collate(args, d.text);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> out = splitlines(r.out);
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < out.size(); i++) {
        const std::string &l = out[i];
        ASSERT_EQ(c.bykey ? l.substr(0, l.find(' ')) : l, want[i]);
        unsigned k, v;
        if (l[0] == 's') continue; // a line that came once is its own key
        ASSERT_EQ(sscanf(l.c_str(), "k%u v%u", &k, &v), 2) << l;
        ASSERT_TRUE(k < 700 && v < 50 && d.present[k * 50 + v]) << l;
    }
    EXPECT_TRUE(entries(s.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, UniqueAtEveryMergeShape,
                         testing::Values(Shape{100001, true}, Shape{1000000, false},
                                         Shape{1000000, true}, Shape{1100000, true},
                                         Shape{2000001, false}),
                         [](const testing::TestParamInfo<Shape> &i) {
                             return std::to_string(i.param.lines) +
                                    (i.param.bykey ? "LinesByKey" : "Lines");
                         });

// Of the equal lines -u keeps the first read, however the runs and merges
// fall: ten batches of the same 100000 keys (batch b tags its lines b) and
// one more line make runs 0 to 10; runs 0 to 9 are merged into run 11, then
// 10 and 11 into the output. Every key keeps its line of batch 0, whether
// the key is plain or folded.
class UniqueKeepsTheFirstRead : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UniqueKeepsTheFirstRead, ThroughEveryMerge) {
    std::string in;
    char line[32];
    for (int b = 0; b < 10; b++) {
        for (int k = 0; k < 100000; k++) {
            snprintf(line, sizeof line, "k%05d %d\n", k, (b * 7) % 10);
            in += line;
        }
    }
    in += "k00000 10\n";
    std::string want;
    for (int k = 0; k < 100000; k++) {
        snprintf(line, sizeof line, "k%05d 0\n", k);
        want += line;
    }
    Scratch s;
    std::vector<std::string> args = GetParam();
    args.insert(args.begin(), {"-T", s.path(), "-u"});
    Result r = collate(args, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == want);
    EXPECT_TRUE(entries(s.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, UniqueKeepsTheFirstRead,
                         testing::Values(std::vector<std::string>{"-k1,1"},
                                         std::vector<std::string>{"-f", "-k1,1"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &i) {
                             return i.param.size() == 1 ? "Plain" : "Folded";
                         });

testing::AssertionResult waitfor(const std::string &path) {
    return vytest::waituntil(path, [&] { return access(path.c_str(), F_OK) == 0; });
}

// Without -T the runs go to $TMPDIR when it is set and not empty (its name
// any bytes), else to /tmp; -T wins over it. Seen while collate reads on
// after its first run.
TEST(Runs, TheDirectoryOfTheRuns) {
    struct Case {
        bool set;
        std::string tmpdir; // relative to the scratch directory, "/tmp" as it is
        bool t;             // -T names "other"
        std::string where;
    };
    const Case cases[] = {
        {true, "env\xe9", false, "env\xe9"},
        {true, "", false, "/tmp"},
        {false, "", false, "/tmp"},
        {true, "env\xe9", true, "other"},
    };
    for (const Case &c : cases) {
        Scratch s;
        for (const char *d : {"env\xe9", "other"}) std::filesystem::create_directory(s.at(d));
        std::string tmpdir = c.tmpdir.empty() ? "" : s.at(c.tmpdir), other = s.at("other");
        std::string path = bin("collate"), out = s.at("out"), where = c.where;
        if (where != "/tmp") where = s.at(where);
        pid_t pid;
        int p[2];
        std::string run;
        // A process whose run name is taken in /tmp already (a leftover, or
        // another collate's) gives way to another.
        for (int tries = 0;; tries++) {
            ASSERT_LT(tries, 20);
            int ok[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_EQ(pipe(ok), 0);
            pid = fork();
            if (pid == 0) {
                char leaf[32];
                int f = getpid() % 1000;
                snprintf(leaf, sizeof leaf, "/sort.%03d.000", f ? f : 1);
                bool unused = access((where + leaf).c_str(), F_OK) != 0;
                if (::write(ok[1], unused ? "1" : "0", 1) != 1 || !unused) _exit(125);
                if (c.set)
                    setenv("TMPDIR", tmpdir.c_str(), 1);
                else
                    unsetenv("TMPDIR");
                dup2(p[0], 0);
                for (int fd : {p[0], p[1], ok[0], ok[1]}) ::close(fd);
                if (c.t)
                    execl(path.c_str(), path.c_str(), "-T", other.c_str(), "-o", out.c_str(),
                          (char *)nullptr);
                else
                    execl(path.c_str(), path.c_str(), "-o", out.c_str(), (char *)nullptr);
                _exit(127);
            }
            char answer = 0;
            ::close(ok[1]);
            ASSERT_EQ(::read(ok[0], &answer, 1), 1);
            ::close(ok[0]);
            ::close(p[0]);
            if (answer == '1') break;
            ::close(p[1]);
            waitpid(pid, nullptr, 0);
        }
        char leaf[32];
        snprintf(leaf, sizeof leaf, "/sort.%03d.000", pid % 1000 ? pid % 1000 : 1);
        run = where + leaf;
        std::string text = randomtext(100001, 8);
        EXPECT_TRUE(writeall(p[1], text));
        EXPECT_TRUE(waitfor(run)) << run;
        ::close(p[1]);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readfile(out), bytesorted(text));
        EXPECT_FALSE(std::filesystem::exists(run));
    }
}

// Only collate's own field is taken (the name of run 0 under its process
// number modulo 1000, planted by the process itself before it becomes
// collate): the runs go to the first free field from 1000 up, 1000, or
// 1001 when a name of 1000 is taken too; nothing planted is touched.
TEST(Runs, OwnFieldTakenMovesToTheFirstWideField) {
    for (bool taken1000 : {false, true}) {
        Scratch s;
        std::string dir = s.at("tmp");
        std::filesystem::create_directory(dir);
        if (taken1000) vytest::writefile(dir + "/sort.1000.000", "planted\n");
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::string path = bin("collate"), out = s.at("out");
        pid_t pid = fork();
        if (pid == 0) {
            char own[64];
            int field = getpid() % 1000;
            snprintf(own, sizeof own, "%s/sort.%03d.000", dir.c_str(), field ? field : 1);
            int fd = ::open(own, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, "planted\n", 8) != 8) _exit(126);
            ::close(fd);
            dup2(p[0], 0);
            ::close(p[0]);
            ::close(p[1]);
            execl(path.c_str(), path.c_str(), "-T", dir.c_str(), "-o", out.c_str(),
                  (char *)nullptr);
            _exit(127);
        }
        ::close(p[0]);
        char own[32];
        snprintf(own, sizeof own, "sort.%03d.000", pid % 1000 ? pid % 1000 : 1);
        std::string run = taken1000 ? "sort.1001.000" : "sort.1000.000";
        std::string text = randomtext(100001, 7);
        EXPECT_TRUE(writeall(p[1], text));
        ASSERT_TRUE(waitfor(dir + "/" + run)) << run;
        std::vector<std::string> want{own, run};
        if (taken1000) want.push_back("sort.1000.000");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries(dir), want);
        ::close(p[1]);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readfile(out), bytesorted(text));
        want.erase(std::find(want.begin(), want.end(), run));
        EXPECT_EQ(entries(dir), want);
        for (const std::string &n : want) EXPECT_EQ(readfile(dir + "/" + n), "planted\n");
    }
}

// Two collates at once whose three-digit fields are both taken (as when
// their process numbers agree modulo 1000): the first holds its runs open
// while the second runs from start to end beside it.
TEST(Runs, TwoCollatesNeverShareRunNames) {
    Planted p;
    std::string out1 = p.s.at("out1"), out2 = p.s.at("out2");
    std::string first = randomtext(100001, 4), rest = randomtext(60000, 5);
    Piped a = startpiped({bin("collate"), "-T", p.dir, "-o", out1});
    ASSERT_GT(a.pid, 0);
    EXPECT_TRUE(writeall(a.in, first));
    std::string claim = p.dir + "/sort.1000.000";
    ASSERT_TRUE(waitfor(claim));
    struct stat st;
    ASSERT_EQ(lstat(claim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // runs are the owner's alone

    std::string in2 = randomtext(250000, 6);
    Result r = collate({"-T", p.dir, "-o", out2}, in2);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readfile(out2), bytesorted(in2));

    EXPECT_TRUE(writeall(a.in, rest));
    ::close(a.in);
    int status;
    ASSERT_TRUE(vytest::waitexit(a.pid, &status, "the first collate to end"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readfile(out1), bytesorted(first + rest));
    p.intact();
}

testing::AssertionResult waitforentry(const std::string &dir) {
    return vytest::waituntil("a run in " + dir, [&] { return !entries(dir).empty(); });
}

// An interrupt, a hangup or a termination request in the middle of a sort,
// once a run is there: the runs go and the signal ends collate. An interrupt
// ignored when collate started (a background job's) stays ignored.
TEST(Runs, SignalsRemoveTheRuns) {
    std::string first = randomtext(100001, 12), rest = randomtext(1000, 13);
    // The directory's name takes each of the ways a Linux name may differ
    // from the program's form, which the handler must undo as well.
    for (auto [sig, name] :
         {std::pair{SIGINT, "tmp"}, {SIGTERM, "tmp\xE9"}, {SIGHUP, "tmp\xF0\x9F\x98\x80"}}) {
        Scratch s;
        std::string dir = s.at(name);
        std::filesystem::create_directory(dir);
        Piped b = startpiped({bin("collate"), "-T", dir, "-o", s.at("out")});
        ASSERT_GT(b.pid, 0);
        EXPECT_TRUE(writeall(b.in, first));
        ASSERT_TRUE(waitforentry(dir));
        kill(b.pid, sig);
        int status;
        ASSERT_TRUE(
            vytest::waitexit(b.pid, &status, "collate to end of signal " + std::to_string(sig)));
        ::close(b.in);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_TRUE(entries(dir).empty()) << sig;
        EXPECT_FALSE(std::filesystem::exists(s.at("out")));
    }
    Scratch s;
    std::string dir = s.at("tmp");
    std::filesystem::create_directory(dir);
    Piped b = startpiped({bin("collate"), "-T", dir, "-o", s.at("out")}, SIGINT);
    ASSERT_GT(b.pid, 0);
    EXPECT_TRUE(writeall(b.in, first));
    ASSERT_TRUE(waitforentry(dir));
    kill(b.pid, SIGINT);
    EXPECT_TRUE(writeall(b.in, rest));
    ::close(b.in);
    int status;
    ASSERT_TRUE(vytest::waitexit(b.pid, &status, "collate to end, its interrupt ignored"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readfile(s.at("out")), bytesorted(first + rest));
    EXPECT_TRUE(entries(dir).empty());
}

// A write that fails names the file and why, and the runs go, also the one
// being written: run 0 that does not fit, the run of an intermediate merge,
// or the output after the runs. A reader of the output that has gone away
// ends collate quietly, runs removed too.
TEST(Exits, FailedWritesSayWhyAndRemoveTheRuns) {
    struct Case {
        int lines;
        rlim_t fsize;
        std::string failing; // the end of the name that failed
    };
    const Case cases[] = {
        {100001, 200000, ".000"},
        {1000001, 1000000, ".011"},
        {150000, 700000, "/out"},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string dir = s.at("tmp");
        std::filesystem::create_directory(dir);
        std::string in = s.file("in", randomtext(c.lines, 14));
        Result r = collatelimited({"-T", dir, "-o", s.at("out"), in}, c.fsize, s);
        EXPECT_EQ(r.code, 2) << c.failing;
        EXPECT_TRUE(r.err.starts_with("sort: write " + (c.failing == "/out" ? s.path() : dir)))
            << r.err;
        EXPECT_TRUE(r.err.ends_with(c.failing + ": File too large\n")) << r.err;
        EXPECT_TRUE(entries(dir).empty()) << c.failing;
    }

    Scratch s;
    std::string dir = s.at("tmp");
    std::filesystem::create_directory(dir);
    std::string text = randomtext(150000, 15), in = s.file("in", text);
    std::string c = bin("collate") + " -T " + dir + " " + in;
    Result r = run({"/bin/sh", "-c", c + " > /dev/full"});
    EXPECT_EQ(r.err, "sort: write standard output: No space left on device\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(entries(dir).empty());

    r = run({"/bin/sh", "-c", "{ " + c + "; echo $? > " + s.at("status") + "; } | head -1"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, bytesorted(text).substr(0, bytesorted(text).find('\n') + 1));
    EXPECT_EQ(readfile(s.at("status")), "2\n");
    EXPECT_TRUE(entries(dir).empty());
}

struct ExitCase {
    std::vector<std::string> args;
    std::string in, out, err;
    int code;
    bool nostdout = false; // started with standard output closed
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
        {{"-o", "/dev/full"}, "a\n", "", "sort: write /dev/full: No space left on device\n", 2},
        {{"-o", "/dev/full"},
         randomtext(20000, 9),
         "",
         "sort: write /dev/full: No space left on device\n",
         2},
        // a NUL inside a line is a byte of the line like any other
        {{"-u"}, "a\0z\na\0b\na\na\0\n"s, "a\na\0\na\0b\na\0z\n"s, "", 0},
        {{"-u", "-r"}, "a\0z\na\1\na\na\0\n"s, "a\1\na\0z\na\0\na\n"s, "", 0},
        // long options mean their letters
        {{"--reverse", "--unique"}, "a\nb\na\n", "b\na\n", "", 0},
        {{"--field-separator=:", "--key", "2,2"}, "x:b\ny:a\n", "y:a\nx:b\n", "", 0},
        {{"--numeric-sort", "--field-separator", ":", "--key=2,2"},
         "x:10\ny:9\n",
         "y:9\nx:10\n",
         "",
         0},
        {{"--ignore-case"}, "a\nB\n", "a\nB\n", "", 0},
        {{"--dictionary-order"}, "-b\na\n", "a\n-b\n", "", 0},
        {{"--ignore-nonprinting"}, "\1b\na\n", "a\n\1b\n", "", 0},
        {{"--month-sort"}, "feb\njan\n", "jan\nfeb\n", "", 0},
        {{"--output=/dev/full"}, "a\n", "", "sort: write /dev/full: No space left on device\n", 2},
        {{"--output", "/dev/full"},
         "a\n",
         "",
         "sort: write /dev/full: No space left on device\n",
         2},
        {{"/nonexistent/in"}, "", "", "sort: open /nonexistent/in: No such file or directory\n", 2},
        {{"-o", "/nonexistent/out"},
         "a\n",
         "",
         "sort: create /nonexistent/out: No such file or directory\n",
         2},
        {{"/"}, "", "", "sort: read /: Is a directory\n", 2},
        {{"-c", "/"}, "", "", "sort: read /: Is a directory\n", 2},
        // standard output closed: nothing to write is no failure, a line is
        {{}, "", "", "", 0, true},
        {{}, "a\n", "", "sort: write standard output: Bad file descriptor\n", 2, true},
    };
    for (const ExitCase &c : cases) {
        vytest::Run run;
        run.argv = c.args;
        run.argv.insert(run.argv.begin(), bin("collate"));
        run.in = c.in;
        run.nostdout = c.nostdout;
        Result r = vytest::run(run);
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

    // A new file gets 0666 less the umask, as one the shell makes; a file
    // there already keeps its own mode, whatever the umask.
    struct Mode {
        int umask, before, after; // before: -1 for no file yet
    };
    const Mode modes[] = {{022, -1, 0644}, {002, -1, 0664}, {022, 0604, 0604}, {077, 0646, 0646}};
    for (const Mode &m : modes) {
        std::string out = s.at("mode");
        std::filesystem::remove(out);
        if (m.before >= 0) s.file("mode", "old\n", m.before);
        vytest::Run run;
        run.argv = {bin("collate"), "-o", out, in};
        run.umask = m.umask;
        r = vytest::run(run);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(readfile(out), "a\nb\nc\n");
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        char mode[16], want[16];
        snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        snprintf(want, sizeof want, "%04o", m.after);
        EXPECT_STREQ(mode, want) << std::oct << "umask " << m.umask << ", before " << m.before;
    }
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

// collate shares its open files as any sequential reader and writer does:
// two collates writing one after the other into one descriptor (the second
// appends); standard input named twice (read once, to its end); a reader
// after collate on the same input (nothing is left for it); and the -v
// report sent to the output's file while a merge writes there (the two
// come one after the other, neither written over).
TEST(Exits, InStepWithOtherUsersOfTheFile) {
    Scratch s;
    std::string a = s.file("a", "2\n1\n"), b = s.file("b", "4\n3\n"), c = bin("collate");
    struct Case {
        std::string cmd, out;
    };
    const Case cases[] = {
        {"{ " + c + " " + a + "; " + c + " " + b + "; }", "1\n2\n3\n4\n"},
        {c + " - - < " + a, "1\n2\n"},
        {"{ " + c + " > /dev/null; cat; } < " + a, ""},
    };
    for (const Case &k : cases) {
        Result r = run({"/bin/sh", "-c", k.cmd + " > " + s.at("out")});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(readfile(s.at("out")), k.out) << k.cmd;
    }

    std::string in = s.file("in", randomtext(150000, 16, 26, 3));
    std::string tmp = s.at("tmp");
    std::filesystem::create_directory(tmp);
    Result apart = collate({"-v", "-T", tmp, in});
    ASSERT_EQ(apart.code, 0);
    Result r =
        run({"/bin/sh", "-c", c + " -v -T " + tmp + " " + in + " > " + s.at("both") + " 2>&1"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string both = readfile(s.at("both"));
    EXPECT_EQ(both.size(), apart.out.size() + apart.err.size());
    EXPECT_TRUE(both.starts_with(apart.err.substr(0, apart.err.find("=========\n"))));
}

// Lines much longer than the stream's buffer, identical or sharing long
// prefixes.
TEST(Exits, LongLines) {
    std::string x(30000, 'x');
    std::vector<std::string> v;
    for (int i = 0; i < 300; i++) v.push_back(i % 3 ? x : x.substr(0, 29000 + i) + "y");
    std::string in = joinlines(v);
    std::sort(v.begin(), v.end());
    Result r = collate({}, in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == joinlines(v));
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

// The first n lines of a text whose lines end with eol.
std::string firstlines(const std::string &text, int n, char eol = '\n') {
    size_t at = 0;
    for (int i = 0; i < n && at < text.size(); i++) at = text.find(eol, at) + 1;
    return text.substr(0, at);
}

// The orders beyond the classic ones, as GNU sort has them: stable fields,
// NUL-ended lines holding newlines and blanks, sizes with units (du's, and
// negative ones and zeros), and version strings with the forms releases
// take; in memory and through the runs.
TEST(Oracle, StableZeroHumanAndVersionAgreeWithGnuSort) {
    std::mt19937 rng(23);
    std::string words, zero, sizes, versions;
    auto pick = [&](const char *s) { return s[rng() % strlen(s)]; };
    const char *units = "KMGTPEZYk";
    const char *pre[] = {"", "", "v", "pkg-", "lib", "app_", ".", "x", "1:"};
    const char *post[] = {"",   "",        "",     "-rc1", "~rc2", "~",     "a",
                          "b2", ".tar.gz", ".deb", "-1",   ".1a",  "+git3", "-beta"};
    for (int i = 0; i < 160000; i++) {
        for (int w = 1 + rng() % 4; w > 0; w--) {
            for (int j = 1 + rng() % 3; j > 0; j--) words += pick("abcab");
            if (w > 1) words += ' ';
        }
        words += '\n';

        for (int j = rng() % 8; j > 0; j--) zero += pick("ab c\n\t1");
        zero += '\0';

        int kind = rng() % 10;
        if (kind == 0) sizes += '-';
        sizes += std::to_string(rng() % (kind < 5 ? 1000 : 20));
        if (rng() % 3 == 0) sizes += "." + std::to_string(rng() % 10);
        if (rng() % 5 != 0) sizes += units[rng() % strlen(units)];
        if (rng() % 4 == 0) sizes += "\t/home/" + std::to_string(rng() % 50);
        sizes += '\n';

        std::string v = pre[rng() % (sizeof pre / sizeof *pre)];
        for (int n = 1 + rng() % 4; n > 0; n--) {
            if (n < 4 && v.size() && v.back() != '-' && v.back() != ':' && v.back() != '.')
                v += '.';
            v += std::to_string(rng() % (rng() % 4 ? 12 : 200));
        }
        if (rng() % 6 == 0) v.insert(v.size() - 1, "0"); // a leading zero
        versions += v + post[rng() % (sizeof post / sizeof *post)] + '\n';
    }
    struct Case {
        std::vector<std::string> args;
        const std::string *in;
        char eol;
    };
    const Case cases[] = {
        {{"-s", "-k2,2"}, &words, '\n'}, {{"-s", "-r", "-k2,2"}, &words, '\n'},
        {{"-z"}, &zero, '\0'},           {{"-z", "-k2,2"}, &zero, '\0'},
        {{"-h"}, &sizes, '\n'},          {{"-h", "-r"}, &sizes, '\n'},
        {{"-s", "-h"}, &sizes, '\n'},    {{"-V"}, &versions, '\n'},
        {{"-r", "-V"}, &versions, '\n'}, {{"-s", "-t.", "-k2,2V"}, &versions, '\n'},
    };
    for (const Case &c : cases) {
        for (int n : {30000, 160000}) {
            std::string in = firstlines(*c.in, n, c.eol);
            Result ours = collate(c.args, in);
            Result theirs = gnusort(c.args, in);
            ASSERT_EQ(theirs.code, 0);
            EXPECT_EQ(ours.code, 0) << ours.err;
            EXPECT_EQ(ours.err, "");
            EXPECT_TRUE(ours.out == theirs.out) << testing::PrintToString(c.args) << " " << n;
        }
    }
}

// Lines holding the bytes 0 and 1 (and 2, just above them) among letters,
// through the runs: -u keeps exactly the distinct lines, plain, reversed and
// folded, and the order is GNU sort's; under -f it is GNU sort's with both
// sides folded, since which of the equal lines comes first may differ.
TEST(Oracle, LinesWithNulKeepTheirIdentity) {
    std::mt19937 rng(17);
    const char alphabet[] = {'\0', '\1', '\2', 'a', 'A', 'b'};
    std::string in;
    for (int i = 0; i < 150000; i++) {
        for (int n = rng() % 7; n > 0; n--) in += alphabet[rng() % sizeof alphabet];
        in += '\n';
    }
    auto fold = [](std::string t) {
        for (char &ch : t)
            if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
        return t;
    };
    const std::vector<std::string> cases[] = {{},           {"-u"}, {"-r"},
                                              {"-u", "-r"}, {"-f"}, {"-u", "-f"}};
    for (const std::vector<std::string> &args : cases) {
        Result ours = collate(args, in);
        Result theirs = gnusort(args, in);
        ASSERT_EQ(theirs.code, 0);
        EXPECT_EQ(ours.code, 0) << ours.err;
        bool folded = std::find(args.begin(), args.end(), "-f") != args.end();
        if (folded)
            EXPECT_TRUE(fold(ours.out) == fold(theirs.out)) << testing::PrintToString(args);
        else
            EXPECT_TRUE(ours.out == theirs.out) << testing::PrintToString(args);
    }
}

} // namespace
