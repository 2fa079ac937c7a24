// The suite's last check: nothing that a test started is still running.
// ctest starts every test with a marker in its environment, VYTEST_SUITE set
// to the build directory, and every program a test starts inherits it, also
// one left behind to init; this runs once every test is
// done (the cleanup of a fixture all tests require) and fails naming each
// process that still carries the build's marker, which it then kills.
// Another build's suite, run beside this one, carries another marker, and
// another user's processes show no environment at all; two runs of one
// build's suite at once would see each other's.
#include "testing/procs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

enum {
    GRACEMS = 3000, // for a process that is ending to be gone
};

// The marked processes still running, but for this one and those above it
// (they carry the marker only when it was set by hand before ctest).
std::vector<vytest::Proc> marked(const std::string &mark) {
    std::set<pid_t> above;
    for (pid_t p = getpid(); p > 1;) {
        above.insert(p);
        std::vector<vytest::Proc> me = vytest::process(p);
        p = me.empty() ? 0 : me[0].ppid;
    }
    std::vector<vytest::Proc> left;
    for (const vytest::Proc &p : vytest::processes())
        if (p.state != 'Z' && p.state != 'X' && above.count(p.pid) == 0 &&
            vytest::hasenv(p.pid, mark))
            left.push_back(p);
    return left;
}

} // namespace

int main() {
    const char *build = getenv("VYTEST_SUITE");
    if (build == nullptr || *build == 0) {
        printf("no VYTEST_SUITE in the environment: no test of this suite to look for\n");
        return 0;
    }
    std::string mark = std::string("VYTEST_SUITE=") + build;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GRACEMS);
    std::vector<vytest::Proc> left = marked(mark);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = marked(mark);
    }
    if (left.empty()) {
        printf("nothing that a test of %s started is running\n", build);
        return 0;
    }
    for (const vytest::Proc &p : left) {
        printf("left running by a test: pid %d, `%s` (%s), parent %d\n", p.pid,
               vytest::cmdline(p.pid).c_str(), p.comm.c_str(), p.ppid);
    }
    // Killed only once named, and only the very process found (its start time
    // tells it from another that took its number since).
    for (const vytest::Proc &p : left) {
        std::vector<vytest::Proc> now = vytest::process(p.pid);
        if (!now.empty() && now[0].start == p.start) kill(p.pid, SIGKILL);
    }
    return 1;
}
