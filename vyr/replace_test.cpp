// Replacing a file whole: what the directory holds at each step, the mode
// the new file gets, what stands in the way, and what goes at a failure,
// an exit and a signal, with and without a name while the file fills.
#include "vyr/replace.h"
#include "vyr/vyr.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vytest::readfile;
using vytest::Scratch;

std::set<std::string> names(const std::string &dir) {
    std::set<std::string> s;
    for (const auto &e : std::filesystem::directory_iterator(dir)) s.insert(e.path().filename());
    return s;
}

// The name beside "out" that is not out, or "" when there is none.
std::string newname(const std::string &dir) {
    for (const std::string &n : names(dir))
        if (n != "out") return n;
    return "";
}

int permbits(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

const std::regex NEWNAME(R"(\.new\.[A-Za-z0-9]{12})");

// Over an old file and to a name not taken yet, unnamed or named while it
// fills: the old file is all there is until the rename, the new one all
// there is afterwards, with the permissions asked for less the umask.
TEST(Replacing, TheNameHoldsTheOldFileUntilTheNewOneIsWhole) {
    mode_t mask = ::umask(022);
    for (int flags : {0, (int)vyr::RNAMED}) {
        for (bool old : {true, false}) {
            SCOPED_TRACE(std::string(flags ? "named" : "unnamed") + (old ? ", over a file" : ""));
            Scratch s;
            std::string out = s.at("out");
            if (old) s.file("out", "old\n", 0600);
            vyr::Replace r;
            ASSERT_EQ(vyr::replacestart(&r, out.c_str(), ".new.", 0666, flags), 0);
            ASSERT_EQ(vyr::write(r.fd, "new\n", 4), 4);
            std::string beside = newname(s.path());
            if (flags & vyr::RNAMED) {
                EXPECT_TRUE(std::regex_match(beside, NEWNAME)) << beside;
                EXPECT_EQ(s.at(beside), r.tmp);
                EXPECT_EQ(permbits(r.tmp), 0644);
            } else {
                EXPECT_EQ(beside, "");
                EXPECT_EQ(r.tmp, nullptr);
            }
            if (old) {
                EXPECT_EQ(readfile(out), "old\n");
            }
            ASSERT_EQ(vyr::replacedone(&r, nullptr), 0);
            EXPECT_EQ(r.tmp, nullptr);
            EXPECT_EQ(names(s.path()), std::set<std::string>{"out"});
            EXPECT_EQ(readfile(out), "new\n");
            EXPECT_EQ(permbits(out), 0644);
        }
    }
    ::umask(mask);
}

// Every new file gets a name of its own: many at once in one directory
// never share one.
TEST(Replacing, NamesAreNeverShared) {
    Scratch s;
    std::string out = s.at("out");
    std::vector<vyr::Replace> rs(200);
    for (vyr::Replace &r : rs)
        ASSERT_EQ(vyr::replacestart(&r, out.c_str(), ".new.", 0600, vyr::RNAMED), 0);
    EXPECT_EQ(names(s.path()).size(), rs.size());
    for (vyr::Replace &r : rs) {
        EXPECT_EQ(vyr::replacedrop(&r), 0);
        vyr::free(r.tmp);
    }
    EXPECT_TRUE(names(s.path()).empty());
}

// A directory in the way: the rename fails; clear may move it aside, and
// the rename is tried once more. When it cannot, the rename's reason is
// told, and dropping the new file leaves the directory as it was.
TEST(Replacing, WhatStandsInTheWay) {
    for (bool cleared : {true, false}) {
        for (int flags : {0, (int)vyr::RNAMED}) {
            SCOPED_TRACE(std::string(cleared ? "cleared" : "left") + (flags ? ", named" : ""));
            Scratch s;
            std::string out = s.at("out");
            std::filesystem::create_directories(s.at("out/in"));
            vyr::Replace r;
            ASSERT_EQ(vyr::replacestart(&r, out.c_str(), ".new.", 0644, flags), 0);
            ASSERT_EQ(vyr::write(r.fd, "new\n", 4), 4);
            static int calls;
            calls = 0;
            int rv;
            if (cleared) {
                rv = vyr::replacedone(&r, [](const char *path) {
                    calls++;
                    return ::rename(path, (std::string(path) + ".aside").c_str());
                });
                EXPECT_EQ(rv, 0);
                EXPECT_EQ(names(s.path()), (std::set<std::string>{"out", "out.aside"}));
                EXPECT_EQ(readfile(out), "new\n");
            } else {
                rv = vyr::replacedone(&r, [](const char *) {
                    calls++;
                    vyr::werrstr("not this");
                    return -1;
                });
                EXPECT_EQ(rv, vyr::RPLACE);
                char err[vyr::ERRMAX] = "";
                vyr::errstr(err);
                EXPECT_STREQ(err, "Is a directory");
                EXPECT_EQ(names(s.path()).size(), 2u); // out and the new file, named now
                EXPECT_EQ(vyr::replacedrop(&r), 0);
                vyr::free(r.tmp);
                EXPECT_EQ(names(s.path()), std::set<std::string>{"out"});
                EXPECT_TRUE(std::filesystem::is_directory(s.at("out/in")));
            }
            EXPECT_EQ(calls, 1);
        }
    }
}

// Pages of the file at path in memory, as mincore tells it.
long resident(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    ::fstat(fd, &st);
    void *p = ::mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    long page = ::sysconf(_SC_PAGESIZE), n = (st.st_size + page - 1) / page, in = 0;
    std::vector<unsigned char> v(n);
    if (p == MAP_FAILED || ::mincore(p, st.st_size, v.data()) < 0) return -1;
    for (unsigned char c : v) in += c & 1;
    ::munmap(p, st.st_size);
    return in;
}

// With ROLD the old file's data leave memory as the new file begins; they
// stay on disk, and the old file stays whole until the rename.
TEST(Replacing, TheOldFilesCacheGoesFirst) {
    for (int flags : {0, (int)vyr::ROLD}) {
        SCOPED_TRACE(flags);
        Scratch s;
        std::string out = s.file("out", std::string(1 << 20, 'o'));
        ASSERT_EQ(vytest::readfile(out).size(), 1u << 20);
        int fd = ::open(out.c_str(), O_RDONLY);
        ::fdatasync(fd); // clean, so that it can go
        ::close(fd);
        ASSERT_GT(resident(out), 0);
        vyr::Replace r;
        ASSERT_EQ(vyr::replacestart(&r, out.c_str(), ".new.", 0644, flags), 0);
        EXPECT_EQ(resident(out) == 0, flags == vyr::ROLD);
        EXPECT_EQ(readfile(out), std::string(1 << 20, 'o'));
        EXPECT_EQ(vyr::replacedrop(&r), 0);
    }
}

// Nothing is made where nothing can be: the reason is the directory's.
TEST(Replacing, NoDirectoryNoFile) {
    Scratch s;
    for (int flags : {0, (int)vyr::RNAMED}) {
        vyr::Replace r;
        std::string out = s.at("missing/out");
        EXPECT_EQ(vyr::replacestart(&r, out.c_str(), ".new.", 0644, flags), -1);
        EXPECT_EQ(errno, ENOENT);
        char err[vyr::ERRMAX] = "";
        vyr::errstr(err);
        EXPECT_STREQ(err, "No such file or directory");
    }
    EXPECT_TRUE(names(s.path()).empty());
}

// A new file not in place goes at an exit and at an ending signal (the
// program's last words calling replaceterm); the old file stays.
TEST(Replacing, ExitAndSignalRemoveTheNewFile) {
    for (int sig : {0, SIGTERM, SIGINT, SIGHUP}) {
        for (int flags : {0, (int)vyr::RNAMED}) {
            SCOPED_TRACE(std::string(sig ? strsignal(sig) : "exit") + (flags ? ", named" : ""));
            Scratch s;
            std::string out = s.file("out", "old\n");
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                vyr::atterm(vyr::replaceterm);
                vyr::Replace r;
                if (vyr::replacestart(&r, out.c_str(), ".new.", 0644, flags) < 0 ||
                    vyr::write(r.fd, "new\n", 4) != 4)
                    _exit(3);
                if (sig != 0) ::raise(sig);
                vyr::exits("failed");
            }
            int status;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (sig != 0) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
            }
            EXPECT_EQ(names(s.path()), std::set<std::string>{"out"});
            EXPECT_EQ(readfile(out), "old\n");
        }
    }
}

} // namespace
