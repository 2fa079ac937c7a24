/*
 * Runs a program in a child process with its standard streams on pipes, and feeds its input and
 * gathers its output in one poll loop. A single deadline covers that loop and the wait for the
 * exit after it; once it passes, endtree kills the tree and the test fails. The remaining helpers
 * build paths, keep scratch directories and move whole files and lists of lines, without reporting
 * a file that cannot be read or written.
 */
#include "testing/run.h"
#include "testing/procs.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace vytest {

std::string bin(const std::string &name) {
    return std::string(VY_BINDIR) + "/" + name;
}

std::string testbin(const std::string &name) {
    return std::string(VY_TESTBINDIR) + "/" + name;
}

Result run(std::vector<std::string> argv, const std::string &in) {
    Run r;
    r.argv = std::move(argv);
    r.in = in;
    return run(r);
}

Result run(const Run &r) {
    // A program that exits before reading all its input must not take the
    // test down with it: writes to its gone pipe fail instead.
    signal(SIGPIPE, SIG_IGN);
    int inp[2], outp[2], errp[2];
    if (::pipe2(inp, O_CLOEXEC) < 0 || ::pipe2(outp, O_CLOEXEC) < 0 || ::pipe2(errp, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe");

    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) {
        // An inherited entry is dropped when its name is in unset or env, and env is appended
        // afterwards. With "A=0" inherited and "A=1" in env, the program sees A=1 alone; a name in
        // both lists ends up set.
        std::string kv = *e;
        std::string name = kv.substr(0, kv.find('='));
        bool drop = false;
        for (const std::string &u : r.unset) drop |= u == name;
        for (const std::string &x : r.env) drop |= x.substr(0, x.find('=')) == name;
        if (!drop) envs.push_back(kv);
    }
    for (const std::string &x : r.env) envs.push_back(x);
    // These pointers borrow from r.argv and envs, so neither may change before execve. The vectors
    // are filled before the fork because the child of a process with threads should not allocate
    // memory.
    std::vector<char *> argv, envp;
    for (const std::string &a : r.argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string path = r.path.empty() ? r.argv.at(0) : r.path;

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (r.newgroup) setpgid(0, 0);
        // The pipe ends are close-on-exec, but the copies dup2 makes are not, so the program keeps
        // its streams and none of the original ends.
        dup2(inp[0], 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        if (r.nostdout) ::close(1);
        if (r.umask >= 0) ::umask(r.umask);
        // Only 0, 1 and 2, whatever the test runner left open.
        close_range(3, ~0U, 0);
        // An ignored signal stays ignored across execve, so without this the program would inherit
        // the SIG_IGN set above.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        // A failed chdir comes back as code 126 and a failed execve as 127, just as if the program
        // had exited so. _exit leaves alone the stdio buffers copied from the test.
        if (!r.cwd.empty() && chdir(r.cwd.c_str()) < 0) _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (r.newgroup) setpgid(pid, pid); // as the child does, so neither side races
    ::close(inp[0]);
    ::close(outp[1]);
    ::close(errp[1]);
    // poll reports room for some bytes, not for all the input. A blocking write could wait here
    // while the program itself waits for its full output pipe to be read.
    fcntl(inp[1], F_SETFL, O_NONBLOCK);

    Result res;
    size_t inoff = 0;
    bool inopen = true;
    if (r.in.empty()) {
        ::close(inp[1]);
        inopen = false;
    }
    bool outopen = true, erropen = true, hung = false;
    int secs = seconds(r.timeout);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now())
            .count();
    };
    // Ends when both outputs reach end of file, which takes every process holding them, not just
    // the program. Input still unsent by then is dropped.
    while ((outopen || erropen) && !hung) {
        struct pollfd fds[3];
        int nfds = 0;
        if (outopen) fds[nfds++] = {outp[0], POLLIN, 0};
        if (erropen) fds[nfds++] = {errp[0], POLLIN, 0};
        if (inopen) fds[nfds++] = {inp[1], POLLOUT, 0};
        // Waits for what is left, a second at most: 5000 ms left gives 1000, 300 gives 300. A
        // negative rest becomes 0, as poll would take it for no limit.
        int n = poll(fds, nfds, (int)std::clamp<long>(left(), 0, 1000));
        if (n < 0 && errno != EINTR) break;
        if (left() < 0) hung = true;
        for (int i = 0; i < nfds && n > 0; i++) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inp[1]) {
                ssize_t w = ::write(inp[1], r.in.data() + inoff, r.in.size() - inoff);
                if (w > 0) inoff += w;
                // A full pipe (EAGAIN) is tried again next round; any other error, such as a
                // reader that has gone, counts the input as sent so that the pipe gets closed.
                if (w < 0 && errno != EAGAIN) inoff = r.in.size();
                if (inoff == r.in.size()) {
                    ::close(inp[1]);
                    inopen = false;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            std::string &dst = fds[i].fd == outp[0] ? res.out : res.err;
            bool &open = fds[i].fd == outp[0] ? outopen : erropen;
            if (got > 0)
                dst.append(buf, got);
            else if (got == 0 || errno != EINTR)
                open = false;
        }
    }
    // Ended with all it started before its pipes close: a program that died
    // of writing to them would leave its children to init.
    if (hung) endtree(pid);
    if (inopen) ::close(inp[1]);
    ::close(outp[0]);
    ::close(errp[0]);
    // Its output closed, the program may still not end: the same deadline.
    int status = 0;
    for (;;) {
        // Polled every millisecond while the deadline runs. After endtree the child has been sent
        // SIGKILL, so the wait may block until it is reaped.
        pid_t got = waitpid(pid, &status, hung ? 0 : WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) break;
        if (got == 0 && left() < 0) {
            hung = true;
            endtree(pid);
        } else if (got == 0) {
            usleep(1000);
        }
    }
    std::string cmd;
    for (const std::string &a : r.argv) cmd += (cmd.empty() ? "" : " ") + a;
    if (cmd.size() > 120) cmd = cmd.substr(0, 117) + "...";
    if (hung)
        ADD_FAILURE() << "gave up after " << secs << " s waiting for `" << cmd
                      << "` to end (killed it and all it started)";
    res.timedout = hung;
    if (WIFEXITED(status)) {
        res.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        res.signal = WTERMSIG(status);
        // Said whether a test expects it or not: a signal from elsewhere
        // leaves nothing else to tell by.
        if (!hung)
            fprintf(stderr, "`%s` ended by signal %d (SIG%s), not sent by its deadline\n",
                    cmd.c_str(), res.signal,
                    sigabbrev_np(res.signal) ? sigabbrev_np(res.signal) : "?");
    }
    return res;
}

Scratch::Scratch() {
    const char *tmp = ::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vytest.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = buf.data();
}

Scratch::~Scratch() {
    std::error_code ec;
    // Make everything removable again, whatever a test did to permissions.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory only on the next increment, so the mode is changed in
        // time. Links are passed over because chmod would follow them to a target outside.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(dir, ec);
}

std::string Scratch::at(const std::string &name) const {
    return dir + "/" + name;
}

std::string Scratch::file(const std::string &name, const std::string &content, int mode) const {
    std::string p = at(name);
    // Written before the mode is set, so that a read-only mode such as 0444 does not hinder the
    // writing, and the umask has no say in the result.
    writefile(p, content);
    ::chmod(p.c_str(), mode);
    return p;
}

std::string readfile(const std::string &path) {
    // A file that cannot be opened reads as "", the same as an empty one.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writefile(const std::string &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), content.size());
}

std::vector<std::string> splitlines(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    // A last newline starts no further line: "a\n\nb\n" gives "a", "", "b". "a" and "a\n" split
    // alike, and joinlines turns both into "a\n".
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string joinlines(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

} // namespace vytest
