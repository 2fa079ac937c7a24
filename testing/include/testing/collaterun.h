// Helpers for tests that run collate, and the sort it is held to, as
// programs: a child reading from a pipe the test writes to, so that a test
// can signal it while it reads; a run under a limit on the size of its
// files; and the peer sort for oracles.
#pragma once

#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vytest {

struct Piped {
    pid_t pid = -1;
    int in = -1; // the pipe to its standard input
};

// Starts argv (argv[0] a path) with its standard input from a pipe, the
// three signals that end a sort at their defaults (or ignored, if one is
// named, ignored) and none blocked.
inline Piped startpiped(const std::vector<std::string> &args, int ignored = 0) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    Piped c;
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

// collate under a limit on the size of the files it writes, with the
// signal that the limit raises ignored, so that the write fails instead; its
// standard output and error go to files in s.
inline vytest::Result collatelimited(const std::vector<std::string> &args, rlim_t fsize,
                                     const vytest::Scratch &s, int secs = vytest::WAITSECONDS) {
    std::string out = s.at("stdout"), err = s.at("stderr");
    std::vector<char *> argv;
    std::string path = vytest::bin("collate");
    argv.push_back(path.data());
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int i = ::open("/dev/null", O_RDONLY);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {fsize, fsize};
        setrlimit(RLIMIT_FSIZE, &rl);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    vytest::Result r;
    int status;
    EXPECT_TRUE(vytest::waitexit(pid, &status, "collate to end under its file size limit", secs));
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = vytest::readfile(out);
    r.err = vytest::readfile(err);
    return r;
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

} // namespace vytest
