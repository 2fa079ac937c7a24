#include "vyr/vyr.h"
#include "testing/run.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readall(int fd) {
    std::string s;
    char buf[512];
    long n;
    while ((n = vyr::read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

TEST(Proc, RunsOnTheGivenDescriptorsOnly) {
    int in[2], out[2];
    ASSERT_EQ(vyr::pipe(in), 0);
    ASSERT_EQ(vyr::pipeeof(out), 0);
    // An extra descriptor of ours the command must not see.
    int extra = vyr::open("/dev/null", 0);
    std::string script = "read x; echo \"got $x\"; ls /proc/self/fd | wc -l";
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    int pid = vyr::proc((char **)argv, in[0], out[1], 2, 0);
    ASSERT_GT(pid, 0);
    vyr::close(in[0]);
    vyr::close(out[1]);
    vyr::write(in[1], "hello\n", 6);
    vyr::close(in[1]);
    std::string got = readall(out[0]); // ends once the command is gone
    vyr::close(out[0]);
    vyr::close(extra);
    waitpid(pid, nullptr, 0);
    // 0, 1, 2 and the descriptor ls opens on /proc/self/fd
    EXPECT_EQ(got, "got hello\n4\n");
}

TEST(Proc, MissingProgramIsAFailure) {
    const char *argv[] = {"no-such-program-anywhere", nullptr};
    EXPECT_EQ(vyr::proc((char **)argv, 0, 1, 2, 0), 0);
    char buf[vyr::ERRMAX];
    vyr::snprint(buf, sizeof buf, "%r");
    EXPECT_STREQ(buf, "No such file or directory");
    const char *none[] = {nullptr};
    EXPECT_EQ(vyr::proc((char **)none, 0, 1, 2, 0), 0);
}

TEST(Proc, PipeEndsWhenTheWriterIsGone) {
    int fd[2];
    ASSERT_EQ(vyr::pipeeof(fd), 0);
    vyr::write(fd[1], "x", 1);
    vyr::close(fd[1]);
    char c;
    EXPECT_EQ(vyr::read(fd[0], &c, 1), 1);
    EXPECT_EQ(vyr::read(fd[0], &c, 1), 0);
    vyr::close(fd[0]);
}

TEST(Proc, ThreadsRun) {
    static vyr::Evobj done;
    static int value;
    static int seven = 7;
    int id = vyr::thread([](void *arg) {
        value = *(int *)arg;
        vyr::esignal(&done);
    }, &seven);
    EXPECT_GT(id, 0);
    vyr::ewait(&done);
    EXPECT_EQ(value, 7);
}

// consintr interrupts the caller's whole process group: the caller keeps
// running under its handler, a child in that group without one dies. The
// test runs it all in a fork with a process group of its own.
TEST(Proc, ConsoleInterruptReachesTheGroupAndTheCallerSurvives) {
    pid_t tester = fork();
    if (tester == 0) {
        setpgid(0, 0);
        static volatile sig_atomic_t caught = 0;
        vyr::consonintr([] { caught = caught + 1; });
        const char *argv[] = {"sleep", "30", nullptr};
        int child = vyr::proc((char **)argv, 0, 1, 2, 0);
        if (child == 0) _exit(10);
        vyr::sleep(100);
        if (vyr::consintr() < 0) _exit(11);
        int status;
        waitpid(child, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGINT) _exit(12);
        _exit(caught == 1 ? 0 : 13);
    }
    int status;
    waitpid(tester, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Time, SecondsAndFractions) {
    long t = vyr::time(nullptr);
    double r = vyr::realtime();
    EXPECT_NEAR(r, (double)t, 2.0);
    EXPECT_GT(t, 1700000000L);
    double a = vyr::realtime();
    vyr::sleep(20);
    EXPECT_GE(vyr::realtime() - a, 0.019);
}

} // namespace
