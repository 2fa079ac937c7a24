/*
 * Checks how a process ends: by a status string, through its exit functions, by fatal, by a failed
 * assertion or by a termination signal. The endings run in the child processes of death tests, so
 * exit functions registered and program names set there do not reach later cases. Helpers write
 * marker words to descriptor 2, because a death test matches the child's standard error as well as
 * its exit code or signal.
 */
#include "vyr/vyr.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using ::testing::ExitedWithCode;

TEST(ExitDeathTest, StatusesMapToCodes) {
    struct Case {
        const char *status;
        int code;
    } cases[] = {{nullptr, 0}, {"", 0}, {"false", 1}, {"order", 1}, {"usage", 2}, {"write", 2}};
    for (const Case &c : cases)
        EXPECT_EXIT(vyr::exits(c.status), ExitedWithCode(c.code), "")
            << (c.status ? c.status : "null");
}

void first() {
    vyr::fprint(2, "first ");
}
void second() {
    vyr::fprint(2, "second ");
}
void withdrawn() {
    vyr::fprint(2, "withdrawn ");
}
void third() {
    vyr::fprint(2, "third ");
}

// The table is popped from its end and atexitdont leaves a null in the withdrawn slot, which exits
// skips. The anchors in the pattern make a stray marker fail the test.
TEST(ExitDeathTest, FunctionsRunNewestFirstSkippingWithdrawn) {
    EXPECT_EXIT(
        {
            vyr::atexit(first);
            vyr::atexit(second);
            vyr::atexit(withdrawn);
            vyr::atexit(third);
            vyr::atexitdont(withdrawn);
            vyr::exits(nullptr);
        },
        ExitedWithCode(0), "^third second first $");
}

void counted() {
    vyr::fprint(2, "ran ");
}

// Whichever thread comes second pauses inside exits, so the joins do not complete before the
// process is gone. Both pass the same status, which makes the code 2 whoever wins.
TEST(ExitDeathTest, FromAnotherThreadRunsFunctionsOnce) {
    EXPECT_EXIT(
        {
            vyr::atexit(counted);
            vytest::Deadline d("one of two threads calling exits to end the process");
            std::thread t([] { vyr::exits("usage"); });
            std::thread u([] { vyr::exits("usage"); });
            t.join();
            u.join();
        },
        ExitedWithCode(2), "^ran $");
}

void failingflush() {
    vyr::exits("write");
}

// failingflush was registered last and so runs first. Its nested exits pops counted, then ends the
// process with 2; the outer call, which had worked out code 0, never reaches its own _exit.
TEST(ExitDeathTest, ExitFunctionMayChangeTheStatus) {
    EXPECT_EXIT(
        {
            vyr::atexit(counted);
            vyr::atexit(failingflush);
            vyr::exits(nullptr);
        },
        ExitedWithCode(2), "^ran $");
}

TEST(ExitDeathTest, FatalNamesTheProgram) {
    EXPECT_EXIT(
        {
            vyr::vy_argv0("prog");
            vyr::fatal("bad %s %d", "thing", 3);
        },
        ExitedWithCode(2), "^prog: bad thing 3\n$");
    // A message that brings its own newline gets no second one.
    EXPECT_EXIT(
        {
            vyr::vy_argv0("prog");
            vyr::fatal("ends in newline\n");
        },
        ExitedWithCode(2), "^prog: ends in newline\n$");
}

// The expected line number is taken as __LINE__ + 1, so the failing VY_ASSERT must stay directly
// under that declaration; even a comment line between them breaks the match.
TEST(ExitDeathTest, AssertNamesTheModule) {
    vyr::VY_assert(1, "event", 10); // holds: returns
    EXPECT_DEATH(vyr::VY_assert(0, "event", 42), "event, line 42");
    // The macro names the file it stands in, without its directories.
    int line = __LINE__ + 1;
    EXPECT_DEATH(VY_ASSERT(1 + 1 == 3),
                 "assertion failed in exit_test\\.cpp, line " + std::to_string(line) + "\n");
    VY_ASSERT(2 > 1);
}

void lastwords() {
    vyr::write(2, "last words ", 11);
}

// Each of the three signals runs the function and then ends the process by
// itself; one that was held waits for its release; one ignored beforehand
// stays ignored.
TEST(TermDeathTest, SignalsRunTheFunctionThenEndTheProcess) {
    using ::testing::KilledBySignal;
    // Reaching exits(nullptr) would give exit code 0, so KilledBySignal also shows that the
    // process did not survive raise.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                vyr::atterm(lastwords);
                raise(sig);
                vyr::exits(nullptr);
            },
            KilledBySignal(sig), "^last words $")
            << sig;
    }
    // "held" coming before "last words" shows that raise returned while the signal was held and
    // that termrelease let it through.
    EXPECT_EXIT(
        {
            vyr::atterm(lastwords);
            vyr::termhold();
            raise(SIGTERM);
            vyr::write(2, "held ", 5);
            vyr::termrelease();
            vyr::exits(nullptr);
        },
        KilledBySignal(SIGTERM), "^held last words $");
    // SIG_IGN has to be set before atterm, since the case is about a disposition that atterm finds
    // already in place.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            vyr::atterm(lastwords);
            raise(SIGHUP);
            vyr::write(2, "still here", 10);
            vyr::exits(nullptr);
        },
        ExitedWithCode(0), "^still here$");
}

} // namespace
