// install puts each copy in place whole: what a reader, a running program or
// a failure at any step sees of a destination being replaced.
#include "testinstall.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace installtest;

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

// A hangup, an interrupt or a termination request while the copy is being
// written (its source a pipe that has given only part of its data) removes
// the new file, and the process ends by the signal; the target stays.
TEST(Replace, ASignalRemovesTheNewFile) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Scratch s;
        ASSERT_EQ(::mkfifo(s.at("src").c_str(), 0644), 0);
        fs::create_directories(s.at("d"));
        s.file("d/t", "the old target\n", 0640);
        pid_t pid = start(s.path(), {"src", "d/t"}, s.at("err"));
        ASSERT_GT(pid, 0);
        int w = -1;
        bool opened = within(10, [&] {
            w = ::open(s.at("src").c_str(), O_WRONLY | O_NONBLOCK);
            return w >= 0;
        });
        if (!opened) ::kill(pid, SIGKILL);
        ASSERT_TRUE(opened) << "install did not open its source within 10 s";
        ASSERT_EQ(::write(w, "part of the data", 16), 16);
        bool filling = within(10, [&] {
            for (const auto &e : fs::directory_iterator(s.at("d")))
                if (e.path().filename() != "t") return true;
            return false;
        });
        if (!filling) ::kill(pid, SIGKILL);
        ASSERT_TRUE(filling) << "no new file appeared within 10 s";
        ::kill(pid, sig);
        int st = waitfor(pid, 10);
        ::close(w);
        ASSERT_NE(st, -1) << "install did not end within 10 s of the signal";
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "wait status " << st;
        EXPECT_EQ(readfile(s.at("err")), "");
        EXPECT_EQ(tree(s.at("d")), (std::map<std::string, std::string>{{"t", "the old target\n"}}));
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

// The descriptor a traced open returned, the first whose line has pattern.
std::string openedfd(const std::string &log, const std::string &pattern) {
    std::istringstream in(log);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (l.rfind("openat(", 0) == 0 && l.find(pattern) != std::string::npos &&
            std::regex_search(l, m, std::regex(R"(= (\d+)$)")))
            return m[1];
    return "?";
}

// Which call of syscall, counted from 1, the first line starting with
// prefix is; 0 when there is none.
int callnumber(const std::string &log, const std::string &syscall, const std::string &prefix) {
    std::istringstream in(log);
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(syscall + "(", 0) != 0) continue;
        n++;
        if (l.rfind(prefix, 0) == 0) return n;
    }
    return 0;
}

// The line of the call a trace marks as made to fail; "" when none is.
std::string injectedcall(const std::string &log) {
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);)
        if (l.find("(INJECTED)") != std::string::npos) return l;
    return "";
}

// Each step of a copy made to fail for real, by the kernel's own error
// (injected where it cannot be caused otherwise): the user is told, the
// status is a failure, the target stays byte for byte with its mode, and no
// part of the new copy is left.
TEST(Replace, FailureAtEachStepLeavesTheTargetAsItWas) {
    const std::string STRACE = "/usr/bin/strace";
    if (!exists(STRACE)) GTEST_SKIP() << "strace is not installed";
    const std::string prog = vytest::bin("install");
    const std::string me = std::to_string(::geteuid());
    struct Case {
        std::string what;
        V options;
        std::string syscall; // made to fail
        std::string call;    // the start of its line in a trace; {src} and {new}
                             // stand for the source's and the new file's descriptors
        std::string error;
        std::string err; // after the program's name
    } cases[] = {
        {"create",
         {},
         "openat",
         "openat(AT_FDCWD, \"d/.install.",
         "ENOSPC",
         ": can't create d/t: No space left on device\n"},
        {"read", {}, "read", "read({src}, ", "EIO", ": error reading src: Input/output error\n"},
        {"first write",
         {},
         "write",
         "write({new}, ",
         "ENOSPC",
         ": error writing d/t: No space left on device\n"},
        {"owner",
         {"-o", me},
         "fchown",
         "fchown({new}, ",
         "EPERM",
         ": can't change owner of d/t: Operation not permitted\n"},
        {"mode",
         {},
         "fchmod",
         "fchmod({new}, ",
         "EPERM",
         ": can't change mode of d/t: Operation not permitted\n"},
        {"times",
         {"-p"},
         "utimensat",
         "utimensat({new}, ",
         "EIO",
         ": can't set times of d/t: Input/output error\n"},
        {"close", {}, "close", "close({new})", "EIO", ": error writing d/t: Input/output error\n"},
        {"rename", {}, "rename", "rename(", "EIO", ": can't create d/t: Input/output error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        V args = {STRACE, "-qq", "-o", "", "-e", "trace=openat," + c.syscall};
        V operands = c.options;
        operands.insert(operands.end(), {"src", "d/t"});
        // A run without failure shows which call is the one to fail.
        Scratch dry;
        failfixture(dry);
        vytest::Run r;
        r.argv = args;
        r.argv[3] = dry.at("log");
        r.argv.push_back(prog);
        r.argv.insert(r.argv.end(), operands.begin(), operands.end());
        r.cwd = dry.path();
        Result res = vytest::run(r);
        ASSERT_EQ(res.code, 0) << res.err;
        std::string log = lines(dry.at("log"));
        std::string call =
            std::regex_replace(c.call, std::regex(R"(\{src\})"), openedfd(log, "\"src\""));
        call = std::regex_replace(call, std::regex(R"(\{new\})"), openedfd(log, "O_EXCL"));
        int n = callnumber(log, c.syscall, call);
        ASSERT_GT(n, 0) << "no " << call << " in the trace:\n" << log;

        Scratch s;
        failfixture(s);
        auto before = withmodes(s.at("d"));
        r.argv[3] = s.at("log");
        r.argv[5] = "trace=" + c.syscall;
        r.argv.insert(r.argv.begin() + 6, {"-e", "inject=" + c.syscall + ":error=" + c.error +
                                                     ":when=" + std::to_string(n)});
        r.cwd = s.path();
        res = vytest::run(r);
        std::string failed = injectedcall(lines(s.at("log")));
        EXPECT_EQ(failed.rfind(call, 0), 0u) << "the failure went to another call: " << failed;
        EXPECT_EQ(res.err, prog + c.err);
        EXPECT_EQ(res.code, 2);
        EXPECT_EQ(withmodes(s.at("d")), before);
    }
}

} // namespace

namespace {

// The steps that fail without help: too few descriptors for the source or for
// the new file, a file system too small for the copy.
TEST(Replace, DescriptorLimitAndFullDisk) {
    const std::string prog = vytest::bin("install");
    struct Case {
        int nofile;
        std::string err;
    } cases[] = {
        {3, ": can't open src: Too many open files\n"},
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

} // namespace
