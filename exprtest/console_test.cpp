// -t: a descriptor is the console when it is the controlling terminal. The
// program runs under a pseudo-terminal that is its controlling terminal, with
// standard output left on it or sent to a pipe or a file.
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Words = std::vector<std::string>;

enum { TRUE = 0, FALSE = 1, FAIL = 2 };
enum Out { ONTTY, TOPIPE, TOFILE };

struct Case {
    Words words;
    int code;
};

struct Argv {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    Argv(const std::string &argv0, const Words &w) : words{argv0} {
        words.insert(words.end(), w.begin(), w.end());
        for (std::string &s : words) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

// In the child: standard output as asked, no other descriptor, then the program.
[[noreturn]] void exec(const std::string &path, Argv &argv, Out out, const std::string &file) {
    if (out == TOPIPE) {
        int p[2];
        if (::pipe(p) < 0) _exit(126);
        dup2(p[1], 1);
    } else if (out == TOFILE) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
    }
    close_range(3, ~0u, 0);
    execv(path.c_str(), argv.ptrs.data());
    _exit(127);
}

int finish(pid_t pid, int master) {
    char buf[256];
    vytest::Deadline d("test on a terminal to close it", vytest::WAITSECONDS, pid);
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break; // the terminal closed with the last process on it
    }
    ::close(master);
    int status = 0;
    EXPECT_TRUE(vytest::waitexit(pid, &status, "test on a terminal to end"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit code of the program run on a new pseudo-terminal it has for its
// controlling terminal.
int underpty(const Words &words, Out out, const std::string &argv0 = "test",
             const std::string &path = vytest::bin("test")) {
    vytest::Scratch s;
    std::string file = s.at("out");
    Argv argv(argv0, words);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) exec(path, argv, out, file);
    return finish(pid, master);
}

void check(Out out, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &w : c.words) shown += "'" + w + "' ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(underpty(c.words, out), c.code);
    }
}

TEST(Console, EveryDescriptorOnTheTerminal) {
    check(ONTTY, {
                     {{"-t"}, TRUE},
                     {{"-t", "0"}, TRUE},
                     {{"-t", "1"}, TRUE},
                     {{"-t", "2"}, TRUE},
                     {{"-t", "0x2"}, TRUE},
                     {{"-t", "7"}, FALSE}, // not open
                     {{"-t", "-1"}, FALSE},
                     {{"-t", "x"}, FAIL}, // x is not a descriptor: left over
                     // no descriptor beyond the range of one wraps onto one
                     {{"-t", "4294967297"}, FALSE},
                     {{"-t", "4294967296"}, FALSE},
                     {{"-t", "0x100000002"}, FALSE},
                     {{"-t", "-18446744073709551615"}, FALSE},
                     {{"!", "-t"}, FALSE},
                     {{"-t", "-a", "-z", ""}, TRUE},
                 });
    EXPECT_EQ(underpty({"-t", "]"}, ONTTY, "[", vytest::bin("[")), TRUE);
}

TEST(Console, OutputElsewhere) {
    for (Out out : {TOPIPE, TOFILE}) {
        SCOPED_TRACE(out == TOPIPE ? "pipe" : "file");
        check(out, {
                       {{"-t"}, FALSE},
                       {{"-t", "1"}, FALSE},
                       {{"-t", "0"}, TRUE},
                       {{"-t", "2"}, TRUE},
                       {{"-t", ""}, TRUE}, // the empty word is descriptor 0
                       {{"-t", "x"}, FAIL},
                       {{"-t", "-o", "x"}, TRUE},
                       {{"!", "-t", "1"}, TRUE},
                   });
    }
}

// A terminal that is not the controlling one is no console.
TEST(Console, TerminalWithoutSession) {
    std::string path = vytest::bin("test");
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    for (const char *fd : {"0", "1"}) {
        Argv argv("test", {"-t", fd});
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close_range(3, ~0u, 0);
            execv(path.c_str(), argv.ptrs.data());
            _exit(127);
        }
        int status;
        ASSERT_TRUE(vytest::waitexit(pid, &status, "test on a terminal not its own to end"));
        EXPECT_EQ(WEXITSTATUS(status), FALSE) << fd;
    }
    ::close(slave);
    ::close(master);
}

} // namespace
