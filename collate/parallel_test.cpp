// collate on several threads, through the binary: the same bytes as on one
// thread whatever the number of threads, with groups merged while the input
// is still read; and a failure or a signal in the middle of the workers'
// sorting and merging removes every run, also those being written.
#include "testing/collaterun.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using vytest::bin;
using vytest::collatelimited;
using vytest::Piped;
using vytest::readfile;
using vytest::Result;
using vytest::Scratch;
using vytest::startpiped;
using vytest::writeall;

// n lines "kKKK N" with 300 keys, equal keys with different numbers and,
// now and then, the same line twice; long enough lines now and then that a
// block of a run ends inside one.
std::string tying(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n * 10L);
    char line[32];
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof line, "k%03u %u", (unsigned)(rng() % 300), (unsigned)(rng() % 5000));
        s += line;
        if (i % 250000 == 3) s.append(70000, 'x');
        s += '\n';
    }
    return s;
}

Result collate(std::vector<std::string> args, const std::string &in) {
    vytest::Run r;
    r.argv = {bin("collate")};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.in = in;
    r.timeout = 60;
    return vytest::run(r);
}

bool empty(const std::string &dir) {
    return std::filesystem::is_empty(dir);
}

std::string withline(std::string text, size_t at, const std::string &line) {
    return text.insert(at, line + "\n");
}

// The same bytes on one thread, the default and three, every run removed:
// 1200001 lines make runs 0 to 12, runs 0 to 9 merged while the input is
// read, then 10 to 13 into the output; exactly ten runs (1000000 lines),
// merged straight into the output with no group; and a line of 3 MB among
// 150000 lines, longer than any block of a run that a merge reads.
TEST(Parallel, SameBytesOnAnyNumberOfThreads) {
    const std::string eleven = tying(1200001, 41), ten = tying(1000000, 44),
                      longline = withline(tying(150000, 45), 700000, std::string(3 << 20, 'y'));
    struct Case {
        const std::string *in;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {&eleven, {}},
        {&eleven, {"-u", "-k1,1"}},
        {&eleven, {"-s", "-r", "-k1,1"}},
        {&eleven, {"-f", "-u", "-k2,2n"}},
        {&ten, {}},
        {&ten, {"-u", "-k1,1"}},
        {&longline, {}},
        {&longline, {"-s", "-k2,2n"}},
    };
    for (const Case &c : cases) {
        std::string want;
        for (const char *threads : {"--parallel=1", "", "--parallel=2", "--parallel=3"}) {
            Scratch s;
            std::vector<std::string> a = c.args;
            a.insert(a.begin(), {"-T", s.path()});
            if (*threads) a.push_back(threads);
            Result r = collate(a, *c.in);
            std::string what = std::to_string(c.in->size()) + " bytes " + testing::PrintToString(a);
            ASSERT_EQ(r.code, 0) << what << r.err;
            EXPECT_EQ(r.err, "") << what;
            if (want.empty())
                want = r.out;
            else
                EXPECT_TRUE(r.out == want) << what;
            EXPECT_TRUE(empty(s.path())) << what;
        }
        EXPECT_FALSE(want.empty());
    }
}

// Under a low limit on descriptors, or on address space, every number of
// threads sorts, to the same bytes as one thread without the limit: fewer
// runs merged at a time, fewer batches written side by side, fewer threads
// where their stacks would crowd the sort, and threads that cannot have
// their memory leaving their work to the others. Below
// what a two-way merge needs, the sort fails with the usual message.
TEST(Parallel, LowLimitsSortAllTheSame) {
    const std::string in = tying(1200001, 46);
    Scratch s;
    std::string file = s.file("in", in);
    Result one = collate({"--parallel=1", "-T", s.path(), file}, "");
    ASSERT_EQ(one.code, 0) << one.err;
    struct Case {
        std::string limit;
        bool fromfile;
    };
    std::vector<Case> cases = {{"--nofile=10", true}, {"--nofile=10", false}, {"--nofile=7", true}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers need far more address space than such a limit.)
    cases.push_back({"--as=" + std::to_string(500000L * 1024), true});
    cases.push_back({"--as=" + std::to_string(120000L * 1024), false});
    cases.push_back({"--as=" + std::to_string(60000L * 1024), false});
    // Where one thread alone barely fits: the workers' stacks must leave it room.
    cases.push_back({"--as=" + std::to_string(20000L * 1024), false});
#endif
    for (const Case &c : cases)
        for (const char *threads : {"--parallel=1", "--parallel=2", "--parallel=8", ""}) {
            Scratch t;
            vytest::Run r;
            r.argv = {"/usr/bin/prlimit", c.limit, bin("collate"), "-T", t.path()};
            if (*threads) r.argv.push_back(threads);
            if (c.fromfile)
                r.argv.push_back(file);
            else
                r.in = in;
            r.timeout = 60;
            Result got = vytest::run(r);
            std::string what = c.limit + " " + threads + (c.fromfile ? " file" : " pipe");
            ASSERT_EQ(got.code, 0) << what << ": " << got.err;
            EXPECT_EQ(got.err, "") << what;
            EXPECT_TRUE(got.out == one.out) << what;
            EXPECT_TRUE(empty(t.path())) << what;
        }
    Result low = vytest::run(
        {"/usr/bin/prlimit", "--nofile=5", bin("collate"), "--parallel=4", "-T", s.path(), file});
    EXPECT_EQ(low.code, 2);
    EXPECT_TRUE(low.err.starts_with("sort: reopen " + s.path() + "/sort.")) << low.err;
    EXPECT_TRUE(low.err.ends_with(": Too many open files\n")) << low.err;
}

// A merge of a worker that cannot write its run, while the input is still
// read (the run has no name yet, and the message names its directory) or
// once it has ended (the message names the run): said, and every run goes.
TEST(Parallel, AFailedMergeRemovesEveryRun) {
    Scratch s;
    std::string dir = s.at("tmp");
    std::filesystem::create_directory(dir);
    std::string in = s.file("in", tying(2100001, 42));
    Result r = collatelimited({"--parallel=8", "-T", dir, "-o", s.at("out"), in}, 1500000, s,
                              vytest::seconds(60));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(r.err.starts_with("sort: write " + dir)) << r.err;
    EXPECT_TRUE(r.err.ends_with(": File too large\n")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(empty(dir));
    EXPECT_FALSE(std::filesystem::exists(s.at("out")));
}

// Signals, one or several back to back, at moments spread over a sort on
// eight threads: while batches are sorted and written and a group merged
// beside the reading (the input still open), and once the input has ended,
// while the last groups and the output are merged. Whenever they come, no
// run is left, the output is not made, and the first signal ends collate
// (of signals that wait together, the kernel hands over the lowest first).
TEST(Parallel, SignalsRemoveTheRunsOfEveryThread) {
    const std::string in = tying(1300001, 43);
    struct Case {
        std::vector<int> sigs;
        bool closed; // the input has ended
        int ms;      // after the input is written
    };
    const Case cases[] = {
        {{SIGTERM}, false, 0},          {{SIGINT, SIGINT}, false, 5},
        {{SIGHUP, SIGTERM}, false, 30}, {{SIGTERM, SIGTERM, SIGINT}, true, 0},
        {{SIGINT}, true, 10},           {{SIGHUP, SIGHUP}, true, 40},
        {{SIGTERM}, true, 120},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string dir = s.at("tmp");
        std::filesystem::create_directory(dir);
        Piped ch = startpiped({bin("collate"), "--parallel=8", "-T", dir, "-o", s.at("out")});
        ASSERT_GT(ch.pid, 0);
        ASSERT_TRUE(writeall(ch.in, in));
        if (c.closed) ::close(ch.in);
        usleep(c.ms * 1000);
        for (int sig : c.sigs) kill(ch.pid, sig);
        int status;
        ASSERT_TRUE(vytest::waitexit(ch.pid, &status, "collate to end by its signal"));
        if (!c.closed) ::close(ch.in);
        std::string what = std::string(sigabbrev_np(c.sigs[0])) + " after " + std::to_string(c.ms) +
                           " ms" + (c.closed ? ", input ended" : "");
        // Once the input has ended, a sort that is quick enough is done
        // before the signal.
        if (c.closed && WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
        ASSERT_TRUE(WIFSIGNALED(status)) << what << " " << status;
        bool first = false;
        for (size_t k = 0, low = c.sigs[0]; k < c.sigs.size(); k++) {
            low = std::min<size_t>(low, c.sigs[k]);
            first |= WTERMSIG(status) == (int)low;
        }
        EXPECT_TRUE(first) << what << ": ended by " << sigabbrev_np(WTERMSIG(status));
        EXPECT_TRUE(empty(dir)) << what;
        EXPECT_FALSE(std::filesystem::exists(s.at("out"))) << what;
        for (const auto &e : std::filesystem::directory_iterator(s.path()))
            EXPECT_EQ(e.path().filename().string().find(".sort."), std::string::npos) << what;
    }
}

} // namespace
