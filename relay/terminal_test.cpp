// relay on a terminal, as a job of an interactive shell: the keys and the
// signals a terminal or a shell sends to relay's job reach its command and
// the command's children too, and relay ends as soon as its command has gone.
// A pseudo-terminal's session leader stands in for the shell: it starts relay
// as a job in a group of its own, hands it the terminal (or not, for a job in
// the background) and reports every change of relay's state.
#include "testing/procs.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using V = std::vector<std::string>;

// One line "what n" on fd, formatted without the C library (this runs in a
// fork of a process that may have threads).
void put(int fd, const char *what, long n) {
    char buf[64];
    size_t i = 0;
    for (; what[i] != 0; i++) buf[i] = what[i];
    buf[i++] = ' ';
    char digits[24];
    int d = 0;
    do digits[d++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    while (d > 0) buf[i++] = digits[--d];
    buf[i++] = '\n';
    (void)!::write(fd, buf, i);
}

// The shell, in the pseudo-terminal's session leader: relay as a job, and
// its state changes reported on events ("pid", "stopped", "continued",
// "exited", "killed"). It stays, and so does the terminal, until ctl ends.
[[noreturn]] void shell(bool foreground, const char *path, char **argv, int events, int ctl) {
    struct rlimit nocore = {0, 0}; // relay and its command may end by SIGQUIT
    setrlimit(RLIMIT_CORE, &nocore);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); // relay gets 0, 1 and 2 only
    signal(SIGTTOU, SIG_IGN);                 // as a shell does, to hand the terminal over
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (foreground) tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        execve(path, argv, environ);
        _exit(127);
    }
    setpgid(job, job);
    put(events, "pid", job);
    for (;;) {
        int st;
        if (waitpid(job, &st, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (WIFSTOPPED(st)) {
            put(events, "stopped", WSTOPSIG(st));
        } else if (WIFCONTINUED(st)) {
            put(events, "continued", 0);
        } else {
            put(events, WIFEXITED(st) ? "exited" : "killed",
                WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st));
            break;
        }
    }
    char c;
    while (::read(ctl, &c, 1) != 0 && errno == EINTR) {
    }
    _exit(0);
}

using vytest::Proc;
using vytest::processes;

// The processes of a group that have not ended (zombies have).
std::vector<Proc> group(int pgrp) {
    std::vector<Proc> g;
    for (const Proc &p : processes())
        if (p.pgrp == pgrp && p.state != 'Z' && p.state != 'X') g.push_back(p);
    return g;
}

std::string show(const std::vector<Proc> &g) {
    std::string s;
    for (const Proc &p : g) s += " " + std::to_string(p.pid) + ":" + p.comm + ":" + p.state;
    return s.empty() ? " none" : s;
}

// Polls cond until it holds or the seconds are up.
bool until(const std::function<bool()> &cond, int seconds = 10) {
    for (time_t end = time(nullptr) + seconds; time(nullptr) <= end; usleep(10000))
        if (cond()) return true;
    return cond();
}

class Terminal {
  public:
    // relay with cmd, as a job of the shell: in the foreground or not.
    Terminal(const V &cmd, bool foreground = true) {
        words = {vytest::bin("relay")};
        words.insert(words.end(), cmd.begin(), cmd.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int ev[2], c[2];
        if (pipe2(ev, O_CLOEXEC) < 0 || pipe2(c, O_CLOEXEC) < 0) return;
        shellpid = forkpty(&master, nullptr, nullptr, nullptr);
        if (shellpid == 0) shell(foreground, words[0].c_str(), argv.data(), ev[1], c[0]);
        ::close(ev[1]);
        ::close(c[0]);
        events = ev[0];
        ctl = c[1];
        if (shellpid < 0) return;
        std::string first = event();
        if (first.rfind("pid ", 0) == 0) relay = atoi(first.c_str() + 4);
    }

    ~Terminal() {
        // Whatever a failed case left: relay's job, the command's, the shell.
        if (relay > 0) kill(-relay, SIGKILL);
        if (cmd > 0) kill(-cmd, SIGKILL);
        if (ctl >= 0) ::close(ctl);
        if (shellpid > 0) {
            kill(shellpid, SIGKILL);
            waitpid(shellpid, nullptr, 0);
        }
        if (events >= 0) ::close(events);
        if (master >= 0) ::close(master);
    }

    // The next report of the shell, or "" when none came in the seconds.
    std::string event(int seconds = 10) {
        time_t end = time(nullptr) + seconds;
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            struct pollfd p = {events, POLLIN, 0};
            int left = (int)(end - time(nullptr));
            if (left < 0 || poll(&p, 1, left * 1000 + 100) <= 0) return "";
            char buf[256];
            ssize_t n = ::read(events, buf, sizeof buf);
            if (n <= 0) return "";
            pending.append(buf, n);
        }
    }

    // The command relay started, once it and its children are all there
    // (n processes, of which sleeps run sleep), leading its own group.
    int command(size_t n, size_t sleeps) {
        until([&] {
            for (const Proc &p : processes())
                if (p.ppid == relay && p.pid != relay) cmd = p.pid;
            if (cmd <= 0) return false;
            std::vector<Proc> g = group(cmd);
            size_t s = 0;
            for (const Proc &p : g) s += p.comm == "sleep";
            return g.size() == n && s == sleeps;
        });
        return cmd;
    }

    void type(const std::string &keys) { (void)!::write(master, keys.data(), keys.size()); }

    // All the terminal showed so far, waiting up to the seconds for want.
    std::string output(const std::string &want, int seconds = 10) {
        time_t end = time(nullptr) + seconds;
        while (shown.find(want) == std::string::npos) {
            struct pollfd p = {master, POLLIN, 0};
            int left = (int)(end - time(nullptr));
            if (left < 0 || poll(&p, 1, left * 1000 + 100) <= 0) break;
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            shown.append(buf, n);
        }
        return shown;
    }

    int relay = -1;
    int cmd = -1;

  private:
    V words;
    int master = -1, events = -1, ctl = -1;
    pid_t shellpid = -1;
    std::string pending, shown;
};

bool allin(const std::vector<Proc> &g, size_t n, bool stopped) {
    if (g.size() != n) return false;
    for (const Proc &p : g)
        if ((p.state == 'T') != stopped) return false;
    return true;
}

char state(int pid) {
    for (const Proc &p : processes())
        if (p.pid == pid) return p.state;
    return 0;
}

// A command with children of its own: a shell waiting for a pipeline of two.
const V busy = {"sh", "-c", "sleep 1000 | sleep 1000"};

TEST(RelayTerminal, StopsStopTheCommandFirstAndContinueContinuesBoth) {
    struct Case {
        const char *how;
        int sig;
        const char *keys; // typed at the terminal; else the signal is sent to relay alone
        bool foreground;
    } cases[] = {
        {"Ctrl+Z", SIGTSTP, "\x1a", true},
        {"kill -TSTP", SIGTSTP, nullptr, true},
        {"kill -TTOU", SIGTTOU, nullptr, true},
        // relay in the background reads a line typed at the terminal
        {"input to a job in the background", SIGTTIN, "line\n", false},
    };
    // A row that fails ends there; the next row still runs.
    auto check = [&](const Case &c) {
        SCOPED_TRACE(c.how);
        Terminal t(busy, c.foreground);
        ASSERT_GT(t.relay, 0) << "relay did not start as a job";
        int cmd = t.command(3, 2);
        ASSERT_TRUE(allin(group(cmd), 3, false))
            << "the command and its children:" << show(group(cmd));

        // Twice: the second stop shows that relay is ready to pass it on
        // again once continued. A job in the background, continued, reads
        // the terminal once more and so stops again by itself, maybe before
        // the shell has seen it continue.
        for (int round = 1; round <= 2; round++) {
            SCOPED_TRACE("stop " + std::to_string(round));
            std::string stopped = "stopped " + std::to_string(c.sig), e;
            if (round == 1 || c.foreground) {
                if (c.keys != nullptr)
                    t.type(c.keys);
                else
                    kill(t.relay, c.sig);
                e = t.event();
            } else if ((e = t.event()) == "continued 0") {
                e = t.event();
            }
            ASSERT_EQ(e, stopped);
            ASSERT_TRUE(until([&] { return allin(group(cmd), 3, true); }))
                << "the command and its children were not all stopped:" << show(group(cmd));

            kill(-t.relay, SIGCONT); // as the shell's fg or bg does
            if (!c.foreground) continue;
            ASSERT_EQ(t.event(), "continued 0");
            ASSERT_TRUE(until([&] { return allin(group(cmd), 3, false); }))
                << "the command and its children were not all continued:" << show(group(cmd));
            EXPECT_NE(state(t.relay), 'T');
        }
    };
    for (const Case &c : cases) check(c);
}

TEST(RelayTerminal, EndingSignalsEndTheCommandAndThenRelay) {
    struct Case {
        const char *how;
        int sig;
        const char *keys;
    } cases[] = {
        {"Ctrl+\\", SIGQUIT, "\x1c"},
        {"kill -TERM", SIGTERM, nullptr},
        {"kill -HUP", SIGHUP, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Terminal t(busy);
        ASSERT_GT(t.relay, 0) << "relay did not start as a job";
        int cmd = t.command(3, 2);
        ASSERT_TRUE(allin(group(cmd), 3, false))
            << "the command and its children:" << show(group(cmd));
        if (c.keys != nullptr)
            t.type(c.keys);
        else
            kill(t.relay, c.sig);
        EXPECT_EQ(t.event(), "killed " + std::to_string(c.sig));
        EXPECT_TRUE(until([&] { return group(cmd).empty(); }))
            << "left running:" << show(group(cmd));
    }
}

// Stopped while nobody outside its group could continue it (relay leading
// the terminal's session, as a login shell's exec leaves it), relay is not
// stopped by the kernel; neither is its command left stopped.
TEST(RelayTerminal, AnOrphanedRelayDoesNotLeaveItsCommandStopped) {
    int master;
    std::string relay = vytest::bin("relay");
    const char *script = "trap 'echo continued' CONT; sleep 1000 & while :; do wait; done";
    const char *argv[] = {relay.c_str(), "sh", "-c", script, nullptr};
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execve(argv[0], (char **)argv, environ);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The trap is set before the shell starts its child.
    int cmd = -1;
    ASSERT_TRUE(until([&] {
        for (const Proc &p : processes())
            if (p.ppid == pid) cmd = p.pid;
        std::vector<Proc> g = group(cmd);
        return g.size() == 2 && (g[0].comm == "sleep" || g[1].comm == "sleep");
    })) << "the command did not start:"
        << show(group(cmd));

    (void)!::write(master, "\x1a", 1);
    std::string shown;
    for (time_t end = time(nullptr) + 10; shown.find("continued") == std::string::npos;) {
        struct pollfd p = {master, POLLIN, 0};
        if (time(nullptr) > end || poll(&p, 1, 1000) < 0) break;
        char buf[256];
        ssize_t n = p.revents ? ::read(master, buf, sizeof buf) : 0;
        if (n > 0) shown.append(buf, n);
    }
    EXPECT_NE(shown.find("continued"), std::string::npos) << "the command was not continued";
    EXPECT_TRUE(until([&] { return allin(group(cmd), 2, false) && state(pid) != 'T'; }))
        << "relay " << state(pid) << ", the command:" << show(group(cmd));
    kill(-cmd, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ::close(master);
}

TEST(RelayTerminal, EndsAsSoonAsTheCommandHasGone) {
    // Nothing is typed: relay waits for input and must see the command go.
    // Each command shows its number first, so that what it leaves can go.
    const V cmds[] = {
        {"sh", "-c", "echo $$"},
        // its child does not read the pipe, and stays
        {"sh", "-c", "echo $$; sleep 1000 </dev/null >/dev/null 2>&1 & exit 3"},
        // it closes its input and goes on
        {"sh", "-c", "echo $$; exec 0<&-; sleep 1000"},
    };
    for (const V &cmd : cmds) {
        SCOPED_TRACE(cmd.back());
        Terminal t(cmd);
        ASSERT_GT(t.relay, 0) << "relay did not start as a job";
        t.cmd = atoi(t.output("\n").c_str());
        EXPECT_GT(t.cmd, 0);
        EXPECT_EQ(t.event(), "exited 0");
    }
}

} // namespace
