// Helpers for tests that run collate, and the sort it is held to, as
// programs: a child reading from a pipe the test writes to, so that a test
// can signal it while it reads, and the peer sort for oracles.
#pragma once

#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace collatetest {

struct Child {
    pid_t pid = -1;
    int in = -1; // the pipe to its standard input
};

// Starts argv (argv[0] a path) with its standard input from a pipe, the
// three signals that end a sort at their defaults (or ignored, if one is
// named, ignored) and none blocked.
inline Child startpiped(const std::vector<std::string> &args, int ignored = 0) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(p[0], 0);
        ::close(p[0]);
        ::close(p[1]);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, sig == ignored ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(p[0]);
    c.in = p[1];
    return c;
}

// Writes the whole of s; false once the reader has gone. A reader that
// stops reading and stays fails the test in seconds.
inline bool writeall(int fd, const std::string &s) {
    vytest::Deadline d("collate to read its input");
    for (size_t at = 0; at < s.size();) {
        ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// GNU sort on one thread in the C locale.
inline vytest::Result gnusort(std::vector<std::string> args, const std::string &in) {
    vytest::Run r;
    r.argv = {"/usr/bin/sort", "--parallel=1"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.in = in;
    r.env = {"LC_ALL=C"};
    return vytest::run(r);
}

} // namespace collatetest
