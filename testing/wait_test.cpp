// The net itself: every kind of wait gives up at its deadline, says what it
// waited for, and leaves no child behind.
#include "testing/procs.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

vytest::Result result;

// A program that never ends, holding its output open or having closed it,
// run in the test's group or in one of its own: killed together with what
// it started, a child in its group or one in a session of its own.
TEST(Waits, ARunThatOutlivesItsDeadlineIsKilledAndNamed) {
    struct Case {
        const char *script;
        bool newgroup;
        const char *named;
    } cases[] = {
        {"sleep 30 & echo $! > $CHILD; wait", false,
         "gave up after %d s waiting for `sh -c sleep 30 & echo $! > $CHILD; wait` to end (killed "
         "it and all it started)"},
        {"exec >&- 2>&-; sleep 30 & echo $! > $CHILD; wait", false,
         "waiting for `sh -c exec >&- 2>&-; sleep 30 & echo $! > $CHILD; wait` to end"},
        {"setsid sleep 30 & echo $! > $CHILD; wait", true,
         "waiting for `sh -c setsid sleep 30 & echo $! > $CHILD; wait` to end"},
    };
    vytest::Deadline d("run to give up by itself", 20);
    for (const Case &c : cases) {
        vytest::Scratch s;
        static vytest::Run r;
        r = vytest::Run{};
        r.argv = {"sh", "-c", c.script};
        r.path = "/bin/sh";
        r.env = {"CHILD=" + s.at("child")};
        r.newgroup = c.newgroup;
        r.timeout = 1;
        char named[256];
        snprintf(named, sizeof named, c.named, vytest::seconds(1));
        EXPECT_NONFATAL_FAILURE(result = vytest::run(r), named);
        EXPECT_EQ(result.signal, SIGKILL) << c.script;
        EXPECT_TRUE(result.timedout) << c.script;
        pid_t child = atoi(vytest::readfile(s.at("child")).c_str());
        ASSERT_GT(child, 0) << c.script;
        EXPECT_TRUE(vytest::waituntil(
            "the shell's sleep to be gone",
            [&] {
                std::vector<vytest::Proc> p = vytest::process(child);
                return p.empty() || p[0].state == 'Z' || p[0].comm != "sleep";
            },
            2))
            << c.script;
    }
}

TEST(Waits, AChildThatNeverEndsIsKilledReapedAndNamed) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);
        for (;;) pause();
    }
    int status = 0;
    testing::AssertionResult r = vytest::waitexit(pid, &status, "the sleeper", 1);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.message(), ("gave up after " + std::to_string(vytest::seconds(1)) +
                               " s waiting for the sleeper (killed it)")
                                  .c_str());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped already";
    EXPECT_EQ(errno, ECHILD);
}

TEST(Waits, AConditionThatNeverHoldsIsNamed) {
    testing::AssertionResult r = vytest::waituntil(
        "a file that never comes", [] { return false; }, 1);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.message(), ("gave up after " + std::to_string(vytest::seconds(1)) +
                               " s waiting for a file that never comes")
                                  .c_str());
    EXPECT_TRUE(vytest::waituntil(
        "what holds at once", [] { return true; }, 1));
}

// A blocking call that never returns: the process ends, naming the case and
// the wait, and takes the victim with it.
TEST(WaitsDeathTest, ADeadlinePastEndsTheProcessNamingTheWait) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the victim is this process's child
    static pid_t victim = fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        for (;;) pause();
    }
    std::string want = "^WaitsDeathTest.ADeadlinePastEndsTheProcessNamingTheWait: gave up after " +
                       std::to_string(vytest::seconds(1)) +
                       " s waiting for a pipe nobody writes\n$";
    EXPECT_EXIT(
        {
            int p[2];
            if (pipe(p) < 0) _exit(3);
            vytest::Deadline d("a pipe nobody writes", 1, victim);
            char c;
            [[maybe_unused]] ssize_t n = read(p[0], &c, 1);
            _exit(4);
        },
        testing::ExitedWithCode(1), want);
    int status = 0;
    EXPECT_TRUE(vytest::waitexit(victim, &status, "the victim", 1));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Over in time, a deadline does nothing.
    { vytest::Deadline d("nothing at all", 1); }
}

} // namespace
