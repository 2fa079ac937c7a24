// test and [ against the peers a script would otherwise meet, on generated
// words: coreutils' /usr/bin/test, and the shell's built-in where coreutils
// has no such reading. Only exit statuses are compared; the messages are ours.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Words = std::vector<std::string>;

enum { TRUE = 0, FALSE = 1, FAIL = 2 };

std::string show(const Words &words) {
    std::string s;
    for (const std::string &w : words) s += "'" + w + "' ";
    return s;
}

enum Peer { COREUTILS, SHELL };

// Runs words through a peer or through ours, optionally as user nobody (when
// the suite runs as root); cmd is the file to run, then its argument vector.
vytest::Result runwords(const std::vector<std::string> &cmd, const Words &words,
                        const std::string &cwd, bool nobody) {
    vytest::Run r;
    if (nobody) {
        r.path = vytest::testbin("asnobody");
        r.argv = {"asnobody", cmd[0]};
    } else {
        r.path = cmd[0];
    }
    r.argv.insert(r.argv.end(), cmd.begin() + 1, cmd.end());
    r.argv.insert(r.argv.end(), words.begin(), words.end());
    r.env = {"LC_ALL=C"};
    r.cwd = cwd;
    return vytest::run(r);
}

int peer(Peer p, const Words &words, const std::string &cwd, bool nobody = false) {
    if (p == COREUTILS) return runwords({"/usr/bin/test", "test"}, words, cwd, nobody).code;
    return runwords({"/bin/bash", "bash", "-c", "test \"$@\"", "bash"}, words, cwd, nobody).code;
}

// Ours, as test and (unless only test is asked for) as [; the status the
// peer gave is wanted, with nothing on standard output and a message exactly
// when the words are wrong. Each run costs an exec, which is dear under the
// sanitizers, so the large tables go through [ only where it matters.
enum Names { BOTH, TESTONLY };
void expect(int want, const Words &words, const std::string &cwd, bool nobody = false,
            Names names = BOTH) {
    SCOPED_TRACE(show(words));
    Words closed = words;
    closed.push_back("]");
    std::vector<std::pair<const char *, Words *>> runs = {{"test", (Words *)&words}};
    if (names == BOTH) runs.push_back({"[", &closed});
    for (auto [name, w] : runs) {
        SCOPED_TRACE(name);
        vytest::Result r = runwords({vytest::bin(name), name}, *w, cwd, nobody);
        EXPECT_EQ(r.code, want);
        EXPECT_EQ(r.out, "");
        if (r.code == FAIL)
            EXPECT_EQ(r.err.rfind("test: ", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

const Words Binary = {"=",   "!=",  "==",  "<",   ">",   "-eq", "-ne", "-gt",
                      "-lt", "-ge", "-le", "-nt", "-ot", "-ef", "-a",  "-o"};
bool isintop(const std::string &op) {
    return op.size() == 3 && op[0] == '-' && op != "-nt" && op != "-ot" && op != "-ef";
}

// Coreutils orders no strings with < and >, and reads three words with -a or
// -o in the middle by its grammar; the shell reads them by their count.
Peer peerfor(const std::string &op) {
    return op == "<" || op == ">" || op == "-a" || op == "-o" ? SHELL : COREUTILS;
}

// Words that look like operators as operands. In the directory the tests run
// in, "-f" and "(" are files, the second newer, and "-a" is another name of
// "-f", so that the file comparisons have something to compare.
const Words Operands = {"-f", "=", "!", "(", ")", "-a", "-o", "", "1"};

class OperatorNames : public testing::Test {
  protected:
    void SetUp() override {
        s.file("-f", "f");
        s.file("(", "p");
        struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, s.at("-f").c_str(), old, 0), 0);
        ASSERT_EQ(link(s.at("-f").c_str(), s.at("-a").c_str()), 0);
    }
    vytest::Scratch s;
};

class CountRules : public OperatorNames, public testing::WithParamInterface<std::string> {};

// Three words whose middle one is an operator are that comparison of the
// outer two, and four led by "!" its negation, whatever the words look like
// (the four through test alone: [ reads them by the same path).
TEST_P(CountRules, OperatorInTheMiddle) {
    const std::string &op = GetParam();
    for (const std::string &a : Operands)
        for (const std::string &b : Operands) {
            // The empty word is the integer 0 to us, no integer to the peers.
            Words asked = {a.empty() && isintop(op) ? "0" : a, op,
                           b.empty() && isintop(op) ? "0" : b};
            int want = peer(peerfor(op), asked, s.path());
            expect(want, {a, op, b}, s.path());
            asked.insert(asked.begin(), "!");
            want = peer(peerfor(op), asked, s.path());
            expect(want, {"!", a, op, b}, s.path(), false, TESTONLY);
        }
}

// Test names of letters only, as gtest asks.
std::string opname(const testing::TestParamInfo<std::string> &info) {
    static const char *const names[] = {"Eq",    "NotEq", "EqEq",  "Less",  "More",  "IntEq",
                                        "IntNe", "IntGt", "IntLt", "IntGe", "IntLe", "Newer",
                                        "Older", "Same",  "And",   "Or"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Ops, CountRules, testing::ValuesIn(Binary), opname);

// "(" W ")" is W alone, unless W is an operator, which compares the brackets.
TEST_F(OperatorNames, OneWordInParentheses) {
    Words words = Operands;
    words.insert(words.end(), Binary.begin(), Binary.end());
    for (const std::string &w : words) {
        Peer p = peerfor(w);
        expect(peer(p, {"(", w, ")"}, s.path()), {"(", w, ")"}, s.path());
        expect(peer(p, {"!", "(", w, ")"}, s.path()), {"!", "(", w, ")"}, s.path());
    }
}

void setmtime(const std::string &path, const struct timespec &atime, const struct timespec &mtime) {
    struct timespec ts[2] = {atime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A block device to test: one from /dev, else one made here (root may).
std::string blockdevice(const vytest::Scratch &s) {
    if (DIR *d = opendir("/dev")) {
        while (struct dirent *e = readdir(d)) {
            std::string path = std::string("/dev/") + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
                closedir(d);
                return path;
            }
        }
        closedir(d);
    }
    if (mknod(s.at("blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) return s.at("blk");
    return "";
}

// The file primaries over a tree holding every kind of file and every mode
// bit, as this user and as nobody.
TEST(FileKinds, AgreeWithCoreutils) {
    vytest::Scratch s;
    ASSERT_EQ(chmod(s.path().c_str(), 0755), 0); // nobody may look inside
    const struct timespec T = {1700000000, 500};
    auto made = [&](const std::string &name, int mode) {
        std::string p = s.file(name, "data");
        EXPECT_EQ(chmod(p.c_str(), mode), 0) << name;
        setmtime(p, T, T);
    };
    made("file", 0644);
    made("setuid", 04755);
    made("setgid", 02755);
    made("sticky", 01644);
    made("allbits", 07777);
    made("nobits", 0);
    s.file("empty", "");
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(s.at("tmpdir").c_str(), 0755), 0);
    ASSERT_EQ(chmod(s.at("tmpdir").c_str(), 01777), 0);
    ASSERT_EQ(mkdir(s.at("sgiddir").c_str(), 0755), 0);
    ASSERT_EQ(chmod(s.at("sgiddir").c_str(), 02755), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(s.at("sock").size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, s.at("sock").c_str());
    ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);
    close(sock);
    // modified since last read, to the nanosecond, or not
    made("written", 0644);
    setmtime(s.at("written"), T, {T.tv_sec, T.tv_nsec + 1});
    made("read", 0644);
    setmtime(s.at("read"), {T.tv_sec + 1, 0}, T);
    made("unread", 0644);
    setmtime(s.at("unread"), {0, 0}, {2000000000, 0});
    // someone else's, where root can give it away
    made("nobodys", 0644);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(s.at("nobodys").c_str(), 65534, 65534), 0);
    }
    made("nobodysgroup", 0644);
    if (root) {
        ASSERT_EQ(chown(s.at("nobodysgroup").c_str(), 0, 65534), 0);
    }
    std::string blk = blockdevice(s);
    for (auto [link, to] : {std::pair{"setuidlink", "setuid"},
                            {"stickylink", "tmpdir"},
                            {"nulllink", "/dev/null"},
                            {"dangling", "missing"}})
        ASSERT_EQ(symlink(to, s.at(link).c_str()), 0);
    if (!blk.empty()) {
        ASSERT_EQ(symlink(blk.c_str(), s.at("blklink").c_str()), 0);
    }

    Words paths = {"file",       "setuid",   "setgid", "sticky",  "allbits",      "nobits",
                   "empty",      "dir",      "tmpdir", "sgiddir", "fifo",         "sock",
                   "written",    "read",     "unread", "nobodys", "nobodysgroup", "setuidlink",
                   "stickylink", "dangling", "missing"};
    // Files of the system, whose times other programs may move between two
    // runs: not for -N.
    Words shared = {"nulllink", "/dev/null", "/", "/etc/passwd"};
    if (!blk.empty()) shared.insert(shared.end(), {blk, "blklink"});
    size_t mine = paths.size();
    paths.insert(paths.end(), shared.begin(), shared.end());
    // Not -s: ours gives only regular files a length.
    const Words primaries = {"-f", "-b", "-c", "-u", "-g", "-k", "-O", "-G", "-N",
                             "-e", "-d", "-r", "-w", "-x", "-p", "-S", "-L", "-h"};
    for (const std::string &p : primaries)
        for (size_t i = 0; i < paths.size(); i++) {
            if (p == "-N" && i >= mine) continue;
            expect(peer(COREUTILS, {p, paths[i]}, s.path()), {p, paths[i]}, s.path(), false,
                   TESTONLY);
        }
    // As someone else, for what depends on who asks.
    for (const char *p : {"-O", "-G"})
        for (const std::string &path : paths) {
            int want = peer(COREUTILS, {p, path}, s.path(), true);
            ASSERT_NE(want, 125) << "asnobody could not run coreutils' test";
            SCOPED_TRACE("as nobody");
            expect(want, {p, path}, s.path(), true, TESTONLY);
        }

    // The tree shows each primary both ways; what ours answers here, the
    // peer answered the same above.
    std::vector<std::pair<Words, int>> sure = {
        {{"-c", "/dev/null"}, TRUE},     {{"-c", "nulllink"}, TRUE},  {{"-c", "file"}, FALSE},
        {{"-c", "fifo"}, FALSE},         {{"-u", "setuid"}, TRUE},    {{"-u", "setuidlink"}, TRUE},
        {{"-u", "setgid"}, FALSE},       {{"-g", "setgid"}, TRUE},    {{"-g", "sgiddir"}, TRUE},
        {{"-g", "setuid"}, FALSE},       {{"-k", "sticky"}, TRUE},    {{"-k", "stickylink"}, TRUE},
        {{"-k", "dir"}, FALSE},          {{"-u", "allbits"}, TRUE},   {{"-g", "allbits"}, TRUE},
        {{"-k", "allbits"}, TRUE},       {{"-u", "nobits"}, FALSE},   {{"-O", "file"}, TRUE},
        {{"-G", "file"}, TRUE},          {{"-O", "missing"}, FALSE},  {{"-N", "written"}, TRUE},
        {{"-N", "unread"}, TRUE},        {{"-N", "read"}, FALSE},     {{"-N", "file"}, FALSE},
        {{"-N", "missing"}, FALSE},      {{"-b", "file"}, FALSE},     {{"-b", "/dev/null"}, FALSE},
        {{"-k", "/nonexistent"}, FALSE}, {{"-u", "dangling"}, FALSE}, {{"-f", "file"}, TRUE},
        {{"-f", "setuidlink"}, TRUE},    {{"-f", "fifo"}, FALSE},     {{"-f", "sock"}, FALSE},
        {{"-f", "/dev/null"}, FALSE},    {{"-f", "nulllink"}, FALSE}, {{"-f", "dir"}, FALSE},
    };
    if (root)
        sure.insert(sure.end(), {{{"-O", "nobodys"}, FALSE},
                                 {{"-G", "nobodys"}, FALSE},
                                 {{"-O", "nobodysgroup"}, TRUE},
                                 {{"-G", "nobodysgroup"}, FALSE}});
    if (!blk.empty())
        sure.insert(sure.end(), {{{"-b", blk}, TRUE},
                                 {{"-b", "blklink"}, TRUE},
                                 {{"-c", blk}, FALSE},
                                 {{"-f", blk}, FALSE}});
    for (auto &[words, want] : sure) expect(want, words, s.path());
    if (root) {
        SCOPED_TRACE("as nobody");
        for (auto [words, want] :
             std::vector<std::pair<Words, int>>{{{"-O", "nobodys"}, TRUE},
                                                {{"-G", "nobodys"}, TRUE},
                                                {{"-O", "file"}, FALSE},
                                                {{"-G", "nobodysgroup"}, TRUE},
                                                {{"-O", "nobodysgroup"}, FALSE}})
            expect(want, words, s.path(), true);
    }
}

// Equal file numbers on two file systems are two files: the device tells
// them apart. The roots of /proc and of /sys are such a pair on Linux.
TEST(FileKinds, SameNumberOnAnotherFileSystemIsAnotherFile) {
    struct stat a, b;
    ASSERT_EQ(stat("/proc", &a), 0);
    ASSERT_EQ(stat("/sys", &b), 0);
    if (a.st_ino != b.st_ino || a.st_dev == b.st_dev)
        GTEST_SKIP() << "/proc and /sys are no such pair here";
    vytest::Scratch s;
    for (auto [words, want] : std::vector<std::pair<Words, int>>{
             {{"/proc", "-ef", "/sys"}, FALSE},
             {{"/sys", "-ef", "/proc/"}, FALSE},
             {{"/proc", "-ef", "/proc/."}, TRUE},
             {{"!", "/proc", "-ef", "/sys"}, TRUE},
         }) {
        EXPECT_EQ(peer(COREUTILS, words, s.path()), want) << show(words);
        expect(want, words, s.path());
    }
}

// Many word lists through one program at the cost of their execs alone: a
// shell reads them from its input (a count, then the words, each ended by a
// NUL) and runs the program on each, with the word close after them unless
// it is empty. For each list it prints what the program wrote on standard
// error, a byte 036 and the exit status; what the program writes on standard
// output goes to the shell's standard error, which is to stay empty.
const char *const Eachdriver = R"(close=$1; shift
while IFS= read -r -d '' n; do
    w=()
    for ((i = 0; i < n; i++)); do IFS= read -r -d '' x; w+=("$x"); done
    "$@" "${w[@]}" ${close:+"$close"} 2>&1 >&3 3>&-
    printf '\036%d\n' $?
done 3>&2
)";

struct Answer {
    int code = -1;
    std::string err;
};

std::vector<Answer> runeach(const std::vector<std::string> &cmd, const std::vector<Words> &lists,
                            const std::string &close, const std::string &cwd) {
    vytest::Run r;
    r.path = "/bin/bash";
    r.argv = {"bash", "-c", Eachdriver, "bash", close};
    r.argv.insert(r.argv.end(), cmd.begin(), cmd.end());
    for (const Words &words : lists) {
        r.in += std::to_string(words.size()) + '\0';
        for (const std::string &w : words) r.in += w + '\0';
    }
    r.env = {"LC_ALL=C"};
    r.cwd = cwd;
    r.newgroup = true; // a driver past its deadline goes with the program it runs
    r.timeout = 60;
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.code, 0) << cmd[0];
    EXPECT_EQ(res.err, "") << cmd[0] << " wrote on standard output";
    std::vector<Answer> answers;
    for (size_t pos = 0, mark; (mark = res.out.find('\036', pos)) != std::string::npos;) {
        size_t end = res.out.find('\n', mark);
        answers.push_back(
            {std::stoi(res.out.substr(mark + 1, end - mark - 1)), res.out.substr(pos, mark - pos)});
        pos = end + 1;
    }
    EXPECT_EQ(answers.size(), lists.size()) << cmd[0];
    answers.resize(lists.size());
    return answers;
}

// Every expression of one to four words from a vocabulary, through test and
// [, against the shell's built-in and coreutils: where both give one answer,
// ours gives it too, and never an error. Where they differ, or both fail,
// ours may answer as it reads the words. Coreutils is asked only where ours
// and the shell differ: elsewhere ours already gives the shell's answer,
// which is the answer wherever the two peers agree.
struct Vocabulary {
    const char *name; // letters only, as gtest asks
    Words words;
    // Where the peers agree and ours answers otherwise by design, with the
    // answer it gives.
    std::vector<std::pair<Words, int>> designed;
};

const Vocabulary Mixed = {
    "Mixed",
    {"!", "(", ")", "-a", "-o", "=", "-n", "-f", "-t", "x", "", "file", "5"},
    // -t alone (so also after "!" and between "(" and ")") tests whether
    // standard output, here a pipe, is the console; the peers read a word
    // alone as a string, which is not empty.
    {{{"-t"}, FALSE},
     {{"!", "-t"}, TRUE},
     {{"!", "!", "-t"}, FALSE},
     {{"!", "!", "!", "-t"}, TRUE},
     {{"(", "-t", ")"}, FALSE},
     {{"!", "(", "-t", ")"}, TRUE},
     {{"(", "!", "-t", ")"}, TRUE}},
};

// A leading 0 makes a number octal: 010 is 8, where the peers read ten, so
// comparing it with 8 changes the answer they agree on. 0x10 is 16 and the
// empty word the integer 0, where the peers find no number and fail, so
// those change none.
const Vocabulary Numbers = {
    "Numbers",
    {"!", "-eq", "-lt", "-o", "010", "8", "0x10", ""},
    {{{"010", "-eq", "8"}, TRUE},
     {{"8", "-eq", "010"}, TRUE},
     {{"8", "-lt", "010"}, FALSE},
     {{"!", "010", "-eq", "8"}, FALSE},
     {{"!", "8", "-eq", "010"}, FALSE},
     {{"!", "8", "-lt", "010"}, TRUE}},
};

// A sanitized program costs ten times as much to start, and the table's
// four-word rows are nine in ten of its 71000 runs: there the sanitizers see
// every shape of up to three words, and the four-word rows are the plain
// build's (the other tables still bring them four-word shapes).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const int Longest = 3;
#else
const int Longest = 4;
#endif

// One case per vocabulary and first word, so that ctest can spread them.
struct FirstWord {
    const Vocabulary *vocabulary;
    size_t first;
};

void PrintTo(const FirstWord &f, std::ostream *os) {
    *os << f.vocabulary->name << " from '" << f.vocabulary->words[f.first] << "'";
}

class EveryExpression : public testing::TestWithParam<FirstWord> {};

TEST_P(EveryExpression, AnswersAsThePeersAgree) {
    const Vocabulary &v = *GetParam().vocabulary;
    vytest::Scratch s;
    s.file("file", "data\n");
    std::vector<Words> lists;
    std::vector<Words> level = {{v.words[GetParam().first]}};
    for (int n = 1; n <= Longest; n++) {
        lists.insert(lists.end(), level.begin(), level.end());
        std::vector<Words> longer;
        for (const Words &l : level)
            for (const std::string &w : v.words) {
                longer.push_back(l);
                longer.back().push_back(w);
            }
        level = std::move(longer);
    }
    std::vector<Answer> shell = runeach({"test"}, lists, "", s.path());
    std::vector<std::pair<const char *, std::vector<Answer>>> ours = {
        {"test", runeach({vytest::bin("test")}, lists, "", s.path())},
        {"[", runeach({vytest::bin("[")}, lists, "]", s.path())}};

    std::vector<size_t> differ; // where ours and the shell give different answers
    for (size_t i = 0; i < lists.size(); i++)
        for (auto &[name, answers] : ours)
            if (shell[i].code != FAIL && answers[i].code != shell[i].code) {
                differ.push_back(i);
                break;
            }
    std::vector<Words> asked;
    for (size_t i : differ) asked.push_back(lists[i]);
    std::vector<Answer> core = runeach({"/usr/bin/test"}, asked, "", s.path());
    std::vector<int> agreed(lists.size(), FAIL); // the peers' one answer, else FAIL
    for (size_t k = 0; k < differ.size(); k++)
        if (core[k].code == shell[differ[k]].code) agreed[differ[k]] = core[k].code;

    for (size_t i = 0; i < lists.size(); i++) {
        SCOPED_TRACE(show(lists[i]));
        int want = agreed[i];
        for (auto &[words, answer] : v.designed)
            if (words == lists[i]) want = answer;
        for (auto &[name, answers] : ours) {
            SCOPED_TRACE(name);
            const Answer &a = answers[i];
            if (want != FAIL) {
                EXPECT_EQ(a.code, want);
            }
            EXPECT_TRUE(a.code == TRUE || a.code == FALSE || a.code == FAIL) << a.code;
            if (a.code == FAIL)
                EXPECT_TRUE(a.err.rfind("test: ", 0) == 0 && a.err.find('\n') == a.err.size() - 1)
                    << a.err;
            else
                EXPECT_EQ(a.err, "");
        }
    }
}

std::vector<FirstWord> firstwords() {
    std::vector<FirstWord> all;
    for (const Vocabulary *v : {&Mixed, &Numbers})
        for (size_t i = 0; i < v->words.size(); i++) all.push_back({v, i});
    return all;
}

std::string firstname(const testing::TestParamInfo<FirstWord> &info) {
    return std::string(info.param.vocabulary->name) + std::to_string(info.param.first);
}

INSTANTIATE_TEST_SUITE_P(Words, EveryExpression, testing::ValuesIn(firstwords()), firstname);

} // namespace
