// relay as a user meets it: the built program in a process group of its own
// (as a shell runs a pipeline), a command behind it, input on its standard
// input, and what the command saw.
#include "relay/relay.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

using V = std::vector<std::string>;

// A relay that stops reading early must not take the test down with it.
[[maybe_unused]] const int nopipesignal = [] {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}();

vytest::Result relay(const V &args, const std::string &in = "", const V &env = {}) {
    vytest::Run r;
    r.argv = {"relay"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.path = vytest::bin("relay");
    r.in = in;
    r.env = env;
    r.newgroup = true;
    return vytest::run(r);
}

// relay in front of intrlog, fed only once intrlog has its handler: an
// interrupt that comes earlier kills the command, as interrupts do. The
// feeder shares relay's group, which relay's interrupts never reach.
vytest::Result relayintrlog(const std::string &in) {
    vytest::Scratch dir;
    vytest::Run r;
    r.path = "/bin/sh";
    r.argv = {"sh",
              "-c",
              "{ while [ ! -e \"$2\" ]; do sleep 0.01; done; exec cat; } | "
              "exec \"$0\" \"$1\" \"$2\"",
              vytest::bin("relay"),
              vytest::testbin("intrlog"),
              dir.at("ready")};
    r.in = in;
    r.newgroup = true;
    return vytest::run(r);
}

// intrlog's report: (interrupts seen so far, bytes read) per stretch, and the
// count at its end.
struct Intrlog {
    std::vector<std::pair<int, long>> stretches;
    int end = -1;
};

Intrlog parselog(const std::string &err) {
    Intrlog l;
    std::istringstream in(err);
    std::string first;
    long second;
    while (in >> first >> second) {
        if (first == "end")
            l.end = (int)second;
        else
            l.stretches.push_back({std::stoi(first), second});
    }
    return l;
}

std::string randombytes(size_t n, bool withdel) {
    std::mt19937 gen(20251);
    std::string s(n, 0);
    for (char &c : s) {
        c = (char)(gen() & 0xff);
        if (!withdel && c == relay::DEL) c = relay::DEL - 1;
    }
    return s;
}

TEST(Relay, PassesEveryByteUnchanged) {
    const size_t size = 3 << 20;
    for (bool withdel : {false, true}) {
        SCOPED_TRACE(withdel ? "with DEL" : "without DEL");
        std::string data = randombytes(size, withdel);
        long dels = std::count(data.begin(), data.end(), (char)relay::DEL);
        vytest::Result r = relayintrlog(data);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(r.out == data) << "got " << r.out.size() << " bytes of " << data.size();
        Intrlog l = parselog(r.err);
        if (withdel) {
            // Interrupts of a quick succession may merge on their way to the
            // command; the exact count is checked under a tracer below.
            EXPECT_GE(l.end, 1);
            EXPECT_LE(l.end, dels);
        } else {
            EXPECT_EQ(l.end, 0) << r.err;
        }
    }
}

TEST(Relay, InterruptsArriveBeforeTheirBlock) {
    // Written, fed and read in one piece all the way: a single block.
    std::string in = "before\x7f\x7f\x7f"
                     "after";
    vytest::Result r = relayintrlog(in);
    EXPECT_EQ(r.code, 0); // relay itself lived through them
    EXPECT_EQ(r.out, in);
    Intrlog l = parselog(r.err);
    ASSERT_EQ(l.stretches.size(), 1u) << r.err;
    EXPECT_GE(l.stretches[0].first, 1) << "bytes came before their interrupts";
    EXPECT_LE(l.stretches[0].first, 3);
    EXPECT_EQ(l.stretches[0].second, (long)in.size());
}

// A shell script feeding relay, as on a terminal program's pipe: the script
// and the producer live through every interrupt, and the command hears one
// per DEL. The producer sends one block at a time and waits for the command
// to pass it on, so no two interrupts can merge. Then a SIGINT sent to relay
// alone reaches the command too.
TEST(Relay, InterruptsReachTheCommandAndNotTheScriptFeedingIt) {
    vytest::Scratch dir;
    const char *script = R"sh(dir=$1 relay=$2 intrlog=$3 secs=$4
# await what command...: until the command succeeds, for secs seconds at most.
await() {
    what=$1 end=$(($(date +%s) + secs))
    shift
    until "$@"; do
        [ "$(date +%s)" -le "$end" ] || { echo "gave up after $secs s waiting for $what" >&2; exit 1; }
        sleep 0.01
    done
}
outgrown() { [ "$(wc -c < "$dir/out")" -ge "$1" ]; }
waitfor() { await "$1 bytes of the command's output" outgrown "$1"; }
: > "$dir/out"
{
    await "the command's handler" [ -e "$dir/ready" ]
    sent=0
    for i in 1 2 3 4 5; do
        printf 'block %d \177 of five\n' $i
        sent=$((sent + 18))
        waitfor $sent
    done
    printf 'quiet\n'
    waitfor $((sent + 6))
    await "the interrupt sent to relay" [ -e "$dir/interrupted" ]
    printf 'after\n'
    echo finished > "$dir/producer"
} | "$relay" "$intrlog" "$dir/ready" > "$dir/out" 2> "$dir/log" &
relaypid=$!
waitfor 96
kill -INT $relaypid
: > "$dir/interrupted"
wait
await "the command's report" grep -q '^end' "$dir/log"
echo "script finished"
)sh";
    vytest::Run r;
    r.path = "/bin/sh";
    r.argv = {"sh",
              "-c",
              script,
              "sh",
              dir.path(),
              vytest::bin("relay"),
              vytest::testbin("intrlog"),
              std::to_string(vytest::seconds(vytest::WAITSECONDS))};
    r.newgroup = true;
    vytest::Result got = vytest::run(r);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, "script finished\n");
    EXPECT_EQ(vytest::readfile(dir.at("producer")), "finished\n");
    std::string want;
    for (int i = 1; i <= 5; i++) want += "block " + std::to_string(i) + " \x7f of five\n";
    want += "quiet\nafter\n";
    EXPECT_EQ(vytest::readfile(dir.at("out")), want);
    // (interrupts so far, bytes) per stretch: one per DEL, none for the
    // quiet block (so it joins the fifth), and the one sent to relay before
    // the last
    EXPECT_EQ(vytest::readfile(dir.at("log")), "1 18\n2 18\n3 18\n4 18\n5 24\n6 6\nend 6\n");
}

// What relay did at the system-call level: every interrupt it raised and
// every block it wrote to the command, in order.
struct Traced {
    std::vector<std::pair<long, std::string>> writes; // interrupts raised before, bytes
    long interrupts = 0;                              // SIGINT sent to another process group
    long ownintr = 0; // SIGINT sent to relay's own group or to relay alone
    int status = -1;
    bool ok = false;
};

// Runs relay under ptrace with its standard input read from a file, so the
// blocks it reads are exactly BUFSIZE bytes each. Its first interrupt is held
// back until the file ready exists.
Traced trace(const V &args, const std::string &inpath, const std::string &ready) {
    Traced t;
    V words = {"relay"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    // The leak checker stops the world with ptrace, which a traced process cannot.
    std::vector<std::string> envs = {"ASAN_OPTIONS=detect_leaks=0"};
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) envs.push_back(*e);
    std::vector<char *> envp;
    for (const std::string &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string path = vytest::bin("relay");

    pid_t pid = fork();
    if (pid < 0) return t;
    if (pid == 0) {
        setpgid(0, 0);
        int in = open(inpath.c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) _exit(97);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0) _exit(99);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(98);
    }
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) { // stopped at its exec
    }
    if (!WIFSTOPPED(st)) {
        t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return t;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    vytest::Deadline d("relay under the tracer to end", vytest::WAITSECONDS, pid);
    int sig = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, sig);
        sig = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(st) || WIFSIGNALED(st)) break;
        if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
            sig = WSTOPSIG(st); // a real signal: deliver it
            continue;
        }
        __ptrace_syscall_info info;
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const auto &a = info.entry.args;
        if (info.entry.nr == SYS_kill && a[1] == SIGINT) {
            int to = (int)a[0]; // a pid_t: the register's upper half means nothing
            if (to < -1 && -to != pid) {
                for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) < 0; i++) usleep(10000);
                t.interrupts++;
            } else {
                t.ownintr++;
            }
        }
        if (info.entry.nr == SYS_write && a[0] > 2) {
            std::string data(a[2], 0);
            struct iovec local = {data.data(), data.size()};
            struct iovec remote = {(void *)a[1], data.size()};
            if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != (ssize_t)data.size())
                data = "<unreadable>";
            t.writes.push_back({t.interrupts, data});
        }
    }
    t.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    t.ok = true;
    return t;
}

TEST(Relay, RaisesOneInterruptPerDelBeforeItsBlockIsWritten) {
    vytest::Scratch dir;
    std::string data(2 * relay::BUFSIZE + relay::BUFSIZE / 2, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)('a' + i % 26);
    // none in the first block, three in the second (its last byte too), one
    // at the very start of the third
    for (size_t at : {1010, 1500, 1999, 2000}) data[at] = relay::DEL;
    std::string in = dir.file("in", data);

    Traced t = trace({vytest::testbin("intrlog"), dir.at("ready")}, in, dir.at("ready"));
    if (t.status == 99) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(t.ok) << "relay did not start under the tracer: " << t.status;
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.interrupts, 4);
    EXPECT_EQ(t.ownintr, 0);
    const size_t b = relay::BUFSIZE;
    std::vector<std::pair<long, std::string>> want = {
        {0, data.substr(0, b)}, {3, data.substr(b, b)}, {4, data.substr(2 * b)}};
    ASSERT_EQ(t.writes.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(t.writes[i].first, want[i].first);
        EXPECT_TRUE(t.writes[i].second == want[i].second);
    }
}

TEST(Relay, OptionsBeforeTheCommand) {
    vytest::Scratch dir;
    // Commands whose names begin with a minus sign, found on PATH.
    dir.file("-cmd", "#!/bin/sh\necho dashcmd \"$@\"\n", 0755);
    dir.file("-", "#!/bin/sh\necho lone \"$@\"\n", 0755);
    V env = {"PATH=" + dir.path() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin")};
    struct Case {
        V args;
        const char *want;
    } cases[] = {
        {{"echo", "plain"}, "plain\n"},
        {{"-x", "-abc", "--long", "echo", "skipped"}, "skipped\n"},
        {{"-\xc3\xa9\xe2\x82\xac", "-\xf0\x9f\x98\x80", "echo", "wide"}, "wide\n"},
        {{"-q", "echo", "-n", "theirs"}, "theirs"}, // options after the command are its own
        {{"--", "-cmd", "a"}, "dashcmd a\n"},
        {{"-v", "--", "--", "-cmd"}, nullptr}, // only the first "--" is dropped
        {{"-", "b"}, "lone b\n"},
        {{"-v", "-", "-c"}, "lone -c\n"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += " " + a;
        SCOPED_TRACE("relay" + line);
        vytest::Result r = relay(c.args, "", env);
        if (c.want == nullptr) {
            EXPECT_EQ(r.err, "relay: proc: --: No such file or directory\n");
            EXPECT_EQ(r.code, 2);
            continue;
        }
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
    }
}

TEST(Relay, EndOfInputReachesTheCommand) {
    vytest::Result r = relay({"sh", "-c", "cat; echo ' end'; echo err >&2"}, "abc");
    EXPECT_EQ(r.out, "abc end\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.code, 0);
}

TEST(Relay, EndsWhenTheCommandHasGone) {
    // Endless input through a pipe, or a file far larger than any pipe
    // holds: only the failing write can end relay; a relay that waits on a
    // pipe nobody drains is stopped by timeout (status 124). The command
    // writes its six bytes before it lets go of its input (head, whose
    // output waits in a buffer until it exits, may have relay end first).
    vytest::Scratch s;
    std::string big = s.at("big");
    vytest::writefile(big, std::string(8 << 20, 'y'));
    struct Case {
        const char *input, *want;
    } cases[] = {{"yes |", "y\ny\ny\n status 0\n"}, {"<\"$1\"", "yyyyyy status 0\n"}};
    for (const auto &[input, want] : cases) {
        SCOPED_TRACE(input);
        vytest::Run r;
        r.argv = {"sh", "-c",
                  std::string(input) +
                      " timeout 20 \"$0\" dd bs=6 count=1 iflag=fullblock status=none; "
                      "echo \" status $?\"",
                  vytest::bin("relay"), big};
        r.path = "/bin/sh";
        r.newgroup = true;
        r.timeout = 30;
        vytest::Result got = vytest::run(r);
        EXPECT_EQ(got.out, want);
        EXPECT_EQ(got.err, "");
    }
}

TEST(Relay, StartFailures) {
    struct Case {
        V args;
        const char *err;
    } cases[] = {
        {{}, "relay: proc: no command\n"},
        {{"-x", "--"}, "relay: proc: no command\n"},
        {{"no-such-command-anywhere", "arg"},
         "relay: proc: no-such-command-anywhere: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        vytest::Result r = relay(c.args, "input");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, 2);
    }

    // Room for one more descriptor only (enough for a dynamic loader, not
    // for a pipe), with whatever the test was handed below the limit closed.
    vytest::Run r;
    std::string path = vytest::bin("relay");
    r.argv = {"sh", "-c", "exec 3>&- && ulimit -n 4 && exec \"$0\" echo started", path};
    r.path = "/bin/sh";
    r.newgroup = true;
    vytest::Result got = vytest::run(r);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, path + ": pipe: Too many open files\n");
    EXPECT_EQ(got.code, 2);
}

// The full path of strace, or "" when it is not installed.
std::string strace() {
    const char *path = ::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/strace").c_str(), X_OK) == 0) return d + "/strace";
    return "";
}

// relay under strace with the given -e options, fed in, behind cat.
vytest::Result straced(const std::string &strace, const V &opts, const std::string &log,
                       const std::string &in) {
    vytest::Run r;
    r.path = strace;
    r.argv = {"strace", "-o", log};
    for (const std::string &o : opts) r.argv.insert(r.argv.end(), {"-e", o});
    r.argv.insert(r.argv.end(), {vytest::bin("relay"), "cat"});
    r.in = in;
    // The leak checker stops the world with ptrace, which a traced process cannot.
    r.env = {"ASAN_OPTIONS=detect_leaks=0"};
    r.newgroup = true;
    r.timeout = 60;
    return vytest::run(r);
}

// One system call of relay's made to fail, through strace's fault injection:
// the first call of that kind whose traced line holds mark (found by a run
// that only traces it, whatever else the build's runtime calls), or the
// first of all.
TEST(Relay, FailuresOfItsCallsAreToldOrLoseNothing) {
    std::string st = strace();
    if (st.empty()) GTEST_SKIP() << "strace is not installed";
    const std::string plain = "MARK one line\n", del = "MARK \x7f after the DEL\n";
    struct Case {
        const char *call, *error, *mark;
        std::string in;
        std::string err; // after "relay: "; "" for none
        int code;
        bool passed;      // the command saw all of the input
        std::string also; // another fault injected
    } cases[] = {
        // the command's input cut: told, with a failure status
        {"write", "EIO", "\"MARK", plain, "write: Input/output error", 2, false, ""},
        {"write", "ENOSPC", "\"MARK", plain, "write: No space left on device", 2, false, ""},
        {"write", "EAGAIN", "\"MARK", plain, "write: Resource temporarily unavailable", 2, false,
         ""},
        {"write", "EINTR", "\"MARK", plain, "", 0, true, ""}, // tried again
        // an interrupt lost: told, and the block behind it not passed on
        {"kill", "EPERM", "SIGINT", del, "interrupt: Operation not permitted", 2, false, ""},
        {"kill", "ESRCH", "SIGINT", del, "", 0, true, ""}, // as if the command's group had gone
        // a broken input ends it as its end does
        {"preadv2", "EIO", nullptr, plain, "", 0, false, ""},
        // with no input there at first, a failed wait only loses the watch
        {"poll", "ENOMEM", nullptr, plain, "", 0, true, "preadv2:error=EAGAIN:when=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.error);
        vytest::Scratch dir;
        int nth = 1;
        if (c.mark != nullptr) {
            vytest::Result dry = straced(st, {std::string("trace=") + c.call}, dir.at("log"), c.in);
            if (dry.err.find("PTRACE") != std::string::npos) GTEST_SKIP() << dry.err;
            ASSERT_EQ(dry.code, 0) << dry.err;
            std::string log = vytest::readfile(dir.at("log"));
            int calls = 0;
            nth = 0;
            for (const std::string &line : vytest::splitlines(log)) {
                if (line.rfind(std::string(c.call) + "(", 0) != 0) continue;
                calls++;
                if (line.find(c.mark) != std::string::npos) {
                    nth = calls;
                    break;
                }
            }
            ASSERT_GT(nth, 0) << "no such call:\n" << log;
        }
        V opts = {std::string("inject=") + c.call + ":error=" + c.error +
                  ":when=" + std::to_string(nth)};
        if (!c.also.empty()) opts.push_back("inject=" + c.also);
        vytest::Result got = straced(st, opts, "/dev/null", c.in);
        if (got.err.find("PTRACE") != std::string::npos) GTEST_SKIP() << got.err;
        EXPECT_EQ(got.err, c.err.empty() ? "" : vytest::bin("relay") + ": " + c.err + "\n");
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.signal, 0);
        EXPECT_EQ(got.out, c.passed ? c.in : "");
    }
}

} // namespace
