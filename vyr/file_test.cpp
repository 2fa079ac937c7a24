/*
 * Exercises the file and directory calls on real files in scratch directories, checking results
 * through the standard library or direct system calls so that a fault in the library does not hide
 * itself. The File tests cover transfers, creation, naming, removal, renaming and access; the Dir
 * tests take a record from dirstat, alter it and write it back, or read a directory in small
 * pieces. The console tests need control over the terminal, so they run a helper program,
 * conscheck, in a session without one and under a new pseudo-terminal.
 */
#include "vyr/vyr.h"
#include "testing/run.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vytest::Scratch;

TEST(File, PositionalTransfersLeaveTheOffsetAlone) {
    Scratch s;
    std::string path = s.at("f");
    int fd = vyr::create(path.c_str(), vyr::ORDWR, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(vyr::writex(fd, "hello world", 11, 0), 11);
    EXPECT_EQ(vyr::writex(fd, "W", 1, 6), 1);
    // Whence 1 is SEEK_CUR, so this asks for the current offset; it is still 0 after both writes
    // because pwrite does not move it.
    EXPECT_EQ(vyr::seek(fd, 0, 1), 0);
    char buf[16] = {};
    EXPECT_EQ(vyr::readx(fd, buf, 5, 6), 5);
    EXPECT_STREQ(buf, "World");
    EXPECT_EQ(vyr::readx(fd, buf, 5, 11), 0); // end of file
    vyr::close(fd);
    EXPECT_EQ(vytest::readfile(path), "hello World");
}

TEST(File, PositionalTransfersOnAPipeIgnoreTheOffset) {
    int fd[2];
    ASSERT_EQ(vyr::pipe(fd), 0);
    // Offset 100 reaches pwrite, fails with ESPIPE and falls back to write. The read below passes
    // -1 and so skips pread altogether, which covers the other way in.
    EXPECT_EQ(vyr::writex(fd[1], "abc", 3, 100), 3);
    char buf[4] = {};
    EXPECT_EQ(vyr::readx(fd[0], buf, 3, -1), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_LT(vyr::seek(fd[0], 0, 1), 0);
    vyr::close(fd[0]);
    vyr::close(fd[1]);
}

TEST(File, CreateExclusiveRefusesExistingNamesAndLinks) {
    Scratch s;
    std::string taken = s.file("taken", "x");
    std::string link = s.at("link");
    // The link dangles on purpose: an open that followed it would create the target, and the check
    // on the target below would notice.
    ASSERT_EQ(symlink(s.at("target").c_str(), link.c_str()), 0);
    EXPECT_LT(vyr::create(taken.c_str(), vyr::OWRITE | vyr::OEXCL, 0600), 0);
    EXPECT_LT(vyr::create(link.c_str(), vyr::OWRITE | vyr::OEXCL, 0600), 0);
    EXPECT_NE(access(s.at("target").c_str(), F_OK), 0);
    int fd = vyr::create(s.at("new").c_str(), vyr::OWRITE | vyr::OEXCL, 0600);
    EXPECT_GE(fd, 0);
    vyr::close(fd);
}

// Returns the whole listing, so that comparing it shows a stray entry as well as a missing one.
std::set<std::string> names(const std::string &dir) {
    std::set<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir)) v.insert(e.path().filename());
    return v;
}

// A file made without a name is nowhere in its directory until it is given
// one, never over a name that is taken; unnamed, it goes with its
// descriptor.
TEST(File, AnUnnamedFileGetsItsNameOnceAndNeverATakenOne) {
    Scratch s;
    std::string taken = s.file("taken", "x");
    int fd = vyr::createanon(s.path().c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vyr::write(fd, "sorted\n", 7), 7);
    EXPECT_EQ(names(s.path()), std::set<std::string>{"taken"});
    EXPECT_LT(vyr::linkname(fd, taken.c_str()), 0);
    char err[vyr::ERRMAX] = "";
    // errstr puts the thread's message into err and leaves the empty string behind. The text is
    // the C library's wording for EEXIST.
    EXPECT_STREQ(vyr::errstr(err), "File exists");
    EXPECT_EQ(vytest::readfile(taken), "x");
    // The refused link above leaves the descriptor usable, so the same file can still get a free
    // name.
    ASSERT_EQ(vyr::linkname(fd, s.at("run").c_str()), 0);
    ASSERT_EQ(vyr::close(fd), 0);
    EXPECT_EQ(vytest::readfile(s.at("run")), "sorted\n");

    fd = vyr::createanon(s.path().c_str());
    ASSERT_GE(fd, 0);
    // Closed without a name, the second file is gone, and the listing below still has just the two
    // named ones.
    vyr::close(fd);
    EXPECT_EQ(names(s.path()), (std::set<std::string>{"run", "taken"}));
    EXPECT_LT(vyr::createanon(s.at("missing").c_str()), 0);
    EXPECT_GE(vyr::ncpus(), 1);
}

TEST(File, RemoveTakesFilesAndEmptyDirectories) {
    Scratch s;
    std::string f = s.file("f", "");
    ASSERT_EQ(mkdir(s.at("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(s.at("full").c_str(), 0755), 0);
    s.file("full/x", "");
    EXPECT_EQ(vyr::remove(f.c_str()), 0);
    EXPECT_EQ(vyr::remove(s.at("empty").c_str()), 0);
    // unlink reports a directory, then rmdir refuses it because it still holds x.
    EXPECT_LT(vyr::remove(s.at("full").c_str()), 0);
    EXPECT_LT(vyr::remove(s.at("missing").c_str()), 0);
}

// Unlike a record written back, rename replaces a file at the new name (the
// one it had stays open to whoever holds it), but never a directory.
TEST(File, RenameReplacesAFileNotADirectory) {
    Scratch s;
    std::string from = s.file("new", "new"), to = s.file("old", "old");
    // Opened before the rename, this descriptor keeps the replaced file's data alive after its
    // name has passed to the new file.
    int held = ::open(to.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(vyr::rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(vytest::readfile(to), "new");
    EXPECT_NE(access(from.c_str(), F_OK), 0);
    char buf[8] = {};
    // Asks for 8 bytes and gets the 3 of "old"; the zeroed buffer ends the string.
    EXPECT_EQ(::read(held, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "old");
    ::close(held);

    ::mkdir(s.at("dir").c_str(), 0755);
    // Linux refuses to put a file over a directory, even an empty one, and the source must still
    // be there afterwards.
    EXPECT_LT(vyr::rename(to.c_str(), s.at("dir").c_str()), 0);
    char err[vyr::ERRMAX] = "";
    EXPECT_STREQ(vyr::errstr(err), "Is a directory");
    EXPECT_EQ(vytest::readfile(to), "new");
}

TEST(Dir, RecordMapsTheFile) {
    Scratch s;
    std::string f = s.file("file.txt", "12345", 0640);
    vyr::DirRecord d;
    ASSERT_EQ(vyr::dirstat(f.c_str(), &d), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_STREQ(d.name, "file.txt");
    EXPECT_EQ(d.mode, 0640u);
    EXPECT_EQ(d.length, 5);
    // The shift binds tighter than the or: fileid is the low half of the inode number and
    // fileversion the high half. The cast comes first, since shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(d.fileid | (uint64_t)d.fileversion << 32, (uint64_t)st.st_ino);
    ASSERT_EQ(vyr::dirstat(s.path().c_str(), &d), 0);
    EXPECT_TRUE(d.mode & vyr::DMDIR);
    EXPECT_LT(vyr::dirstat(s.at("missing").c_str(), &d), 0);

    int fd = vyr::open(f.c_str(), 0);
    vyr::DirRecord e;
    // With no path to go by, dirfstat takes the name from the descriptor's /proc link, yet the
    // record must agree with dirstat's. d is filled again below because it last held the
    // directory's record.
    ASSERT_EQ(vyr::dirfstat(fd, &e), 0);
    vyr::close(fd);
    ASSERT_EQ(vyr::dirstat(f.c_str(), &d), 0);
    EXPECT_EQ(e.fileid, d.fileid);
    EXPECT_EQ(e.devtype, d.devtype);
    EXPECT_EQ(e.devno, d.devno);
    EXPECT_STREQ(e.name, "file.txt");
}

TEST(Dir, RecordCarriesSetIdAndStickyBitsAndTheOwner) {
    Scratch s;
    std::string f = s.file("f", "");
    // The bits are set by chmod because the umask does not apply to it, as it does to modes given
    // at creation. 06755 is set-user-id 04000, set-group-id 02000 and 0755.
    ASSERT_EQ(chmod(f.c_str(), 06755), 0);
    ASSERT_EQ(mkdir(s.at("d").c_str(), 0700), 0);
    ASSERT_EQ(chmod(s.at("d").c_str(), 01777), 0);
    vyr::DirRecord d;
    ASSERT_EQ(vyr::dirstat(f.c_str(), &d), 0);
    EXPECT_EQ(d.mode, vyr::DMSETUID | vyr::DMSETGID | 0755u);
    EXPECT_STREQ(d.owner, vyr::getuser());
    EXPECT_EQ(std::string(vyr::getuser()), std::to_string(geteuid()));
    EXPECT_EQ(std::string(vyr::getgroup()), std::to_string(getegid()));
    ASSERT_EQ(vyr::dirstat(s.at("d").c_str(), &d), 0);
    EXPECT_EQ(d.mode, vyr::DMDIR | vyr::DMSTICKY | 0777u);
}

TEST(Dir, WriteBackRenamesWithinTheDirectory) {
    Scratch s;
    std::string f = s.file("old", "data");
    vyr::DirRecord d;
    ASSERT_EQ(vyr::dirstat(f.c_str(), &d), 0);
    strcpy(d.name, "new");
    // The record differs from the file in its name alone, so dirwstat skips chmod and goes
    // straight to the rename.
    ASSERT_EQ(vyr::dirwstat(f.c_str(), &d), 0);
    EXPECT_EQ(vytest::readfile(s.at("new")), "data");
    EXPECT_NE(access(f.c_str(), F_OK), 0);

    // A rename never replaces an existing file.
    std::string other = s.file("other", "keep");
    ASSERT_EQ(vyr::dirstat(s.at("new").c_str(), &d), 0);
    strcpy(d.name, "other");
    EXPECT_LT(vyr::dirwstat(s.at("new").c_str(), &d), 0);
    EXPECT_EQ(vytest::readfile(other), "keep");
}

// fill cuts the 100-byte name to 63 bytes. dirwstat cuts the current name the same way before
// comparing, so the record counts as unrenamed while its new mode still takes effect.
TEST(Dir, ALongNameIsNoRenameByItself) {
    Scratch s;
    std::string name(100, 'n');
    std::string f = s.file(name, "x", 0644);
    vyr::DirRecord d;
    ASSERT_EQ(vyr::dirstat(f.c_str(), &d), 0);
    EXPECT_EQ(strlen(d.name), 63u);
    d.mode = (d.mode & ~0777u) | 0600;
    ASSERT_EQ(vyr::dirwstat(f.c_str(), &d), 0);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0); // still under its own name
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Dir, ReadReturnsEveryEntryOnce) {
    Scratch s;
    std::set<std::string> want;
    for (int i = 0; i < 300; i++) {
        // The names vary in length, so directory entries do too; the longest has 48 bytes and fits
        // a record uncut.
        std::string name = "entry-" + std::to_string(i) + std::string(i % 40, 'z');
        s.file(name, "");
        want.insert(name);
    }
    int fd = vyr::open(s.path().c_str(), vyr::ODIR);
    ASSERT_GE(fd, 0);
    std::multiset<std::string> got;
    // Seven records are below readentries' FEWEST, (280 + 23) / 24 = 12, so each call may fetch
    // more entries than fit and must seek back to the first one left over. 300 entries take at
    // least 43 such calls.
    vyr::DirRecord buf[7]; // a small buffer, so that reading goes on over many calls
    long n;
    while ((n = vyr::dirread(fd, buf, sizeof buf)) > 0) {
        ASSERT_EQ(n % (long)sizeof(vyr::DirRecord), 0);
        for (long i = 0; i < n / (long)sizeof(vyr::DirRecord); i++) got.insert(buf[i].name);
    }
    vyr::close(fd);
    // The set comparison finds missing or foreign names; the multiset's size then finds any name
    // returned twice.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    EXPECT_EQ(got.size(), want.size());
}

TEST(File, AccessModes) {
    Scratch s;
    std::string f = s.file("script", "#!/bin/sh\n", 0755);
    std::string plain = s.file("plain", "", 0644);
    EXPECT_GE(vyr::access(f.c_str(), 0), 0);
    EXPECT_GE(vyr::access(f.c_str(), 1), 0);
    EXPECT_GE(vyr::access(f.c_str(), 4), 0);
    EXPECT_LT(vyr::access(plain.c_str(), 1), 0); // not executable, even for root
    EXPECT_LT(vyr::access(s.at("missing").c_str(), 0), 0);
}

TEST(File, ConsoleIsAbsentWithoutAControllingTerminal) {
    // The test runs the check in a child with no controlling terminal.
    vytest::Scratch s;
    vytest::Run r;
    // setsid starts the program in a new session, which has no controlling terminal. With -w it
    // waits and passes on the program's exit code, which the test checks.
    r.argv = {"/usr/bin/setsid", "-w", vytest::testbin("conscheck")};
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.code, 0) << res.err;
    EXPECT_EQ(res.out, "no console\n");
}

} // namespace

namespace {

// Runs conscheck under a new pseudo-terminal that becomes its controlling
// terminal, the shell redirecting descriptor 0 away from it.
std::string underpty() {
    int master;
    // forkpty makes the new terminal the child's controlling terminal and its descriptors 0, 1 and
    // 2.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::string cmd = "exec " + vytest::testbin("conscheck") + " </dev/null";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
        // Reached only if the shell cannot be started; without it the child would carry on as a
        // second copy of the test program.
        _exit(127);
    }
    std::string out;
    char buf[256];
    ssize_t n;
    {
        // On Linux, reading the master fails with EIO once the terminal's other side is closed, so
        // the loop takes an error as the end of output just like 0.
        vytest::Deadline d("conscheck under a terminal to answer", vytest::WAITSECONDS, pid);
        while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, n);
    }
    ::close(master);
    EXPECT_TRUE(vytest::waitexit(pid, nullptr, "conscheck under a terminal to end"));
    return out;
}

TEST(File, ConsoleIsTheControllingTerminal) {
    // Descriptor 0 is /dev/null and so not the console. The terminal's output processing turns the
    // newline into "\r\n".
    EXPECT_EQ(underpty(), "0:other 1:cons 2:cons \r\n");
}

} // namespace
