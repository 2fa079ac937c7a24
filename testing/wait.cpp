/*
 * Bounds the waits of a test, either by polling until a deadline or, around a call that blocks, by
 * a watchdog thread. Limits are scaled first, so the messages give the seconds really waited. The
 * polling waits return a failed assertion and the test goes on; the watchdog can't interrupt a
 * stuck thread, so it kills the victim, writes its message and ends the process.
 */
#include "testing/wait.h"
#include "testing/procs.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vytest {

namespace {

enum { POLLMS = 5 };

// "Suite.Case: " of the test running now, or "" outside any.
std::string testname() {
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    if (t == nullptr) return "";
    return std::string(t->test_suite_name()) + "." + t->name() + ": ";
}

std::string gaveup(const std::string &what, int secs) {
    return "gave up after " + std::to_string(secs) + " s waiting for " + what;
}

} // namespace

int seconds(int s) {
    return s * VY_TIMESCALE;
}

struct Deadline::Watch {
    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    std::thread t;
};

Deadline::Deadline(const std::string &what, int secs, pid_t victim) : watch(new Watch) {
    int s = seconds(secs);
    // Written whole before the thread starts, so the watchdog only reads it.
    std::string msg = testname() + gaveup(what, s) + "\n";
    Watch *w = watch.get();
    w->t = std::thread([w, s, victim, msg] {
        std::unique_lock<std::mutex> lk(w->m);
        // The predicate is tested before sleeping, so a destructor that ran before this thread got
        // here is still noticed.
        if (w->cv.wait_for(lk, std::chrono::seconds(s), [w] { return w->over; })) return;
        if (victim > 0) endtree(victim);
        // A negative victim goes to kill as it is and means a process group: -500 kills group 500.
        // With 0 nothing is killed.
        if (victim < 0) ::kill(victim, SIGKILL);
        // The test's thread is stuck: nothing of gtest can report for it.
        [[maybe_unused]] ssize_t n = ::write(2, msg.data(), msg.size());
        _exit(1);
    });
}

Deadline::~Deadline() {
    {
        // Set under the mutex, or the notify could fall between the watchdog's test and its sleep,
        // and the join would last the whole limit.
        std::lock_guard<std::mutex> g(watch->m);
        watch->over = true;
    }
    watch->cv.notify_all();
    watch->t.join();
}

testing::AssertionResult waituntil(const std::string &what, const std::function<bool()> &cond,
                                   int secs) {
    int s = seconds(secs);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(s);
    for (;;) {
        // Tried before the clock is read, so cond runs at least once, and once more after the last
        // sleep.
        if (cond()) return testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > end)
            return testing::AssertionFailure() << gaveup(what, s);
        std::this_thread::sleep_for(std::chrono::milliseconds(POLLMS));
    }
}

testing::AssertionResult waitexit(pid_t pid, int *status, const std::string &what, int secs) {
    int s = seconds(secs), st = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(s);
    for (;;) {
        pid_t got = ::waitpid(pid, &st, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR)
            return testing::AssertionFailure() << "waitpid " << pid << ": " << strerror(errno);
        if (std::chrono::steady_clock::now() > end) {
            endtree(pid);
            // Reaped even after giving up, so no zombie stays and status tells how the process
            // ended.
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            if (status != nullptr) *status = st;
            return testing::AssertionFailure() << gaveup(what, s) << " (killed it)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLLMS));
    }
    if (status != nullptr) *status = st;
    return testing::AssertionSuccess();
}

} // namespace vytest
