// install as a user meets it: the built program run in a scratch directory.
// The last part is about copies put in place whole: what a reader, a running
// program or a failure at any step sees of a destination being replaced.
#include "install/options.h"
#include "testing/optrows.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

// The option table comes with install's library, whose messages need the
// start-up glue's argv0, which comes with its entry; a test has no program
// for it to start.
int appmain(int, char **) {
    return 0;
}

namespace {

namespace fs = std::filesystem;
using vytest::readfile;
using vytest::Result;
using vytest::Scratch;
using V = std::vector<std::string>;

const std::string USAGE = "usage:\tinstall fromfile tofile\n\tinstall fromfile ... todir\n";

// Runs install in dir with the given arguments; name is what it is called.
Result install(const std::string &dir, const V &args, const std::string &name = "install") {
    vytest::Run r;
    r.path = vytest::bin("install");
    r.argv = {name};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.cwd = dir;
    return vytest::run(r);
}

// The same, as user nobody when the tests run as root.
const int CANTRUN = 125;
Result asnobody(const std::string &dir, const V &args) {
    vytest::Run r;
    r.path = vytest::testbin("asnobody");
    r.argv = {"asnobody", vytest::bin("install"), "install"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.cwd = dir;
    return vytest::run(r);
}

bool exists(const std::string &p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

int permbits(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

// A directory all users may write to (mode 01777 is sticky, as /tmp is),
// in a scratch directory the others may enter.
void shareddir(const Scratch &s, const std::string &name, int mode = 01777) {
    ::chmod(s.path().c_str(), 0755);
    fs::create_directories(s.at(name));
    ::chmod(s.at(name).c_str(), mode);
}

// Every entry under dir: files with their contents, directories marked.
std::map<std::string, std::string> tree(const std::string &dir) {
    std::map<std::string, std::string> t;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        t[rel] = e.is_directory() ? "<dir>" : readfile(e.path().string());
    }
    return t;
}

std::string randombytes(size_t n, unsigned seed) {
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
void expectbusy(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY);
    int e = errno;
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << path << " is not busy";
    ASSERT_EQ(e, ETXTBSY);
}

TEST(Usage, MessagesAndStatus) {
    struct Case {
        V args;
        std::string name; // what the program is called
        std::string err;
    } cases[] = {
        {{}, "install", USAGE},
        {{"a"}, "install", USAGE},
        // the usage lines come before backslashes are rewritten
        {{"a"},
         "tools\\install",
         "usage:\ttools\\install fromfile tofile\n\ttools\\install "
         "fromfile ... todir\n"},
        {{"a", "b", "f"}, "install", "install: f not a directory\n"},
        {{"a", "b", "missing"}, "install", "install: missing not a directory\n"},
        {{"a", "b", "missing"}, "tools\\install", "tools/install: missing not a directory\n"},
        // options: unknown ones, missing values, words that name nothing
        {{"-x", "a", "b"}, "install", "install: unknown option -x\n" + USAGE},
        {{"a", "b", "-x"}, "install", "install: unknown option -x\n" + USAGE},
        {{"-Dq", "a", "b"}, "install", "install: unknown option -Dq\n" + USAGE},
        {{"--bogus", "a", "b"}, "install", "install: unknown option --bogus\n" + USAGE},
        {{"--verbose=1", "a", "b"}, "install", "install: unknown option --verbose=1\n" + USAGE},
        {{"---", "a", "b"}, "install", "install: unknown option ---\n" + USAGE},
        {{"-x", "a", "b"},
         "tools\\install",
         "tools\\install: unknown option -x\nusage:\ttools\\install fromfile tofile\n\t"
         "tools\\install fromfile ... todir\n"},
        {{"a", "b", "-m"}, "install", "install: missing value for -m\n" + USAGE},
        {{"a", "b", "-Dt"}, "install", "install: missing value for -Dt\n" + USAGE},
        {{"a", "b", "--owner"}, "install", "install: missing value for --owner\n" + USAGE},
        {{"-m", "644", "a"}, "install", USAGE},
        {{"-t", "f"}, "install", USAGE},
        {{"-d"}, "install", USAGE},
        {{"--", "a"}, "install", USAGE},
        {{"-d", "-t", "f", "a"}, "install", "install: -d and -t cannot be used together\n" + USAGE},
        {{"-T", "-t", "f", "a"}, "install", "install: -T and -t cannot be used together\n" + USAGE},
        {{"-Cs", "a", "b"}, "install", "install: -C and -s cannot be used together\n" + USAGE},
        {{"-pC", "a", "b"}, "install", "install: -C and -p cannot be used together\n" + USAGE},
        {{"-T", "a", "b", "f"}, "install", "install: extra operand f\n" + USAGE},
        {{"-t", "f", "a"}, "install", "install: f not a directory\n"},
        {{"-t", "missing", "a"}, "install", "install: missing not a directory\n"},
        {{"-m", "999", "a", "b"}, "install", "install: invalid mode 999\n"},
        {{"-m", "", "a", "b"}, "install", "install: invalid mode \n"},
        {{"-o", "no such user", "a", "b"}, "install", "install: invalid user no such user\n"},
        {{"-g", "4294967295", "a", "b"}, "install", "install: invalid group 4294967295\n"},
        {{"-d", "-m", "u+q", "a"}, "install", "install: invalid mode u+q\n"},
    };
    for (const Case &c : cases) {
        Scratch s;
        s.file("a", "A");
        s.file("b", "B");
        s.file("f", "F");
        Result r = install(s.path(), c.args, c.name);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.code, 2);
        // nothing copied
        EXPECT_EQ(tree(s.path()),
                  (std::map<std::string, std::string>{{"a", "A"}, {"b", "B"}, {"f", "F"}}));
    }
}

// --help and --version answer on standard output, wherever they stand, and
// nothing is copied; a prefix they share with --verbose names neither.
TEST(Usage, HelpAndVersion) {
    struct Case {
        V args;
        std::string out; // its first line
        std::string err;
        int code;
    } cases[] = {
        {{"--help"},
         "usage: install [-cCDpsTv] [-m mode] [-o owner] [-g group] fromfile tofile",
         "",
         0},
        {{"a", "b", "--he"},
         "usage: install [-cCDpsTv] [-m mode] [-o owner] [-g group] fromfile tofile",
         "",
         0},
        {{"--version"}, "install 1.0", "", 0},
        {{"-v", "a", "b", "--version", "--bogus"}, "install 1.0", "", 0},
        {{"--ver", "a", "b"}, "", "install: unknown option --ver\n" + USAGE, 2},
        {{"--help=all", "a", "b"}, "", "install: unknown option --help=all\n" + USAGE, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Scratch s;
        s.file("a", "A");
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out);
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, c.code);
        EXPECT_FALSE(exists(s.at("b")));
    }
    // an answer that cannot be written is no success
    Result r =
        vytest::run({"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", vytest::bin("install")});
    EXPECT_EQ(r.err, vytest::bin("install") + ": write standard output: No space left on device\n");
    EXPECT_EQ(r.code, 2);
}

// Every option of the table is told by --help and by the manual page.
TEST(Usage, EveryOptionToldByHelpAndPage) {
    Result help = vytest::run({vytest::bin("install"), "--help"});
    ASSERT_EQ(help.code, 0);
    std::set<std::string> seen;
    vytest::expecttold(install::options, help.out, vytest::manpage("install"), &seen);
}

TEST(Copy, FormsAndDestinations) {
    Scratch s;
    fs::create_directories(s.at("sub/deep"));
    fs::create_directories(s.at("d"));
    s.file("sub/deep/a", "alpha");
    s.file("b", "beta");
    s.file("old", "previous contents, longer than the new ones");

    struct Case {
        V args;
        std::string dest, want;
    } cases[] = {
        {{"sub/deep/a", "d"}, "d/a", "alpha"},     // into a directory by its last element
        {{"sub/deep/a", "b", "d"}, "d/b", "beta"}, // several sources
        {{"b", "d/"}, "d/b", "beta"},
        {{"b", "new"}, "new", "beta"},           // to a new name
        {{"sub/deep/a", "old"}, "old", "alpha"}, // over an existing file, cut to size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove(s.at("d/a"));
        fs::remove(s.at("d/b"));
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(readfile(s.at(c.dest)), c.want);
    }
}

// Sizes around the copy buffer, each with its own permission bits.
TEST(Copy, ContentsAndPermissions) {
    ::umask(022);
    Scratch s;
    fs::create_directories(s.at("d"));
    struct Case {
        size_t size;
        int mode;
    } cases[] = {
        {0, 0644},     {1, 0755},      {8191, 0600},   {8192, 0444},   {8193, 0711},
        {16384, 0750}, {131071, 0640}, {131072, 0604}, {131073, 0660}, {3 * 1048576 + 17, 0700}};
    V args;
    std::vector<std::string> data;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string name = "f" + std::to_string(cases[i].size);
        data.push_back(randombytes(cases[i].size, i + 1));
        s.file(name, data.back(), cases[i].mode);
        args.push_back(name);
    }
    args.push_back("d");
    Result r = install(s.path(), args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string copy = s.at("d/" + args[i]);
        EXPECT_TRUE(readfile(copy) == data[i]) << copy << " differs";
        EXPECT_EQ(permbits(copy), cases[i].mode) << copy;
    }
}

TEST(Copy, SameFileIsRefusedAndLeftAlone) {
    Scratch s;
    fs::create_directories(s.at("sub"));
    s.file("x", "precious");
    fs::create_symlink("x", s.at("link"));
    fs::create_hard_link(s.at("x"), s.at("hard"));
    struct Case {
        V args;
        std::string err;
    } cases[] = {
        {{"x", "./x"}, "install: x and ./x are the same file\n"},
        {{"./x", "x"}, "install: ./x and x are the same file\n"},
        {{"x", "link"}, "install: x and link are the same file\n"},
        {{"link", "x"}, "install: link and x are the same file\n"},
        {{"x", "hard"}, "install: x and hard are the same file\n"},
        {{"x", "."}, "install: x and ./x are the same file\n"},
        {{"sub/../x", "x"}, "install: sub/../x and x are the same file\n"},
        {{".\\x", "x"}, "install: ./x and x are the same file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(readfile(s.at("x")), "precious");
    }
}

// Every source is tried and every failure reported; any failure makes the
// status a failure.
TEST(Copy, FailuresAreReportedAndTheRestCopied) {
    struct Case {
        V args;
        std::string err;
        int code;
        V copied; // files under d afterwards
    } cases[] = {
        {{"one", "two", "d"}, "", 0, {"one", "two"}},
        {{"one", "nosuch", "two", "d"},
         "install: can't stat nosuch: No such file or directory\n",
         2,
         {"one", "two"}},
        {{"dir", "one", "d"}, "install: dir is a directory\n", 2, {"one"}},
        {{"one", "dir", "nosuch", "two", "d"},
         "install: dir is a directory\ninstall: can't stat nosuch: No such file or directory\n",
         2,
         {"one", "two"}},
        {{"one", "d/one", "two", "d"},
         "install: d/one and d/one are the same file\n",
         2,
         {"one", "two"}},
        {{"one", "missing/x"},
         "install: can't create missing/x: No such file or directory\n",
         2,
         {}},
        // nothing of a copy that failed halfway is left
        {{"/proc/self/mem", "two", "d"},
         "install: error reading /proc/self/mem: Input/output error\n",
         2,
         {"two"}},
        // a device is written to, never replaced
        {{"one", "/dev/full"},
         "install: error writing /dev/full: No space left on device\n",
         2,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Scratch s;
        fs::create_directories(s.at("d"));
        fs::create_directories(s.at("dir"));
        s.file("one", "1");
        s.file("two", "22");
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, c.code);
        V got;
        for (const auto &e : fs::directory_iterator(s.at("d")))
            got.push_back(e.path().filename().string());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.copied);
        if (exists(s.at("d/two"))) {
            EXPECT_EQ(readfile(s.at("d/two")), "22");
        }
    }
}

TEST(Copy, PermissionFailuresAsAnOrdinaryUser) {
    Scratch s;
    ::chmod(s.path().c_str(), 0755);
    fs::create_directories(s.at("d"));
    ::chmod(s.at("d").c_str(), 0777);
    s.file("secret", "hidden", 0000);
    s.file("ok", "fine", 0644);
    fs::create_directories(s.at("ro"));
    s.file("ro/x", "kept", 0444);
    ::chmod(s.at("ro").c_str(), 0555);

    Result r = asnobody(s.path(), {"secret", "ok", "d"});
    if (r.code == CANTRUN) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.err, "install: can't open secret: Permission denied\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(readfile(s.at("d/ok")), "fine");
    EXPECT_FALSE(exists(s.at("d/secret")));

    // No new file can be made in a directory this user may not write to;
    // the file there stays as it was.
    r = asnobody(s.path(), {"ok", "ro/x"});
    EXPECT_EQ(r.err, "install: can't create ro/x: Permission denied\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(tree(s.at("ro")), (std::map<std::string, std::string>{{"x", "kept"}}));

    // Owners are given away by root alone: a copy that cannot have the owner
    // asked for is not put in place.
    s.file("d/owned", "before", 0644);
    r = asnobody(s.path(), {"-o", "root", "-m", "640", "ok", "d/owned"});
    EXPECT_EQ(r.err, "install: can't change owner of d/owned: Operation not permitted\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(tree(s.at("d")),
              (std::map<std::string, std::string>{{"ok", "fine"}, {"owned", "before"}}));
}

// Every name the file system takes works, whatever its length in the
// program's own form; one it refuses is reported by the kernel's words and
// leaves nothing behind.
TEST(Copy, LongNames) {
    std::string emoji;
    for (int i = 0; i < 63; i++) emoji += "\xF0\x9F\x98\xBA"; // 252 bytes
    const V names = {emoji, std::string(255, '\xff'), std::string(255, 'a'),
                     std::string(254, 'b') + "\xe9"};
    for (std::string target : {"d/", "d"}) {
        SCOPED_TRACE(target);
        Scratch s;
        fs::create_directories(s.at("d"));
        std::map<std::string, std::string> want;
        V args;
        for (size_t i = 0; i < names.size(); i++) {
            s.file(names[i], std::to_string(i));
            want[names[i]] = std::to_string(i);
            args.push_back(names[i]);
        }
        args.push_back(target);
        Result r = install(s.path(), args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(tree(s.at("d")) == want);
    }
    Scratch s;
    fs::create_directories(s.at("d"));
    s.file("a", "A");
    std::string toolong(256, 'c');
    Result r = install(s.path(), {"a", "d/" + toolong});
    EXPECT_EQ(r.err, "install: can't create d/" + toolong + ": File name too long\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(fs::is_empty(s.at("d")));
}

// A rename puts the new file in place of anything but a directory: a running
// program, a link, a named pipe. Only a directory in the way, empty or not,
// still has to be moved aside.
TEST(MoveAside, OnlyADirectoryInTheWay) {
    const std::string MOVED =
        "install: warning: could not overwrite x, original moved to install_tmp0\n";
    struct Case {
        std::string what; // what stands at d/x
        std::string err;
        std::map<std::string, std::string> left; // beside d/x afterwards
    } cases[] = {
        {"running program", "", {}},
        {"link", "", {}},
        {"named pipe", "", {}},
        {"empty directory", MOVED, {{"install_tmp0", "<dir>"}}},
        {"directory", MOVED, {{"install_tmp0", "<dir>"}, {"install_tmp0/in", "kept"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        fs::create_directories(s.at("src"));
        s.file("src/x", "the new file", 0755);
        s.file("other", "named by the link");
        fs::create_directories(s.at("d"));
        std::unique_ptr<Sleeper> running;
        if (c.what == "running program") {
            running = std::make_unique<Sleeper>(s.at("d/x"));
            ASSERT_NO_FATAL_FAILURE(expectbusy(s.at("d/x")));
        } else if (c.what == "link") {
            fs::create_symlink("../other", s.at("d/x"));
        } else if (c.what == "named pipe") {
            ASSERT_EQ(::mkfifo(s.at("d/x").c_str(), 0644), 0);
        } else {
            fs::create_directories(s.at("d/x"));
            if (c.what == "directory") s.file("d/x/in", "kept");
        }
        Result r = install(s.path(), {"src/x", "d"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, 0);
        std::map<std::string, std::string> want = c.left;
        want["x"] = "the new file";
        EXPECT_EQ(tree(s.at("d")), want);
        EXPECT_EQ(readfile(s.at("other")), "named by the link");
        if (running) {
            EXPECT_TRUE(running->running());
        }
    }
}

// Names that only resemble a leftover are users' files: they survive every
// run, beside the real leftovers that go.
const V RESEMBLING = {"install_tm",    "install_tmx",    "install_tmX",   "install_tmX1",
                      "Install_tmp1",  "install_tmp",    "install_tmp7x", "xinstall_tmp1",
                      "install_tmp-1", "install_tmp007", "install_tmp 2", "install_tmp2147483648"};

TEST(MoveAside, LeftoversArePurgedLater) {
    Scratch s;
    fs::create_directories(s.at("bin/install_tmp7"));
    s.file("bin/install_tmp7/inside", "keeps the directory from being removed");
    s.file("bin/install_tmp2", "");
    s.file("bin/install_tmp0", "");
    for (const std::string &name : RESEMBLING) s.file("bin/" + name, "mine: " + name);
    // in the way of the copies
    fs::create_directories(s.at("bin/prog"));
    fs::create_directories(s.at("bin/prog2"));
    fs::create_directories(s.at("src"));
    s.file("src/prog", "#!/bin/sh\necho new\n", 0755);
    s.file("src/prog2", "second", 0755);
    s.file("src/other", "other");

    Result r = install(s.path(), {"src/prog", "src/prog2", "bin"});
    EXPECT_EQ(r.err,
              "install: warning: could not overwrite prog, original moved to install_tmp8\n"
              "install: warning: could not overwrite prog2, original moved to install_tmp9\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readfile(s.at("bin/prog")), "#!/bin/sh\necho new\n");
    EXPECT_EQ(permbits(s.at("bin/prog")), 0755);
    EXPECT_EQ(readfile(s.at("bin/prog2")), "second");
    EXPECT_TRUE(fs::is_directory(s.at("bin/install_tmp8")));
    EXPECT_TRUE(fs::is_directory(s.at("bin/install_tmp9")));
    // removable leftovers went, whatever their number
    EXPECT_FALSE(exists(s.at("bin/install_tmp2")));
    EXPECT_FALSE(exists(s.at("bin/install_tmp0")));
    EXPECT_TRUE(exists(s.at("bin/install_tmp7/inside")));
    for (const std::string &name : RESEMBLING)
        EXPECT_EQ(readfile(s.at("bin/" + name)), "mine: " + name);

    // The next run removes what was moved aside; the full directory stays.
    r = install(s.path(), {"src/other", "bin"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    std::map<std::string, std::string> want{
        {"install_tmp7", "<dir>"},
        {"install_tmp7/inside", "keeps the directory from being removed"},
        {"other", "other"},
        {"prog", "#!/bin/sh\necho new\n"},
        {"prog2", "second"},
    };
    for (const std::string &name : RESEMBLING) want[name] = "mine: " + name;
    EXPECT_EQ(tree(s.at("bin")), want);
}

// However long the directory's name, its leftovers are found and removed.
TEST(Purge, InADeepDirectory) {
    Scratch s;
    std::string dir;
    for (int i = 0; i < 5; i++) dir += (i ? "/" : "") + std::string(200, 'p' + i);
    fs::create_directories(s.at(dir + "/prog"));
    s.file(dir + "/install_tmp4", "");
    s.file("prog", "new");
    Result r = install(s.path(), {"prog", dir});
    EXPECT_EQ(r.err, "install: warning: could not overwrite prog, original moved to "
                     "install_tmp0\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(tree(s.at(dir)),
              (std::map<std::string, std::string>{{"prog", "new"}, {"install_tmp0", "<dir>"}}));
}

// Which directory is cleaned for each form of target.
TEST(Purge, TheTargetsDirectory) {
    struct Case {
        V args;
        std::string cleaned;
    } cases[] = {
        {{"f", "d"}, "d"},                                 // the target directory
        {{"f", "d/new"}, "d"},                             // the directory of a target file
        {{"f", "d/e/new"}, "d/e"},                         // only that one
        {{"f", "new"}, "."},       {{"f", "C:new"}, "C:"}, // a drive
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Scratch s;
        s.file("f", "x");
        for (std::string d : {".", "d", "d/e", "C:"}) {
            fs::create_directories(s.at(d));
            s.file(d + "/install_tmp1", "");
        }
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        for (std::string d : {".", "d", "d/e", "C:"})
            EXPECT_EQ(exists(s.at(d + "/install_tmp1")), d != c.cleaned) << d;
    }
}

// A leftover that stays (here a directory that is not empty) keeps the aside
// names clear of the number it carries. The new copy's way is blocked by a
// directory of the same name, which cannot be created over either.
TEST(Purge, LeftoversThatStayPushTheNumber) {
    struct Case {
        V stay;
        std::string aside;
    } cases[] = {
        {{}, "install_tmp0"},
        {{"install_tmp0"}, "install_tmp1"},
        {{"install_tmp3", "install_tmp12", "install_tmp5"}, "install_tmp13"},
        {{"install_tmp2147483646"}, "install_tmp2147483647"},
        // names that only resemble a leftover are no leftovers: they stay
        // and keep no number clear
        {{"install_tm"}, "install_tmp0"},
        {{"install_tmx"}, "install_tmp0"},
        {{"install_tmp"}, "install_tmp0"},
        {{"install_tmp7x"}, "install_tmp0"},
        {{"xinstall_tmp1"}, "install_tmp0"},
        {{"install_tmp \t4"}, "install_tmp0"},
        {{"install_tmp+2"}, "install_tmp0"},
        {{"install_tmp-3"}, "install_tmp0"},
        {{"install_tmp04"}, "install_tmp0"},
        {{"install_tmpabc"}, "install_tmp0"},
        {{"install_tmp2147483648"}, "install_tmp0"},
        {{"install_tmp99999999999999999999"}, "install_tmp0"},
        {{"install_tmp6", "install_tmp7x", "install_tmp9 "}, "install_tmp7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stay));
        Scratch s;
        for (const std::string &d : c.stay) fs::create_directories(s.at("d/" + d + "/in"));
        fs::create_directories(s.at("d/x/in"));
        s.file("x", "new");
        Result r = install(s.path(), {"x", "d"});
        EXPECT_EQ(r.err,
                  "install: warning: could not overwrite x, original moved to " + c.aside + "\n");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(readfile(s.at("d/x")), "new");
        EXPECT_TRUE(exists(s.at("d/" + c.aside + "/in")));
    }
}

// Among many names of every length, read a few at a time, each leftover is
// found and nothing else is touched.
TEST(Purge, AmongManyNames) {
    Scratch s;
    fs::create_directories(s.at("d"));
    std::map<std::string, std::string> want{{"x", "new"}};
    for (int i = 0; i < 3000; i++) {
        std::string name = std::string(1 + i % 255, 'a' + i % 26) + std::to_string(i);
        if (name.size() > 255) name.resize(255);
        if (i % 61 == 0) {
            s.file("d/install_tmp" + std::to_string(i), "left over");
            continue;
        }
        s.file("d/" + name, "");
        want[name] = "";
    }
    s.file("x", "new");
    Result r = install(s.path(), {"x", "d"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(tree(s.at("d")) == want);
}

// Backslash-separated arguments, the program name included, act exactly like
// their "/" forms.
TEST(Backslash, SameAsSlash) {
    struct Case {
        V slash, back;
    } cases[] = {
        {{"sub/a", "sub/dir", "d/"}, {"sub\\a", "sub\\dir", "d\\"}},
        {{"sub/a", "d/b"}, {"sub\\a", "d\\b"}},
        {{"./sub/a", "sub/a"}, {".\\sub\\a", "sub\\a"}},
        {{"sub/a", "sub/b", "sub/a"}, {"sub\\a", "sub\\b", "sub\\a"}},
        {{"sub/b", "d"}, {"sub\\b", "d"}}, // the directory d/b is in the way: moved aside
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.back));
        Result got[2];
        std::map<std::string, std::string> after[2];
        for (int i = 0; i < 2; i++) {
            Scratch s;
            fs::create_directories(s.at("sub/dir"));
            fs::create_directories(s.at("d/b"));
            s.file("sub/a", "A");
            s.file("sub/b", "B");
            got[i] = install(s.path(), i == 0 ? c.slash : c.back,
                             i == 0 ? "tools/install" : "tools\\install");
            after[i] = tree(s.path());
        }
        EXPECT_EQ(got[1].err, got[0].err);
        EXPECT_EQ(got[1].code, got[0].code);
        EXPECT_EQ(after[1], after[0]);
    }
}

// ---- the options, beside coreutils' install ----

// Times the fixtures carry, all long past; anything later is "now".
const time_t PAST = 1000000000, RECENT = 1500000000;

void settimes(const std::string &path, time_t sec, long nsec) {
    struct timespec ts[2] = {{sec, nsec}, {sec + 77, nsec + 1000}}; // access, modification
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string showtime(const struct timespec &t) {
    if (t.tv_sec > RECENT) return "now";
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// What a user can see of every entry under dir, links not followed: kind,
// mode with set-id and sticky bits, owner, group, both times and contents.
// Everything is examined before anything is read, so that reading moves no
// access time that is still to be seen.
std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> t;
    std::vector<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        struct stat st;
        if (::lstat(e.path().c_str(), &st) < 0) continue;
        char head[128];
        snprintf(head, sizeof head, "%c %04o %u:%u ",
                 S_ISDIR(st.st_mode)   ? 'd'
                 : S_ISLNK(st.st_mode) ? 'l'
                                       : 'f',
                 (unsigned)(st.st_mode & 07777), (unsigned)st.st_uid, (unsigned)st.st_gid);
        t[rel] = head + showtime(st.st_atim) + " " + showtime(st.st_mtim);
        if (S_ISREG(st.st_mode)) files.push_back(rel);
        if (S_ISLNK(st.st_mode)) t[rel] += " -> " + fs::read_symlink(e.path()).string();
    }
    for (const std::string &f : files) {
        std::string data = readfile(dir + "/" + f);
        t[f] += " " + std::to_string(data.size()) + ":" +
                std::to_string(std::hash<std::string>{}(data));
    }
    return t;
}

// The same scratch tree for both programs: sources with their own modes and
// times, a directory, files in the way.
void fixture(const Scratch &s) {
    s.file("a", "alpha\n", 0755);
    s.file("b", "beta\n", 0755);
    s.file("-dash", "dash\n", 0755);
    fs::create_directories(s.at("src"));
    s.file("src/c", "gamma\n", 0640);
    fs::create_directories(s.at("d"));
    s.file("old", "previous contents, longer than the new ones\n", 0755);
    s.file("same", "alpha\n", 0755);
    // a program with symbols to strip
    fs::copy_file(vytest::testbin("asnobody"), s.at("prog"));
    ::chmod(s.at("prog").c_str(), 0755);
    for (std::string f : {"a", "b", "-dash", "src/c", "old", "same", "prog"})
        settimes(s.at(f), PAST + f.size(), 123456789);
    // The files written over were just read: a copy made in place keeps
    // the access time that theirs, a new file, gets anew.
    for (std::string f : {"old", "same"}) {
        struct timespec ts[2] = {{0, UTIME_NOW}, {PAST, 0}};
        utimensat(AT_FDCWD, s.at(f).c_str(), ts, 0);
    }
}

// Where the meaning is the same, our install leaves the same tree as
// coreutils' for the same arguments, says the same on standard output, and
// succeeds or fails alike. (Our copy keeps its source's mode where theirs
// is 0755 without -m, so the sources here are 0755 where -m is not given.)
TEST(Options, SameAsCoreutils) {
    ::umask(022);
    struct Case {
        V args;
        bool ok;
        bool root = false; // owners and groups can be given away only by root
    };
    std::vector<Case> cases = {
        {{"a", "x"}, true},
        {{"a", "b", "d"}, true},
        {{"-c", "a", "x"}, true},
        // -d: each operand a directory, with its parents; the mode applies
        // to the last element only, the others are 0755 whatever the umask
        {{"-d", "n1/n2", "n3"}, true},
        {{"-d", "d"}, true},
        {{"-dv", "n1/n2", "d", "n1"}, true},
        {{"--directory", "--verbose", "n/"}, true},
        {{"-d", "-o", "nobody", "-g", "nogroup", "n/m"}, true, true},
        {{"-d", "a/x"}, false},
        // -D: the destination's missing directories first
        {{"-D", "a", "p/q/r"}, true},
        {{"-Dv", "a", "p/q/r"}, true},
        {{"-Dm", "644", "a", "p/q/r"}, true},
        {{"-D", "-t", "t1/t2", "a", "b"}, true},
        {{"-Dvt", "t1/t2", "a"}, true},
        {{"-D", "a", "d"}, true},
        {{"-D", "a", "x"}, true},
        {{"-Dv", "a", "d/new/x"}, true},
        {{"-D", "a", "b", "nodir"}, false},
        // -p: the source's times, to the nanosecond
        {{"-p", "a", "x"}, true},
        {{"-p", "a", "b", "d"}, true},
        {{"--preserve-timestamps", "a", "old"}, true},
        {{"-pm", "600", "a", "x"}, true},
        // -t and -T
        {{"-t", "d", "a", "b"}, true},
        {{"--target-directory=d", "a"}, true},
        {{"--target-directory", "d", "a"}, true},
        {{"--target", "d", "a"}, true},
        {{"-vt", "d", "a", "b"}, true},
        {{"-t", "a", "b"}, false},
        {{"-T", "a", "x"}, true},
        {{"-T", "a", "old"}, true},
        {{"--no-target-directory", "a", "x"}, true},
        {{"-T", "a", "b", "d"}, false},
        // -v
        {{"-v", "a", "x"}, true},
        {{"-v", "a", "b", "d"}, true},
        {{"--verbose", "a", "x"}, true},
        // -C: an identical destination keeps even its times
        {{"-C", "a", "same"}, true},
        {{"-Cv", "a", "same"}, true},
        {{"-C", "-p", "a", "same"}, false},
        {{"--compare", "-m", "755", "a", "same"}, true},
        {{"-Cm", "644", "a", "same"}, true},
        {{"-C", "a", "old"}, true},
        {{"-Cv", "a", "new"}, true},
        {{"-C", "-m", "4755", "a", "same"}, true},
        {{"-C", "-o", "nobody", "a", "same"}, true, true},
        // -o and -g, names or numbers
        {{"-o", "nobody", "-g", "nogroup", "a", "x"}, true, true},
        {{"--owner=65534", "--group=65534", "a", "x"}, true, true},
        {{"-o", "root", "-g", "0", "a", "x"}, true, true},
        {{"-o", "nobody", "-m", "4755", "a", "x"}, true, true},
        {{"-g", "12345", "-m", "2755", "a", "x"}, true, true},
        {{"-o", "no such user", "a", "x"}, false},
        {{"-g", "no such group", "a", "x"}, false},
        // -s
        {{"-s", "prog", "x"}, true},
        {{"--strip", "-v", "prog", "d"}, true},
        {{"-sp", "prog", "d"}, true},
        // clusters, long forms, "--", options among the operands
        {{"-vDm", "600", "a", "p/x"}, true},
        {{"-cvpm644", "a", "x"}, true},
        {{"-Dpvm", "0640", "a", "p/x"}, true},
        {{"--mode", "600", "a", "x"}, true},
        {{"--mode=0600", "a", "x"}, true},
        {{"--mod=640", "a", "x"}, true},
        {{"--", "-dash", "x"}, true},
        {{"-t", "d", "--", "-dash", "a"}, true},
        {{"a", "-m", "600", "x"}, true},
        {{"a", "x", "-v"}, true},
        {{"-x", "a", "x"}, false},
    };
    // Modes as chmod takes them, for a file (from a 0640 source) and for
    // a directory, where X gives x.
    for (std::string m : {"0",
                          "644",
                          "0755",
                          "4755",
                          "2755",
                          "1755",
                          "7777",
                          "00644",
                          "u+x",
                          "+x",
                          "a=rx,u+w",
                          "g+s",
                          "o+t",
                          "+s",
                          "u+s,g+s",
                          "o+s",
                          "u=rwx,g=u,o=g-w",
                          "u+x,g+X",
                          "a+X",
                          "=",
                          "+",
                          "u=rw-w+x",
                          "go-rwx",
                          "a=r,u+w",
                          "ug=rw,o=",
                          "=rwx,g-w",
                          "u=rwx,go=rx",
                          "a+rwx,o-t",
                          "ugo=r",
                          "u=r,u+w,u-r",
                          "u=rwx,g=o",
                          "uu+x"}) {
        cases.push_back({{"-m", m, "src/c", "x"}, true});
        cases.push_back({{"-d", "-m", m, "n/m"}, true});
    }
    for (std::string m : {"+X", "u=rwx,g+X", "o=X"}) cases.push_back({{"-dm", m, "n"}, true});
    for (std::string m : {"+644", "=755", "-0", "+0755", "+7777", "=1", "+64", "=644,u+x",
                          "u=rwx,g=u+s", "go=u-w", "a-s", "=s", "+X,+s", "u+t", "g+t", "-644"}) {
        cases.push_back({{"-m", m, "src/c", "x"}, true});
        cases.push_back({{"-d", "-m", m, "n/m"}, true});
    }
    for (std::string m : {"8",    "0888",  "07777x", "17777",  "u",     "u+z",    "",    ",",
                          "u+r,", "x+r",   "u=ug",   "+rwxq",  "0x1ff", " 644",   "u+7", "g=5",
                          "a=7",  "+x644", "+644x",  "+17777", "+8",    "=644+x", "X"})
        cases.push_back({{"-m", m, "src/c", "x"}, false});

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        if (c.root && ::geteuid() != 0) continue;
        Scratch ours, theirs;
        ASSERT_NO_FATAL_FAILURE(fixture(ours));
        ASSERT_NO_FATAL_FAILURE(fixture(theirs));
        Result got = install(ours.path(), c.args);
        vytest::Run peer;
        peer.path = "/usr/bin/install";
        peer.argv = {"install"};
        peer.argv.insert(peer.argv.end(), c.args.begin(), c.args.end());
        peer.cwd = theirs.path();
        peer.env = {"LC_ALL=C"};
        Result want = vytest::run(peer);
        EXPECT_EQ(want.code == 0, c.ok) << "coreutils: " << want.err;
        EXPECT_EQ(got.code == 0, c.ok) << got.err;
        EXPECT_EQ(got.out, want.out);
        if (c.ok) {
            EXPECT_EQ(got.err, "");
        }
        EXPECT_EQ(snapshot(ours.path()), snapshot(theirs.path()));
    }
}

// ---- a link at the destination ----

// A link planted where the copy goes, by another user in a directory all may
// write to (sticky, as /tmp is), is replaced by the new file and never
// written through: not when it names a file only root may touch, not when
// it names nothing, not when it names a running program. A named pipe
// planted there is replaced too, not waited on, and so is a running program
// of its own. Coreutils' install leaves the same tree in each case.
TEST(Link, PlantedAtTheDestinationIsReplaced) {
    ::umask(022);
    const std::string sleep = readfile("/bin/sleep");
    struct Case {
        std::string to;   // what the planted link names; "" for no link
        bool busy;        // a running program stands at what is named
        std::string dest; // install's destination
        std::string err;
    } cases[] = {
        {"secret", false, "tmp/dest", ""},
        {"secret", false, "tmp", ""}, // into the directory: tmp/new is the link
        {"made", false, "tmp/dest", ""},
        {"prog", true, "tmp/dest", ""},
        {"", true, "tmp/dest", ""},
        {"|", false, "tmp/dest", ""}, // a named pipe
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to + " " + c.dest);
        std::map<std::string, std::string> after[2];
        for (int peer = 0; peer < 2; peer++) {
            Scratch s;
            shareddir(s, "tmp");
            s.file("secret", "root's alone\n", 0600);
            s.file("new", "the new file\n", 0755);
            std::string linkname = s.at(c.dest == "tmp" ? "tmp/new" : "tmp/dest");
            std::string named = c.to.empty() ? linkname : s.at(c.to);
            std::unique_ptr<Sleeper> running;
            if (c.busy) running = std::make_unique<Sleeper>(named);
            if (!c.to.empty()) {
                vytest::Run ln;
                ln.path = vytest::testbin("asnobody");
                ln.argv = {"asnobody", "/bin/ln", "ln", "-s", named, linkname};
                if (c.to == "|") ln.argv = {"asnobody", "/usr/bin/mkfifo", "mkfifo", linkname};
                Result r = vytest::run(ln);
                if (r.code == CANTRUN) GTEST_SKIP() << r.err;
                ASSERT_EQ(r.code, 0) << r.err;
            }
            Result r;
            if (peer == 0) {
                r = install(s.path(), {"new", c.dest});
                EXPECT_EQ(r.err, c.err);
                EXPECT_EQ(r.code, 0);
            } else {
                vytest::Run theirs;
                theirs.argv = {"/usr/bin/install", "new", c.dest};
                theirs.cwd = s.path();
                r = vytest::run(theirs);
                ASSERT_EQ(r.code, 0) << r.err;
            }
            // the copy stands where the link was; what it named is as it was
            struct stat st;
            ASSERT_EQ(::lstat(linkname.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(readfile(linkname), "the new file\n");
            EXPECT_EQ(readfile(s.at("secret")), "root's alone\n");
            EXPECT_EQ(permbits(s.at("secret")), 0600);
            EXPECT_FALSE(exists(s.at("made")));
            if (c.busy) {
                EXPECT_TRUE(running->running());
                if (!c.to.empty()) {
                    EXPECT_TRUE(readfile(named) == sleep);
                }
            }
            running.reset();
            after[peer] = snapshot(s.path());
        }
        EXPECT_EQ(after[0], after[1]);
    }
}

// A link that cannot be replaced (another user's, in a sticky directory) is
// not written through either: the copy is refused, nothing of it is left,
// and the file the link names, which this user could write, is untouched.
TEST(Link, OneThatCannotBeRemovedIsNotFollowed) {
    Scratch s;
    shareddir(s, "tmp");
    s.file("victim", "anyone may write here\n", 0666);
    s.file("new", "the new file\n", 0644);
    fs::create_symlink(s.at("victim"), s.at("tmp/dest"));
    Result r = asnobody(s.path(), {"new", "tmp/dest"});
    if (r.code == CANTRUN) GTEST_SKIP() << r.err;
    if (::geteuid() != 0) GTEST_SKIP() << "the link is this user's own: it can be removed";
    EXPECT_EQ(r.err, "install: can't create tmp/dest: Operation not permitted\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(readfile(s.at("victim")), "anyone may write here\n");
    EXPECT_EQ(fs::read_symlink(s.at("tmp/dest")), s.at("victim"));
    EXPECT_EQ(std::distance(fs::directory_iterator(s.at("tmp")), fs::directory_iterator()), 1);
}

// A running program is replaced like any file, also under -C (unless it is
// identical, when it is left as it is), -T and -v; -T moves a directory in
// the way aside; a copy that strip refuses is put in place unstripped, and
// the failure told.
TEST(Options, BusyTargetsAndFailedStrip) {
    const std::string sleep = readfile("/bin/sleep");
    struct Case {
        V args;
        std::string out, err;
        int code;
        std::map<std::string, std::string> want; // files afterwards, beside the sources
    } cases[] = {
        {{"-C", "sleepcopy", "run"}, "", "", 0, {{"run", sleep}}},
        {{"-Cv", "a", "run"}, "'a' -> 'run'\n", "", 0, {{"run", "alpha"}}},
        {{"-T", "a", "run"}, "", "", 0, {{"run", "alpha"}}},
        {{"-T", "a", "d"},
         "",
         "install: warning: could not overwrite d, original moved to install_tmp0\n",
         0,
         {{"run", sleep}, {"d", "alpha"}, {"install_tmp0/in", "kept"}}},
        {{"-s", "script", "x"},
         "",
         "install: can't strip x: exit status 1\n",
         2,
         {{"run", sleep}, {"x", "#!/bin/sh\n"}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Scratch s;
        s.file("a", "alpha");
        s.file("script", "#!/bin/sh\n", 0755);
        fs::copy_file("/bin/sleep", s.at("sleepcopy"));
        fs::create_directories(s.at("d"));
        s.file("d/in", "kept");
        Sleeper p(s.at("run"));
        ASSERT_NO_FATAL_FAILURE(expectbusy(s.at("run")));
        Result r = install(s.path(), c.args);
        EXPECT_EQ(r.out, c.out);
        // strip says why first, in its own words
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err);
        EXPECT_EQ(r.err.empty(), c.err.empty());
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(p.running());
        std::map<std::string, std::string> got;
        for (const auto &[name, data] : tree(s.path()))
            if (data != "<dir>" && name != "a" && name != "script" && name != "sleepcopy" &&
                name != "d/in")
                got[name] =
                    data.size() > 100 ? "<" + std::to_string(data.size()) + " bytes>" : data;
        for (auto &[name, data] : c.want)
            if (data.size() > 100) data = "<" + std::to_string(data.size()) + " bytes>";
        EXPECT_EQ(got, c.want);
    }
}

// ---- copies put in place whole: readers, running programs, failures ----

// install started in dir and not waited for; its standard error goes to
// errfile, its other descriptors to /dev/null.
pid_t start(const std::string &dir, const V &args, const std::string &errfile) {
    std::vector<std::string> words = {"install"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    std::string path = vytest::bin("install");
    if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The wait status of pid once it has ended, or -1 when it has not ended
// within the deadline (it is killed then).
int waitfor(pid_t pid, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

// Polls cond until it holds or the deadline passes; whether it held.
template <class F> bool within(int seconds, F cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The whole content of a file as one open sees it; false when there is none.
bool readwhole(const std::string &path, std::string *data) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    data->clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data->append(buf, n);
    ::close(fd);
    return n == 0;
}

// Two installs of different files onto one target at once, again and again,
// with and without a target beforehand: the target is always one of the two
// whole, to a reader meanwhile as well as afterwards, and nothing else is
// left in the directory.
TEST(Replace, ConcurrentInstallsLeaveOneWholeFile) {
    Scratch s;
    const std::string A = randombytes(512 * 1024, 1), B = randombytes(512 * 1024, 2);
    s.file("a", A);
    s.file("b", B);
    fs::create_directories(s.at("d"));
    int torn = 0, seen = 0;
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 2 == 0) fs::remove(s.at("d/t"));
        pid_t pa = start(s.path(), {"a", "d/t"}, s.at("erra"));
        pid_t pb = start(s.path(), {"b", "d/t"}, s.at("errb"));
        ASSERT_GT(pa, 0);
        ASSERT_GT(pb, 0);
        int sa = -2, sb = -2;
        std::string data;
        for (int i = 0; i < 50 && (sa == -2 || sb == -2); i++) {
            if (readwhole(s.at("d/t"), &data)) {
                seen++;
                if (data != A && data != B) torn++;
            }
            int st;
            if (sa == -2 && ::waitpid(pa, &st, WNOHANG) == pa) sa = st;
            if (sb == -2 && ::waitpid(pb, &st, WNOHANG) == pb) sb = st;
        }
        if (sa == -2) sa = waitfor(pa, 30);
        if (sb == -2) sb = waitfor(pb, 30);
        ASSERT_NE(sa, -1) << "the install of a did not end within 30 s";
        ASSERT_NE(sb, -1) << "the install of b did not end within 30 s";
        EXPECT_EQ(sa, 0) << readfile(s.at("erra"));
        EXPECT_EQ(sb, 0) << readfile(s.at("errb"));
        EXPECT_EQ(readfile(s.at("erra")) + readfile(s.at("errb")), "");
        ASSERT_TRUE(readwhole(s.at("d/t"), &data));
        ASSERT_TRUE(data == A || data == B) << "a mixed file of " << data.size() << " bytes";
        V names;
        for (const auto &e : fs::directory_iterator(s.at("d")))
            names.push_back(e.path().filename().string());
        ASSERT_EQ(names, V{"t"});
    }
    EXPECT_EQ(torn, 0) << "of " << seen << " reads while the installs ran";
}

// A shell script that is running reads on from its file as it goes, and a
// running program is mapped from its file: both go on with their old copy,
// and the new one is in place, with no warning and no leftover.
TEST(Replace, RunningScriptAndProgramKeepTheirOldCopy) {
    Scratch s;
    fs::create_directories(s.at("bin"));
    fs::create_directories(s.at("new"));
    // The shell has read the loop and some way past it when it waits; what
    // it runs afterwards lies well beyond anything it has read.
    std::string pad;
    for (int i = 0; i < 500; i++) pad += "# " + std::string(60, 'x') + "\n";
    const std::string oldscript = "#!/bin/sh\n"
                                  "echo started > \"$1/started\"\n"
                                  "while [ ! -e \"$1/go\" ]; do sleep 0.01; done\n" +
                                  pad + "echo old > \"$1/out\"\n";
    std::string newscript = "#!/bin/sh\n";
    while (newscript.size() < 2 * oldscript.size()) newscript += "echo torn >> \"$1/out\"\n";
    s.file("bin/script", oldscript, 0755);
    s.file("new/script", newscript, 0755);
    s.file("new/prog", "#!/bin/sh\necho new\n", 0755);
    const std::string sleep = readfile("/bin/sleep");
    Sleeper prog(s.at("bin/prog"));
    ASSERT_NO_FATAL_FAILURE(expectbusy(s.at("bin/prog")));

    std::string script = s.at("bin/script"), dir = s.path(), errfile = s.at("scripterr");
    char *argv[] = {script.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    ASSERT_TRUE(within(10, [&] { return exists(s.at("started")); }))
        << "the script did not start within 10 s";

    Result r = install(s.path(), {"new/script", "new/prog", "bin"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(tree(s.at("bin")) ==
                (std::map<std::string, std::string>{{"prog", "#!/bin/sh\necho new\n"},
                                                    {"script", newscript}}));

    s.file("go", "");
    int st = waitfor(pid, 10);
    reaper.pid = -1;
    ASSERT_NE(st, -1) << "the script did not end within 10 s of being let go";
    EXPECT_EQ(st, 0);
    EXPECT_EQ(readfile(errfile), "");
    std::string out = readfile(s.at("out"));
    EXPECT_TRUE(out == "old\n") << "the script went on with: " << out.substr(0, 40);
    EXPECT_TRUE(prog.running());
    EXPECT_TRUE(readfile("/proc/" + std::to_string(prog.id()) + "/exe") == sleep)
        << "the running program's own file changed";
}

// Programs installed read-only (0555) are reinstalled by their owner, an
// ordinary user, in a directory of theirs: replaced, keeping their mode, and
// nothing is moved aside or left over, run after run.
TEST(Replace, ReadOnlyTargetAsAnOrdinaryUser) {
    Scratch s;
    ::chmod(s.path().c_str(), 0755);
    fs::create_directories(s.at("src"));
    fs::create_directories(s.at("bin"));
    s.file("src/zcat", "#!/bin/sh\necho new zcat\n", 0555);
    s.file("src/zmore", "#!/bin/sh\necho new zmore\n", 0555);
    s.file("bin/zcat", "#!/bin/sh\necho old zcat\n", 0555);
    s.file("bin/zmore", "#!/bin/sh\necho old zmore\n", 0555);
    if (::geteuid() == 0) {
        for (std::string f : {"bin", "bin/zcat", "bin/zmore"})
            ASSERT_EQ(::chown(s.at(f).c_str(), 65534, 65534), 0);
    }
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        Result r = asnobody(s.path(), {"src/zcat", "src/zmore", "bin"});
        if (r.code == CANTRUN) GTEST_SKIP() << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(tree(s.at("bin")),
                  (std::map<std::string, std::string>{{"zcat", "#!/bin/sh\necho new zcat\n"},
                                                      {"zmore", "#!/bin/sh\necho new zmore\n"}}));
        EXPECT_EQ(permbits(s.at("bin/zcat")), 0555);
        EXPECT_EQ(permbits(s.at("bin/zmore")), 0555);
    }
}

// Whether the process holds open a file in dir other than dir/t: a new
// file, with a name or without.
bool fillingin(pid_t pid, const std::string &dir) {
    std::error_code e;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
        std::string to = fs::read_symlink(fd.path(), e).string();
        if (to.rfind(dir + "/", 0) == 0 && to != dir + "/t") return true;
    }
    return false;
}

// A hangup, an interrupt or a termination request while the copy is being
// written (its source a pipe that has given only part of its data) removes
// the new file, and the process ends by the signal; the target stays. So it
// is for a new file without a name and for one with (-s names it at once,
// for strip).
TEST(Replace, ASignalRemovesTheNewFile) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM})
        for (V opts : {V{}, V{"-s"}}) {
            SCOPED_TRACE(strsignal(sig) + std::string(opts.empty() ? "" : ", -s"));
            Scratch s;
            ASSERT_EQ(::mkfifo(s.at("src").c_str(), 0644), 0);
            fs::create_directories(s.at("d"));
            s.file("d/t", "the old target\n", 0640);
            opts.insert(opts.end(), {"src", "d/t"});
            pid_t pid = start(s.path(), opts, s.at("err"));
            ASSERT_GT(pid, 0);
            int w = -1;
            bool opened = within(10, [&] {
                w = ::open(s.at("src").c_str(), O_WRONLY | O_NONBLOCK);
                return w >= 0;
            });
            if (!opened) ::kill(pid, SIGKILL);
            ASSERT_TRUE(opened) << "install did not open its source within 10 s";
            ASSERT_EQ(::write(w, "part of the data", 16), 16);
            bool filling = within(10, [&] { return fillingin(pid, s.at("d")); });
            if (!filling) ::kill(pid, SIGKILL);
            ASSERT_TRUE(filling) << "install had no new file open within 10 s";
            ::kill(pid, sig);
            int st = waitfor(pid, 10);
            ::close(w);
            ASSERT_NE(st, -1) << "install did not end within 10 s of the signal";
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "wait status " << st;
            EXPECT_EQ(readfile(s.at("err")), "");
            EXPECT_EQ(tree(s.at("d")),
                      (std::map<std::string, std::string>{{"t", "the old target\n"}}));
        }
}

// ---- a failure at each step ----

// What the directory holds, with each file's mode.
std::map<std::string, std::string> withmodes(const std::string &dir) {
    std::map<std::string, std::string> t = tree(dir);
    for (auto &[name, data] : t) data = std::to_string(permbits(dir + "/" + name)) + " " + data;
    return t;
}

const std::string OLD = "the old target\n";

// The scratch tree every failure starts from: a source of several buffers'
// worth, and the target it would replace.
void failfixture(const Scratch &s) {
    s.file("src", randombytes(40000, 7), 0755);
    fs::create_directories(s.at("d"));
    s.file("d/t", OLD, 0640);
}

std::string lines(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The opening of the source in a trace: everything before it is the
// loader's and the runtime's.
const std::string OPENSRC = "openat(AT_FDCWD, \"src\", ";

std::vector<std::string> tracelines(const std::string &log) {
    std::vector<std::string> v;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The descriptor the first traced open from the source's on returned whose
// line has pattern.
std::string openedfd(const std::vector<std::string> &log, const std::string &pattern) {
    bool ours = false;
    std::smatch m;
    for (const std::string &l : log) {
        ours |= l.rfind(OPENSRC, 0) == 0;
        if (ours && l.rfind("openat(", 0) == 0 && l.find(pattern) != std::string::npos &&
            std::regex_search(l, m, std::regex(R"(= (\d+)$)")))
            return m[1];
    }
    return "?";
}

// Which call of syscall, counted from 1 over the whole trace, is the first
// from the source's opening on whose line starts with prefix; 0 when none is.
int callnumber(const std::vector<std::string> &log, const std::string &syscall,
               const std::string &prefix) {
    bool ours = false;
    int n = 0;
    for (const std::string &l : log) {
        ours |= l.rfind(OPENSRC, 0) == 0;
        if (l.rfind(syscall + "(", 0) != 0) continue;
        n++;
        if (ours && l.rfind(prefix, 0) == 0) return n;
    }
    return 0;
}

// The line of the call of syscall a trace marks as made to fail; "" when
// none is.
std::string injectedcall(const std::string &log, const std::string &syscall) {
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(syscall + "(", 0) == 0 && l.find("(INJECTED)") != std::string::npos) return l;
    return "";
}

// The pattern of a message: its text as it is, but for {prog} (the
// program's path) and {tmp} (a new file's name beside d/t).
std::string messagepattern(const std::string &m, const std::string &prog) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    auto literal = [](const std::string &t) { return std::regex_replace(t, special, R"(\$&)"); };
    std::string out;
    for (size_t i = 0; i < m.size();) {
        if (m.compare(i, 6, "{prog}") == 0) {
            out += literal(prog);
            i += 6;
        } else if (m.compare(i, 5, "{tmp}") == 0) {
            out += R"(d/\.install\.[A-Za-z0-9]{12})";
            i += 5;
        } else
            out += literal(m.substr(i++, 1));
    }
    return out;
}

// Each step of a copy made to fail for real, by the kernel's own error
// (injected where it cannot be caused otherwise): the user is told, the
// status is a failure, the target stays byte for byte with its mode, and no
// part of the new copy is left. An interrupted call is made again, and a
// copy the kernel refuses to make goes through reads and writes: the copy
// is whole then, in the target's mode.
TEST(Replace, FailureAtEachStepLeavesTheTargetAsItWas) {
    const std::string STRACE = "/usr/bin/strace";
    if (!exists(STRACE)) GTEST_SKIP() << "strace is not installed";
    const std::string prog = vytest::bin("install");
    const std::string me = std::to_string(::geteuid());
    // The kernel refuses every copy: the data go through pread and pwrite.
    const std::string LOOP = "copy_file_range:error=EXDEV";
    struct Case {
        std::string what;
        V options;
        std::string syscall; // made to fail
        std::string call;    // the start of its line in a trace; {src} and {new}
                             // stand for the source's and the new file's descriptors
        std::string error;
        std::string err;      // {prog} and {tmp} as messagepattern has them
        std::string more{};   // a further injection, in every run
        int left = 0;         // new files that stay beside the target
        bool program = false; // the source a program, for strip
    } cases[] = {
        {"open", {}, "openat", OPENSRC, "EMFILE", "{prog}: can't open src: Too many open files\n"},
        {"create",
         {},
         "openat",
         "openat(AT_FDCWD, \"d/\", O_WRONLY|O_CLOEXEC|O_TMPFILE",
         "ENOSPC",
         "{prog}: can't create d/t: No space left on device\n"},
        {"no unnamed files here", {}, "openat", "openat(AT_FDCWD, \"d/\", ", "EOPNOTSUPP", ""},
        {"create named",
         {"-s"},
         "openat",
         "openat(AT_FDCWD, \"d/.install.",
         "ENOSPC",
         "{prog}: can't create d/t: No space left on device\n",
         "",
         0,
         true},
        {"copy",
         {},
         "copy_file_range",
         "copy_file_range({src}, ",
         "EIO",
         "{prog}: error copying src to d/t: Input/output error\n"},
        {"copy",
         {},
         "copy_file_range",
         "copy_file_range({src}, ",
         "ENOSPC",
         "{prog}: error writing d/t: No space left on device\n"},
        {"copy", {}, "copy_file_range", "copy_file_range({src}, ", "EINTR", ""},
        {"copy refused", {}, "copy_file_range", "copy_file_range({src}, ", "EXDEV", ""},
        {"copy refused", {}, "copy_file_range", "copy_file_range({src}, ", "ENOSYS", ""},
        {"copy refused", {}, "copy_file_range", "copy_file_range({src}, ", "EINVAL", ""},
        {"read",
         {},
         "pread64",
         "pread64({src}, ",
         "EIO",
         "{prog}: error reading src: Input/output error\n",
         LOOP},
        {"read", {}, "pread64", "pread64({src}, ", "EINTR", "", LOOP},
        {"write",
         {},
         "pwrite64",
         "pwrite64({new}, ",
         "ENOSPC",
         "{prog}: error writing d/t: No space left on device\n",
         LOOP},
        {"write",
         {},
         "pwrite64",
         "pwrite64({new}, ",
         "EIO",
         "{prog}: error writing d/t: Input/output error\n",
         LOOP},
        {"write", {}, "pwrite64", "pwrite64({new}, ", "EINTR", "", LOOP},
        // the read that finds the end, after the kernel's copy
        {"last read",
         {},
         "read",
         "read({src}, ",
         "EIO",
         "{prog}: error reading src: Input/output error\n"},
        {"owner",
         {"-o", me},
         "fchown",
         "fchown({new}, ",
         "EPERM",
         "{prog}: can't change owner of d/t: Operation not permitted\n"},
        {"mode",
         {},
         "fchmod",
         "fchmod({new}, ",
         "EPERM",
         "{prog}: can't change mode of d/t: Operation not permitted\n"},
        {"times",
         {"-p"},
         "utimensat",
         "utimensat({new}, ",
         "EIO",
         "{prog}: can't set times of d/t: Input/output error\n"},
        {"link", {}, "linkat", "linkat(", "EIO", "{prog}: can't create d/t: Input/output error\n"},
        {"close",
         {},
         "close",
         "close({new})",
         "EIO",
         "{prog}: error writing d/t: Input/output error\n"},
        {"close", {}, "close", "close({new})", "EINTR", ""},
        {"rename",
         {},
         "rename",
         "rename(",
         "EIO",
         "{prog}: can't create d/t: Input/output error\n"},
        // the new file stays only when it cannot be removed, and that is told
        {"rename, then the removal",
         {},
         "rename",
         "rename(",
         "EIO",
         "{prog}: can't create d/t: Input/output error\n"
         "{prog}: can't remove {tmp}: Input/output error\n",
         "unlink:error=EIO",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what + " " + c.error);
        std::string traced = c.syscall;
        V args = {STRACE, "-qq", "-o", "", "-e", ""};
        if (!c.more.empty()) {
            traced += "," + c.more.substr(0, c.more.find(':'));
            args.insert(args.end(), {"-e", "inject=" + c.more});
        }
        args[5] = "trace=openat," + traced;
        V operands = c.options;
        operands.insert(operands.end(), {"src", "d/t"});
        // A run without failure shows which call is the one to fail.
        auto fixture = [&](const Scratch &f) {
            failfixture(f);
            if (c.program)
                fs::copy_file(vytest::testbin("asnobody"), f.at("src"),
                              fs::copy_options::overwrite_existing);
        };
        Scratch dry;
        fixture(dry);
        vytest::Run r;
        r.argv = args;
        r.argv[3] = dry.at("log");
        r.argv.push_back(prog);
        r.argv.insert(r.argv.end(), operands.begin(), operands.end());
        r.cwd = dry.path();
        Result res = vytest::run(r);
        ASSERT_EQ(res.code, 0) << res.err;
        std::vector<std::string> log = tracelines(lines(dry.at("log")));
        std::string call =
            std::regex_replace(c.call, std::regex(R"(\{src\})"), openedfd(log, "\"src\""));
        call = std::regex_replace(call, std::regex(R"(\{new\})"),
                                  openedfd(log, c.options == V{"-s"} ? "O_EXCL" : "O_TMPFILE"));
        int n = callnumber(log, c.syscall, call);
        ASSERT_GT(n, 0) << "no " << call << " in the trace:\n" << lines(dry.at("log"));
        const auto whole = withmodes(dry.at("d"));

        Scratch s;
        fixture(s);
        auto before = withmodes(s.at("d"));
        r.argv[3] = s.at("log");
        r.argv[5] = "trace=" + traced;
        r.argv.insert(r.argv.begin() + 6, {"-e", "inject=" + c.syscall + ":error=" + c.error +
                                                     ":when=" + std::to_string(n)});
        r.cwd = s.path();
        res = vytest::run(r);
        std::string failed = injectedcall(lines(s.at("log")), c.syscall);
        EXPECT_EQ(failed.rfind(call, 0), 0u) << "the failure went to another call: " << failed;
        EXPECT_TRUE(std::regex_match(res.err, std::regex(messagepattern(c.err, prog)))) << res.err;
        auto after = withmodes(s.at("d"));
        if (c.err.empty()) {
            EXPECT_EQ(res.code, 0);
            EXPECT_EQ(after, whole);
            EXPECT_EQ(readfile(s.at("d/t")), readfile(s.at("src")));
            continue;
        }
        EXPECT_EQ(res.code, 2);
        int left = c.left;
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind(".install.", 0) == 0 && left-- > 0 ? after.erase(it) : ++it;
        EXPECT_EQ(after, before);
    }
}

// The steps that fail without help: too few descriptors for the new file, a
// file system too small for the copy.
TEST(Replace, DescriptorLimitAndFullDisk) {
    const std::string prog = vytest::bin("install");
    struct Case {
        int nofile;
        std::string err;
    } cases[] = {
        {4, ": can't create d/t: Too many open files\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nofile);
        Scratch s;
        failfixture(s);
        auto before = withmodes(s.at("d"));
        vytest::Run r;
        r.argv = {"/usr/bin/prlimit", "--nofile=" + std::to_string(c.nofile), prog, "src", "d/t"};
        r.cwd = s.path();
        Result res = vytest::run(r);
        EXPECT_EQ(res.err, prog + c.err);
        EXPECT_EQ(res.code, 2);
        EXPECT_EQ(withmodes(s.at("d")), before);
    }

    // A tmpfs of its own, in a mount namespace of its own, too small for the
    // copy beside the old target.
    Scratch s;
    failfixture(s);
    fs::create_directories(s.at("m"));
    vytest::Run r;
    r.argv = {"/usr/bin/unshare",
              "-m",
              "sh",
              "-c",
              "mount -t tmpfs -o size=16k tmpfs m || exit 125\n"
              "printf 'the old target\\n' > m/t && chmod 640 m/t || exit 125\n"
              "\"$0\" src m/t\n"
              "echo status $?; ls -A m; cat m/t; stat -c %a m/t",
              prog};
    r.cwd = s.path();
    Result res = vytest::run(r);
    if (res.code != 0) GTEST_SKIP() << "no tmpfs of our own: " << res.err;
    EXPECT_EQ(res.err, prog + ": error writing m/t: No space left on device\n");
    EXPECT_EQ(res.out, "status 2\nt\n" + OLD + "640\n");
}

// ---- a look that fails ----

// Each stat install makes, made to fail with the kernel's error: the copy
// stops there, told why and by which name, and nothing is moved or written;
// an interrupted stat is made again and the copy made as without it. For a
// file at the destination, a directory as the target and nothing there.
TEST(Look, AFailedStatDecidesNothing) {
    const std::string STRACE = "/usr/bin/strace";
    if (!exists(STRACE)) GTEST_SKIP() << "strace is not installed";
    const std::string prog = vytest::bin("install");
    struct Case {
        std::string what, target;
    } cases[] = {{"a file there", "d/t"}, {"a directory", "d"}, {"nothing there", "d/new"}};
    const std::pair<std::string, std::string> errors[] = {{"EIO", "Input/output error"},
                                                          {"ENOMEM", "Cannot allocate memory"},
                                                          {"EACCES", "Permission denied"},
                                                          {"EINTR", ""}};
    const std::regex ours(R"re(^newfstatat\(AT_FDCWD, "([^/"][^"]*)")re");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        V run = {STRACE, "-qq", "-o", "log", "-e", "trace=newfstatat"};
        auto fixture = [](const Scratch &f) {
            f.file("src", "the new file\n", 0755);
            fs::create_directories(f.at("d"));
            f.file("d/t", OLD, 0640);
        };
        Scratch dry;
        fixture(dry);
        vytest::Run r;
        r.argv = run;
        r.argv.insert(r.argv.end(), {prog, "src", c.target});
        r.cwd = dry.path();
        Result res = vytest::run(r);
        ASSERT_EQ(res.code, 0) << res.err;
        std::vector<std::string> log = tracelines(lines(dry.at("log")));
        std::remove(dry.at("log").c_str());
        const auto copied = withmodes(dry.path());
        // The program's own looks: at a name it was given or made.
        std::vector<std::pair<int, std::string>> looks;
        int n = 0;
        for (const std::string &l : log) {
            std::smatch m;
            n++;
            if (std::regex_search(l, m, ours)) looks.push_back({n, m[1]});
        }
        ASSERT_GE(looks.size(), 3u);
        for (const auto &[when, path] : looks) {
            for (const auto &[error, text] : errors) {
                SCOPED_TRACE(path + " " + error);
                Scratch s;
                fixture(s);
                auto before = withmodes(s.path());
                r.argv = run;
                r.argv.insert(r.argv.end(),
                              {"-e",
                               "inject=newfstatat:error=" + error + ":when=" + std::to_string(when),
                               prog, "src", c.target});
                r.cwd = s.path();
                res = vytest::run(r);
                std::string failed = injectedcall(lines(s.at("log")), "newfstatat");
                EXPECT_NE(failed.find("\"" + path + "\""), std::string::npos)
                    << "the failure went to another call: " << failed;
                std::remove(s.at("log").c_str());
                if (text.empty()) {
                    EXPECT_EQ(res.err, "");
                    EXPECT_EQ(res.code, 0);
                    EXPECT_EQ(withmodes(s.path()), copied);
                } else {
                    EXPECT_EQ(res.err, prog + ": can't stat " + path + ": " + text + "\n");
                    EXPECT_EQ(res.code, 2);
                    EXPECT_EQ(withmodes(s.path()), before);
                }
            }
        }
    }
}

// ---- what others put in the way ----

// Names planted beforehand by another user in a sticky directory for the
// process number install will get, of the form earlier installs gave their
// new files (.install.PID.N), files and links to a file of root's among
// them, change nothing: the copy is made, nothing planted is touched, and
// what the links name stays as it was.
TEST(Names, PlantedBeforehandChangeNothing) {
    Scratch s;
    shareddir(s, "tmp");
    s.file("secret", "root's alone\n", 0600);
    s.file("new", "the new file\n", 0644);
    // The shell plants for its own number, which install keeps as it is
    // run in the shell's place.
    vytest::Run r;
    r.argv = {"/bin/sh", "-c",
              "i=0; while [ $i -lt 200 ]; do\n"
              "  if [ $((i % 2)) = 0 ]; then ln -s \"$PWD/secret\" tmp/.install.$$.$i\n"
              "  else echo planted > tmp/.install.$$.$i; fi\n"
              "  i=$((i + 1))\n"
              "done\n"
              "chown -h 65534:65534 tmp/.install.$$.* 2>/dev/null\n"
              "exec \"$0\" new tmp/dest",
              vytest::bin("install")};
    r.cwd = s.path();
    Result res = vytest::run(r);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.code, 0);
    struct stat st;
    ASSERT_EQ(::lstat(s.at("tmp/dest").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readfile(s.at("tmp/dest")), "the new file\n");
    EXPECT_EQ(readfile(s.at("secret")), "root's alone\n");
    EXPECT_EQ(permbits(s.at("secret")), 0600);
    int planted = 0;
    for (const auto &e : fs::directory_iterator(s.at("tmp"))) {
        std::string name = e.path().filename();
        if (name == "dest") continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.install\.\d+\.\d+)")));
        int i = std::stoi(name.substr(name.rfind('.') + 1));
        if (i % 2 == 0) {
            EXPECT_EQ(fs::read_symlink(e.path()), s.at("secret"));
        } else {
            EXPECT_EQ(readfile(e.path()), "planted\n");
        }
        planted++;
    }
    EXPECT_EQ(planted, 200);
}

// In a sticky directory, as /tmp is, each user's files are their own: an
// install run by root removes its own leftovers there and leaves another
// user's, file or directory (keeping the new aside names clear of their
// numbers). In a directory without the sticky bit every leftover goes.
TEST(Purge, InAStickyDirectoryOnlyTheCallersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's files";
    struct Case {
        int mode;
        std::string aside;
        std::map<std::string, std::string> left;
    } cases[] = {
        {01777,
         "install_tmp5",
         {{"install_tmp3", "precious"}, {"install_tmp4", "<dir>"}, {"install_tmp5", "<dir>"}}},
        {0777, "install_tmp0", {{"install_tmp0", "<dir>"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Scratch s;
        shareddir(s, "tmp", c.mode);
        s.file("tmp/install_tmp3", "precious");
        fs::create_directories(s.at("tmp/install_tmp4"));
        for (std::string f : {"tmp/install_tmp3", "tmp/install_tmp4"})
            ASSERT_EQ(::chown(s.at(f).c_str(), 65534, 65534), 0);
        s.file("tmp/install_tmp5", "root's own");
        fs::create_directories(s.at("tmp/x")); // in the way: moved aside
        s.file("x", "new");
        Result r = install(s.path(), {"x", "tmp"});
        EXPECT_EQ(r.err,
                  "install: warning: could not overwrite x, original moved to " + c.aside + "\n");
        EXPECT_EQ(r.code, 0);
        std::map<std::string, std::string> want = c.left;
        want["x"] = "new";
        EXPECT_EQ(tree(s.at("tmp")), want);
    }
}

// ---- holes ----

// A sparse source gives a sparse copy: 2 GiB with one block of data takes
// a few blocks as a copy, by the kernel within one file system, and by
// reads and writes onto another, far smaller than the file's length.
TEST(Copy, HolesStayHoles) {
    const int64_t GIB = 1LL << 30;
    const std::string data = randombytes(4096, 11);
    Scratch s;
    {
        int fd = ::open(s.at("src").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), GIB), (ssize_t)data.size());
        ASSERT_EQ(::ftruncate(fd, 2 * GIB), 0);
        ::close(fd);
    }
    fs::create_directories(s.at("d"));
    Result r = install(s.path(), {"src", "d/copy"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    struct stat st;
    ASSERT_EQ(::stat(s.at("d/copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * GIB);
    EXPECT_LE(st.st_blocks * 512, 1 << 20) << "blocks taken";
    int fd = ::open(s.at("d/copy").c_str(), O_RDONLY);
    std::string got(data.size(), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_DATA), GIB);
    EXPECT_EQ(::pread(fd, got.data(), got.size(), GIB), (ssize_t)got.size());
    ::close(fd);
    EXPECT_TRUE(got == data);

    // A tmpfs of its own, in a mount namespace of its own.
    fs::create_directories(s.at("m"));
    vytest::Run u;
    u.argv = {"/usr/bin/unshare",
              "-m",
              "sh",
              "-c",
              "mount -t tmpfs -o size=16m tmpfs m || exit 125\n"
              "\"$0\" src m/copy\n"
              "echo status $?; stat -c '%s %b' m/copy\n"
              "dd if=m/copy bs=4096 skip=262144 count=1 status=none > got",
              vytest::bin("install")};
    u.cwd = s.path();
    Result res = vytest::run(u);
    if (res.code != 0) GTEST_SKIP() << "no tmpfs of our own: " << res.err;
    EXPECT_EQ(res.err, "");
    std::istringstream out(res.out);
    std::string status, size;
    long blocks = -1;
    out >> status >> status >> size >> blocks;
    EXPECT_EQ(status, "0");
    EXPECT_EQ(size, std::to_string(2 * GIB));
    EXPECT_LE(blocks * 512, 1 << 20) << "blocks taken";
    EXPECT_TRUE(readfile(s.at("got")) == data);
}

} // namespace
