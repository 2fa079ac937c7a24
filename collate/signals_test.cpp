// Signals that end a sort, however many and however soon after each other:
// every run goes, the output is not made, and collate ends by the signal
// it got first. On a real spill: collate reads a pipe, has made its first
// run, and the signals come while it reads on.
#include "testing/collaterun.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vytest::bin;
using vytest::Piped;
using vytest::Scratch;
using vytest::startpiped;
using vytest::writeall;

using Clock = std::chrono::steady_clock;

// 100001 short lines: one run of 100000 and a line in memory.
const std::string &spill() {
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 100001; i++) s += std::string(1, 'a' + i * 7 % 26) + "\n";
        return s;
    }();
    return text;
}

// Waits, a few seconds at most, until the directory holds something.
bool waitforentry(const std::string &dir) {
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        if (!std::filesystem::is_empty(dir)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// How the child ended: its wait status, or -1 when it has not ended within
// the deadline (it is then killed).
int waitend(pid_t pid) {
    int status;
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string names(const std::vector<int> &sigs) {
    std::string s;
    for (int sig : sigs) s += std::string(s.empty() ? "" : "_") + sigabbrev_np(sig);
    return s;
}

class BackToBack : public testing::TestWithParam<std::vector<int>> {};

// The signals sent at once, 20 times. Which one collate got first is the
// kernel's to say when several wait together (it hands over the lowest
// first), so the one that ends it is the first sent, or the lowest of the
// first few: never one that came after a lower one.
TEST_P(BackToBack, RemoveEveryRunAndEndByTheFirst) {
    const std::vector<int> &sigs = GetParam();
    std::vector<int> first; // the lowest of the first k signals, for each k
    for (size_t k = 0; k < sigs.size(); k++)
        first.push_back(*std::min_element(sigs.begin(), sigs.begin() + k + 1));
    for (int rep = 0; rep < 20; rep++) {
        Scratch s;
        std::string dir = s.at("tmp");
        std::filesystem::create_directory(dir);
        Piped c = startpiped({bin("collate"), "-T", dir, "-o", s.at("out")});
        ASSERT_GT(c.pid, 0);
        ASSERT_TRUE(writeall(c.in, spill()));
        ASSERT_TRUE(waitforentry(dir)) << "no run made in " << dir;
        for (int sig : sigs) kill(c.pid, sig);
        int status = waitend(c.pid);
        ::close(c.in);
        ASSERT_NE(status, -1) << "collate did not end after the signals, time " << rep;
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ", time " << rep;
        EXPECT_NE(std::find(first.begin(), first.end(), WTERMSIG(status)), first.end())
            << "ended by " << sigabbrev_np(WTERMSIG(status)) << ", time " << rep;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "runs left, time " << rep;
        EXPECT_FALSE(std::filesystem::exists(s.at("out"))) << rep;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, BackToBack,
    testing::Values(std::vector<int>{SIGTERM, SIGTERM}, std::vector<int>{SIGINT, SIGINT},
                    std::vector<int>{SIGHUP, SIGHUP}, std::vector<int>{SIGTERM, SIGTERM, SIGTERM},
                    std::vector<int>{SIGINT, SIGINT, SIGINT}, std::vector<int>{SIGTERM, SIGINT},
                    std::vector<int>{SIGTERM, SIGHUP, SIGINT},
                    std::vector<int>{SIGINT, SIGTERM, SIGHUP}),
    [](const testing::TestParamInfo<std::vector<int>> &i) { return names(i.param); });

const char strace[] = "/usr/bin/strace";

// The process strace started to run the program (strace may start others
// of its own first, to try what the system can do).
pid_t tracee(pid_t tracer, const std::string &program) {
    std::string path =
        "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        std::ifstream f(path);
        for (pid_t pid; f >> pid;) {
            std::error_code e;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", e);
            if (!e && exe == program) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

class DuringTheCleanup : public testing::TestWithParam<std::vector<int>> {};

// The later signals come while the runs are being removed, each removal
// held up a while by strace: collate has got the first signal for certain,
// and ends by it, whatever the others are.
TEST_P(DuringTheCleanup, TheFirstSignalEndsCollate) {
    ASSERT_EQ(access(strace, X_OK), 0) << "strace is missing (make deps installs it)";
    const std::vector<int> &sigs = GetParam();
    for (int rep = 0; rep < 3; rep++) {
        Scratch s;
        std::string dir = s.at("tmp");
        std::filesystem::create_directory(dir);
        Piped c = startpiped({strace, "-o", "/dev/null", "-e", "trace=unlink", "-e",
                              "inject=unlink:delay_enter=300000", bin("collate"), "-T", dir, "-o",
                              s.at("out")});
        ASSERT_GT(c.pid, 0);
        pid_t pid = tracee(c.pid, bin("collate"));
        ASSERT_GT(pid, 0) << "no process under strace";
        ASSERT_TRUE(writeall(c.in, spill()));
        ASSERT_TRUE(waitforentry(dir)) << "no run made in " << dir;
        kill(pid, sigs[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (size_t k = 1; k < sigs.size(); k++) kill(pid, sigs[k]);
        // strace ends by the signal that ended the process it traced.
        int status = waitend(c.pid);
        ::close(c.in);
        ASSERT_NE(status, -1) << "collate did not end after the signals";
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sigs[0]) << "ended by " << sigabbrev_np(WTERMSIG(status));
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "runs left";
        EXPECT_FALSE(std::filesystem::exists(s.at("out")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DuringTheCleanup,
    testing::Values(std::vector<int>{SIGTERM, SIGINT}, std::vector<int>{SIGTERM, SIGHUP, SIGINT},
                    std::vector<int>{SIGINT, SIGHUP}, std::vector<int>{SIGHUP, SIGTERM, SIGTERM}),
    [](const testing::TestParamInfo<std::vector<int>> &i) { return names(i.param); });

} // namespace
