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

// 1200001 lines make runs 0 to 12; runs 0 to 9 are merged while the input
// is read, into run 13, which has no number until the input ends, then 10
// to 13 into the output. One thread, the default, and three give the same
// bytes.
TEST(Parallel, SameBytesOnAnyNumberOfThreads) {
    const std::string in = tying(1200001, 41);
    const std::vector<std::string> cases[] = {
        {}, {"-u", "-k1,1"}, {"-s", "-r", "-k1,1"}, {"-f", "-u", "-k2,2n"}};
    for (const std::vector<std::string> &args : cases) {
        std::string want;
        for (const char *threads : {"--parallel=1", "", "--parallel=3"}) {
            Scratch s;
            std::vector<std::string> a = args;
            a.insert(a.begin(), {"-T", s.path()});
            if (*threads) a.push_back(threads);
            Result r = collate(a, in);
            std::string what = testing::PrintToString(a);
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
