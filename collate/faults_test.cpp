// A system call of collate's that fails: each of its kinds, one at a time,
// made to fail for real by strace's fault injection, at the call on a run,
// an input or the output. The user hears of every failure, the old output
// file stays whole, no temporary file is left, and an interrupted call
// (EINTR) is simply made again.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vytest::bin;
using vytest::readfile;
using vytest::Result;
using vytest::Scratch;

const char strace[] = "/usr/bin/strace";

// The lines of a log.
std::vector<std::string> loglines(const std::string &path) {
    std::vector<std::string> v;
    std::istringstream in(readfile(path));
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Which call of collate's to fail: the first call of that name (as strace
// names it) whose line in strace's log (descriptors shown with their
// paths) holds the text, and not the other text when one is given.
struct Target {
    std::string call, holds, lacks = "";
    std::string path = ""; // with strace's -P: only calls on this file count
    bool matches(const std::string &line) const {
        return line.starts_with(call + "(") && line.find(holds) != std::string::npos &&
               (lacks.empty() || line.find(lacks) == std::string::npos);
    }
};

// A line of strace's log of every thread: the thread, and the call.
std::pair<std::string, std::string> logline(const std::string &l) {
    size_t sp = l.find(' ');
    if (sp == std::string::npos || !isdigit((unsigned char)l[0])) return {"", l};
    size_t at = l.find_first_not_of(' ', sp);
    return {l.substr(0, sp), l.substr(at)};
}

// Runs collate with args twice under strace: once to count the calls of
// the target's name, up to the target, of the thread that makes it, then
// with that one failing with err. strace counts each thread's calls on
// their own, so the call chosen is the same however the threads run, as
// long as the thread that makes it makes its calls of that name in one
// order: on the file of -P, or on the reading thread, which does its work
// in order. setup puts the files back as they were before each run.
Result failing(const Target &t, const std::string &err, const std::vector<std::string> &args,
               const Scratch &s, const std::function<void()> &setup) {
    std::string log = s.at("strace.log");
    std::vector<std::string> argv{strace, "-f", "-y", "-o", log, "-e", "trace=" + t.call};
    if (!t.path.empty()) argv.insert(argv.end(), {"-P", t.path});
    argv.push_back(bin("collate"));
    argv.insert(argv.end(), args.begin(), args.end());
    setup();
    vytest::run(argv, "");
    std::vector<std::pair<std::string, std::string>> calls;
    for (const std::string &l : loglines(log))
        if (auto c = logline(l); c.second.starts_with(t.call + "(")) calls.push_back(c);
    int n = 0;
    for (size_t i = 0; i < calls.size() && n == 0; i++) {
        if (!t.matches(calls[i].second)) continue;
        for (size_t k = 0; k <= i; k++) n += calls[k].first == calls[i].first;
    }
    if (n == 0) {
        ADD_FAILURE() << "no call " << t.call << " on " << t.holds << " in " << readfile(log);
        return Result{};
    }
    argv.insert(argv.begin() + 1,
                {"-e", "inject=" + t.call + ":error=" + err + ":when=" + std::to_string(n)});
    setup();
    Result r = vytest::run(argv, "");
    // The call that failed is the one meant.
    bool hit = false;
    for (const std::string &l : loglines(log))
        if (l.find("(INJECTED)") != std::string::npos) hit = t.matches(logline(l).second) || hit;
    EXPECT_TRUE(hit) << t.call << " on " << t.holds << ": " << readfile(log);
    return r;
}

// Entries of the directory other than the named ones.
std::vector<std::string> others(const std::string &dir, std::vector<std::string> known) {
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) v.push_back(n);
    }
    return v;
}

struct Fault {
    Target target;
    const char *err;
    // What the user must see: the message (RUN standing for a run's name,
    // IN and OUT for the input's and the output's), the exit code, and
    // whether the output holds the sorted lines or its old content.
    const char *message;
    int code;
    bool sorted;
};

// The message with its names put in, as a pattern. The message is read
// once, from its start: a name put in (a scratch directory's random name
// may hold "IN" or "OUT") is never taken for another, and stands for its
// own bytes alone.
std::string pattern(const std::string &m, const std::string &tmp, const std::string &in,
                    const std::string &out) {
    auto quoted = [](const std::string &text) {
        std::string q;
        for (char c : text) {
            if (strchr("\\^$.|?*+()[]{}", c) != nullptr) q += '\\';
            q += c;
        }
        return q;
    };
    const std::pair<std::string, std::string> names[] = {
        {"RUN", quoted(tmp) + "/sort\\.[0-9]+\\.00[01]"}, {"IN", quoted(in)}, {"OUT", quoted(out)}};
    std::string p;
    for (size_t at = 0; at < m.size();) {
        const std::pair<std::string, std::string> *name = nullptr;
        for (const auto &n : names)
            if (m.compare(at, n.first.size(), n.first) == 0) name = &n;
        p += name != nullptr ? name->second : quoted(m.substr(at, 1));
        at += name != nullptr ? name->first.size() : 1;
    }
    return p;
}

// 300001 lines: runs 0 and 1 while reading (on several threads run 0 by
// the reading thread, run 1 by a worker), run 2 at the end, merged into the
// output.
struct Input {
    std::string text, sorted;
    Input() {
        std::mt19937 rng(3);
        for (int i = 0; i < 300001; i++) text += std::to_string(rng() % 1000000) + "\n";
        std::vector<std::string> lines = vytest::splitlines(text);
        std::sort(lines.begin(), lines.end());
        sorted = vytest::joinlines(lines);
    }
};

const Input &theinput() {
    static const Input input;
    return input;
}

const std::string IN = "IN"; // stands for the input's path in a target
// Stands for the output's new file, which has no name while it fills: made
// by an open of the output's directory, then a descriptor that strace shows
// as "#" and a number there.
const std::string NEWOUT = "NEWOUT";

std::string newout(const Target &t, const Scratch &s) {
    return s.path() + (t.call == "openat" ? "/\", " : "/#");
}

// Stand for runs 0 and 1 in a target.
const std::string RUN0 = "RUN0", RUN1 = "RUN1";

// The runs' names are made known: the name of run 0 is taken for every
// three-digit process-number field, so that the runs go to field 1000.
void plant(const std::string &tmp) {
    for (int f = 1; f < 1000; f++) {
        char leaf[32];
        snprintf(leaf, sizeof leaf, "/sort.%03d.000", f);
        vytest::writefile(tmp + leaf, "");
    }
}

// The entries of tmp that plant did not make.
std::vector<std::string> unplanted(const std::string &tmp) {
    std::vector<std::string> v;
    for (const std::string &n : others(tmp, {}))
        if (!(n.size() == 12 && n.starts_with("sort.") && n.ends_with(".000"))) v.push_back(n);
    return v;
}

const Fault faults[] = {
    // the runs: made, written, closed, opened again to merge, removed
    // (run 1: on several threads a worker's)
    {{"openat", "/sort.", "", RUN0}, "EMFILE", "sort: create RUN: Too many open files\n", 2, false},
    {{"write", "/sort.", "", RUN0}, "EIO", "sort: write RUN: Input/output error\n", 2, false},
    {{"write", "/sort.", "", RUN1},
     "ENOSPC",
     "sort: write RUN: No space left on device\n",
     2,
     false},
    {{"close", "/sort.", "", RUN0}, "EIO", "sort: write RUN: Input/output error\n", 2, false},
    {{"close", "/sort.", "", RUN1}, "EIO", "sort: write RUN: Input/output error\n", 2, false},
    {{"openat", "/sort.", "O_CREAT", RUN0},
     "EIO",
     "sort: reopen RUN: Input/output error\n",
     2,
     false},
    {{"unlink", "/sort.", "", RUN0}, "EIO", "sort: remove RUN: Input/output error\n", 0, true},
    // the input
    {{"openat", "/in\"", "", IN}, "EACCES", "sort: open IN: Permission denied\n", 2, false},
    {{"read", "/in>", "", IN}, "EIO", "sort: read IN: Input/output error\n", 2, false},
    // the output's new file: made, written, closed, put in place
    {{"openat", NEWOUT}, "EIO", "sort: create OUT: Input/output error\n", 2, false},
    {{"write", NEWOUT}, "ENOSPC", "sort: write OUT: No space left on device\n", 2, false},
    {{"write", NEWOUT}, "EDQUOT", "sort: write OUT: Disk quota exceeded\n", 2, false},
    {{"close", NEWOUT}, "EIO", "sort: write OUT: Input/output error\n", 2, false},
    {{"rename", "/.sort."}, "EIO", "sort: rename OUT: Input/output error\n", 2, false},
    // a directory that takes no new file: the output is written in place
    {{"openat", NEWOUT}, "EACCES", "", 0, true},
    // interrupted calls are made again, or (close) done all the same
    {{"read", "/in>", "", IN}, "EINTR", "", 0, true},
    {{"write", "/sort.", "", RUN1}, "EINTR", "", 0, true},
    {{"write", NEWOUT}, "EINTR", "", 0, true},
    {{"openat", "/sort.", "O_CREAT", RUN0}, "EINTR", "", 0, true},
    {{"close", NEWOUT}, "EINTR", "", 0, true},
};

void PrintTo(const Fault &f, std::ostream *os) {
    *os << f.target.call << " on " << f.target.holds << ": " << f.err;
}

// The fault, with collate given the extra arguments.
void told(const Fault &f, const std::vector<std::string> &extra) {
    ASSERT_EQ(access(strace, X_OK), 0) << "strace is missing (make deps installs it)";
    const Input &input = theinput();
    const std::string old = "old content\n";
    Scratch s;
    std::string tmp = s.at("tmp"), in = s.file("in", input.text), out = s.at("out");
    Target t = f.target;
    if (t.path == IN) t.path = in;
    if (t.holds == NEWOUT) t.holds = newout(t, s);
    if (t.path == RUN0 || t.path == RUN1) t.path = tmp + "/sort.1000.00" + t.path.back();
    std::vector<std::string> args{"-T", tmp, "-o", out, in};
    args.insert(args.begin(), extra.begin(), extra.end());
    Result r = failing(t, f.err, args, s, [&] {
        vytest::writefile(out, old);
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directory(tmp);
        plant(tmp);
    });
    EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern(f.message, tmp, in, out)))) << r.err;
    EXPECT_EQ(r.code, f.code);
    EXPECT_TRUE(readfile(out) == (f.sorted ? input.sorted : old));
    EXPECT_EQ(others(s.path(), {"tmp", "in", "out", "strace.log"}).size(), 0u);
    // A run that could not be removed is the one thing left.
    EXPECT_EQ(unplanted(tmp).size(), t.call == "unlink" ? 1u : 0u);
}

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, AreToldAndLoseNothing) {
    told(GetParam(), {});
}

// The same on eight threads: each call chosen by the file it is made on, or
// among the reading thread's, which reads the input, makes the runs and
// writes the output.
class FaultsOnEightThreads : public testing::TestWithParam<Fault> {};

TEST_P(FaultsOnEightThreads, AreToldAndLoseNothing) {
    told(GetParam(), {"--parallel=8"});
}

std::string faultname(const testing::TestParamInfo<Fault> &i) {
    const Target &t = i.param.target;
    std::string on = t.holds == NEWOUT || t.holds.find("/.sort.") != std::string::npos ? "output"
                     : t.holds.find("/sort.") != std::string::npos                     ? "run"
                                                                                       : "input";
    return t.call + "_" + on + (t.path.starts_with("RUN") ? t.path.substr(3) : "") +
           (t.lacks.empty() ? "" : "_again") + "_" + i.param.err;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, Faults, testing::ValuesIn(faults), faultname);
INSTANTIATE_TEST_SUITE_P(EveryCall, FaultsOnEightThreads, testing::ValuesIn(faults), faultname);

// The output named as the input too: a failure, whenever it comes, leaves
// the input as it was.
TEST(FaultsInPlace, TheOutputThatIsTheInputStaysWhole) {
    ASSERT_EQ(access(strace, X_OK), 0) << "strace is missing (make deps installs it)";
    const Input &input = theinput();
    const Target targets[] = {
        {"write", "/sort."}, {"openat", "/sort.", "O_CREAT"}, {"write", NEWOUT},
        {"close", NEWOUT},   {"rename", "/.sort."},
    };
    for (Target t : targets) {
        Scratch s;
        if (t.holds == NEWOUT) t.holds = newout(t, s);
        std::string tmp = s.at("tmp"), in = s.at("in");
        Result r = failing(t, "EIO", {"-T", tmp, "-o", in, in}, s, [&] {
            vytest::writefile(in, input.text);
            std::filesystem::remove_all(tmp);
            std::filesystem::create_directory(tmp);
        });
        EXPECT_EQ(r.code, 2) << t.call << " " << t.holds;
        EXPECT_TRUE(readfile(in) == input.text) << t.call << " " << t.holds;
        EXPECT_EQ(others(s.path(), {"tmp", "in", "strace.log"}).size(), 0u);
    }
}

// An output's new file that can neither be put in place nor removed: both
// are told, the second as for a run; the old output stays whole, and the
// new file is the one thing left.
TEST(FaultsInPlace, ANewOutputThatCannotBeRemovedIsTold) {
    ASSERT_EQ(access(strace, X_OK), 0) << "strace is missing (make deps installs it)";
    Scratch s;
    std::string in = s.file("in", "b\na\n"), out = s.file("out", "old content\n");
    Result r = vytest::run({strace, "-qq", "-o", "/dev/null", "-e", "trace=rename,unlink", "-e",
                            "inject=rename:error=EIO", "-e", "inject=unlink:error=EIO",
                            bin("collate"), "-o", out, in});
    std::vector<std::string> left = others(s.path(), {"in", "out"});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(\.sort\.[A-Za-z0-9]{12})"))) << left[0];
    EXPECT_EQ(r.err, "sort: rename " + out + ": Input/output error\nsort: remove " + s.path() +
                         "/" + left[0] + ": Input/output error\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(readfile(out), "old content\n");
}

// Standard output is closed and checked as well.
TEST(FaultsInPlace, StandardOutputClosedAndChecked) {
    ASSERT_EQ(access(strace, X_OK), 0) << "strace is missing (make deps installs it)";
    Scratch s;
    std::string in = s.file("in", "b\na\n");
    Result r = failing({"close", "(1<pipe:"}, "EIO", {in}, s, [] {});
    EXPECT_EQ(r.err, "sort: write standard output: Input/output error\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "a\nb\n");
}

} // namespace
