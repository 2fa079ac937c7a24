// What install's tests share: running the built program in a scratch
// directory, as this user or as nobody, and looking at what it left.
#pragma once

#include "testing/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace installtest {

namespace fs = std::filesystem;
using vytest::readfile;
using vytest::Result;
using vytest::Scratch;
using V = std::vector<std::string>;

const std::string USAGE = "usage:\tinstall fromfile tofile\n\tinstall fromfile ... todir\n";

// Runs install in dir with the given arguments; name is what it is called.
inline Result install(const std::string &dir, const V &args, const std::string &name = "install") {
    vytest::Run r;
    r.path = vytest::bin("install");
    r.argv = {name};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.cwd = dir;
    return vytest::run(r);
}

// The same, as user nobody when the tests run as root.
const int CANTRUN = 125;
inline Result asnobody(const std::string &dir, const V &args) {
    vytest::Run r;
    r.path = vytest::testbin("asnobody");
    r.argv = {"asnobody", vytest::bin("install"), "install"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.cwd = dir;
    return vytest::run(r);
}

inline bool exists(const std::string &p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

inline int permbits(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

// Every entry under dir: files with their contents, directories marked.
inline std::map<std::string, std::string> tree(const std::string &dir) {
    std::map<std::string, std::string> t;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        t[rel] = e.is_directory() ? "<dir>" : readfile(e.path().string());
    }
    return t;
}

inline std::string randombytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, 0);
    for (char &c : s) c = (char)gen();
    return s;
}

// A copy of a small program, running, so that its file cannot be opened for
// writing by anyone. Killed when the object goes.
class Sleeper {
  public:
    explicit Sleeper(const std::string &path) {
        fs::copy_file("/bin/sleep", path);
        ::chmod(path.c_str(), 0755);
        char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>("120"), nullptr};
        // posix_spawn returns once the program has been started, so the file
        // is busy from here on.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~Sleeper() { stop(); }
    pid_t id() const { return pid; }
    bool running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

  private:
    pid_t pid = -1;
};

// Asserts the premise of the tests of a running program: the kernel refuses
// to write to its file, so no copy can be written into it in place.
inline void expectbusy(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY);
    int e = errno;
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << path << " is not busy";
    ASSERT_EQ(e, ETXTBSY);
}

} // namespace installtest
