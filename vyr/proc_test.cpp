#include "vyr/vyr.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <csignal>
#include <fcntl.h>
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
    std::string got;
    {
        vytest::Deadline d("sh to answer and close its output", vytest::WAITSECONDS, pid);
        vyr::write(in[1], "hello\n", 6);
        vyr::close(in[1]);
        got = readall(out[0]); // ends once the command is gone
    }
    vyr::close(out[0]);
    vyr::close(extra);
    EXPECT_TRUE(vytest::waitexit(pid, nullptr, "sh to end"));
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

// readwatch reads what is there, and ends as at end of input once nobody
// reads the watched pipe; pipegone tells that alone.
TEST(Proc, ReadWatchEndsOnceThePipeHasNoReader) {
    struct Case {
        const char *what;
        bool input, inputend, readergone;
        long want;
    } cases[] = {
        {"input", true, false, false, 1},
        {"end of input", false, true, false, 0},
        {"reader gone", false, false, true, 0},
        {"input and reader gone", true, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int in[2], out[2];
        ASSERT_EQ(vyr::pipe(in), 0);
        ASSERT_EQ(vyr::pipe(out), 0);
        if (c.input) vyr::write(in[1], "x", 1);
        if (c.inputend) vyr::close(in[1]);
        if (c.readergone) vyr::close(out[0]);
        char buf[8];
        EXPECT_EQ(vyr::readwatch(in[0], buf, sizeof buf, out[1]), c.want);
        EXPECT_EQ(vyr::pipegone(out[1]) != 0, c.readergone);
        vyr::close(in[0]);
        vyr::close(out[1]);
        if (!c.inputend) vyr::close(in[1]);
        if (!c.readergone) vyr::close(out[0]);
    }
}

// A pipe or a terminal can keep a reader waiting; a file cannot.
TEST(Proc, ReadWaitsOnlyWhereInputIsStillToCome) {
    vytest::Scratch s;
    vytest::writefile(s.at("f"), "x");
    int file = open(s.at("f").c_str(), O_RDONLY);
    int fd[2];
    ASSERT_EQ(vyr::pipe(fd), 0);
    EXPECT_EQ(vyr::readwaits(file), 0);
    EXPECT_NE(vyr::readwaits(fd[0]), 0);
    EXPECT_NE(vyr::readwaits(-1), 0);
    ::close(file);
    vyr::close(fd[0]);
    vyr::close(fd[1]);
}

TEST(Proc, ThreadsRun) {
    static vyr::Evobj done;
    static int value;
    static int seven = 7;
    int id = vyr::thread(
        [](void *arg) {
            value = *(int *)arg;
            vyr::esignal(&done);
        },
        &seven);
    EXPECT_GT(id, 0);
    vytest::Deadline d("the thread's signal");
    vyr::ewait(&done);
    EXPECT_EQ(value, 7);
}

// Runs body in a fork that leads a process group of its own, as a shell
// would run a pipeline, and returns how the fork ended.
int ingroup(int (*body)()) {
    pid_t tester = fork();
    if (tester == 0) {
        setpgid(0, 0);
        _exit(body());
    }
    int status = 0;
    EXPECT_TRUE(vytest::waitexit(tester, &status, "the forked caller to end"));
    return status;
}

bool diedofintr(int pid) {
    int status;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

// consintr reaches the programs the caller started, each in a group of its
// own, and nothing of the caller's own group: not the caller, not a process
// beside it (the shell that ran it, the program feeding it).
TEST(Proc, ConsoleInterruptReachesStartedProgramsOnly) {
    int status = ingroup([] {
        static volatile sig_atomic_t caught = 0;
        vyr::consonintr([] { caught = caught + 1; });
        pid_t beside = fork();
        if (beside == 0) {
            alarm(20); // gone in time whatever happens to the test
            pause();
            _exit(0);
        }
        const char *argv[] = {"sleep", "30", nullptr};
        int a = vyr::proc((char **)argv, 0, 1, 2, 0);
        int b = vyr::proc((char **)argv, 0, 1, 2, 0);
        if (a == 0 || b == 0) return 10;
        if (getpgid(a) != a || getpgid(b) != b) return 11;
        vyr::sleep(100); // both have started sleep
        if (vyr::consintr() < 0) return 12;
        if (!diedofintr(a) || !diedofintr(b)) return 13;
        vyr::sleep(100);
        int st;
        bool alive = waitpid(beside, &st, WNOHANG) == 0;
        kill(beside, SIGKILL);
        waitpid(beside, &st, 0);
        if (!alive) return 14;
        return caught == 0 ? 0 : 15;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An interrupt that reaches the caller (its terminal's interrupt key) is
// passed on to its programs: under the caller's handler, or before the caller
// ends of it when it has none.
TEST(Proc, InterruptOfTheCallerIsPassedOn) {
    int status = ingroup([] {
        static volatile sig_atomic_t caught = 0;
        vyr::consonintr([] { caught = caught + 1; });
        const char *argv[] = {"sleep", "30", nullptr};
        int a = vyr::proc((char **)argv, 0, 1, 2, 0);
        if (a == 0) return 10;
        vyr::sleep(100);
        kill(getpid(), SIGINT);
        if (!diedofintr(a)) return 11;
        return caught == 1 ? 0 : 12;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    vytest::Scratch dir;
    static std::string mark;
    mark = dir.at("interrupted");
    status = ingroup([] {
        std::string script =
            "trap 'echo > " + mark +
            "; exit 0' INT; i=0; while [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done";
        const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
        if (vyr::proc((char **)argv, 0, 1, 2, 0) == 0) return 10;
        vyr::sleep(200); // the shell has set its trap
        kill(getpid(), SIGINT);
        return 11; // not reached: the interrupt ends the caller
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(vytest::waituntil("the started program's trap to mark the interrupt",
                                  [] { return access(mark.c_str(), F_OK) == 0; }));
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
