// Buffered streams: lines found in the buffer and the ones that do not fit,
// the end of a file, read errors, buffered writes and the flush at exit.
#include "collate/collate.h"

#include "testing/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

using collate::Bsize;
using collate::Bstream;
using vytest::readfile;
using vytest::Scratch;

struct Reader {
    int fd;
    Bstream b;
    explicit Reader(const std::string &path) : fd(::open(path.c_str(), O_RDONLY)) {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(collate::Battach(&b, fd, 0), 0);
    }
    ~Reader() {
        collate::Brelease(&b);
        ::close(fd);
    }
    // The next line found in the buffer, or "" with the length left over.
    std::string line() {
        char *p = collate::Bnextline(&b, '\n');
        return p ? std::string(p, collate::Blastlen(&b)) : "";
    }
    std::string bytes(int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            int c = collate::Bgetbyte(&b);
            if (c < 0) break;
            s += (char)c;
        }
        return s;
    }
};

TEST(Streams, LinesUpToTheBufferSize) {
    Scratch s;
    std::string fit(Bsize - 1, 'a'), over(Bsize, 'b');
    std::string path = s.file("f", "x\n" + fit + "\n" + over + "\ny\n");
    Reader r(path);
    EXPECT_EQ(r.line(), "x\n");
    EXPECT_EQ(r.line(), fit + "\n"); // 8192 bytes with the newline
    EXPECT_EQ(r.line(), "");         // one more does not fit
    EXPECT_EQ(collate::Blastlen(&r.b), Bsize);
    EXPECT_EQ(r.bytes(Bsize + 1), over + "\n"); // the last byte from a further read
    EXPECT_EQ(r.line(), "y\n");
    EXPECT_EQ(r.line(), "");
    EXPECT_EQ(collate::Blastlen(&r.b), 0);
    EXPECT_EQ(collate::Bgetbyte(&r.b), -1);
    EXPECT_EQ(r.b.status, collate::Breading);
}

TEST(Streams, UnterminatedLastLineAndEmptyFile) {
    Scratch s;
    Reader r(s.file("f", "one\ntwo"));
    EXPECT_EQ(r.line(), "one\n");
    EXPECT_EQ(r.line(), "");
    EXPECT_EQ(collate::Blastlen(&r.b), 3);
    EXPECT_EQ(r.bytes(10), "two");
    EXPECT_EQ(collate::Bgetbyte(&r.b), -1);

    Reader e(s.file("empty", ""));
    EXPECT_EQ(e.line(), "");
    EXPECT_EQ(collate::Blastlen(&e.b), 0);
    EXPECT_EQ(collate::Bgetbyte(&e.b), -1);
}

// A failed read is not the end of the file: the stream becomes inactive,
// which the reader checks.
TEST(Streams, ReadErrorMakesTheStreamInactive) {
    Scratch s;
    Reader r(s.path()); // reading a directory fails
    EXPECT_EQ(r.line(), "");
    EXPECT_EQ(r.b.status, collate::Binactive);
    Reader g(s.path());
    EXPECT_EQ(collate::Bgetbyte(&g.b), -1);
    EXPECT_EQ(g.b.status, collate::Binactive);
}

// The stream's own offset goes past 2 GB without wrapping (a sparse file).
TEST(Streams, OffsetsPastTwoGigabytes) {
    Scratch s;
    std::string path = s.at("big");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    off_t at = ((off_t)1 << 31) - 3;
    ASSERT_EQ(pwrite(fd, "abc\ndef\n", 8, at), 8);
    ::close(fd);
    Reader r(path);
    ASSERT_EQ(lseek(r.fd, at, SEEK_SET), at);
    ASSERT_EQ(collate::Battach(&r.b, r.fd, 0), 0);
    EXPECT_EQ(r.line(), "abc\n");
    EXPECT_EQ(r.line(), "def\n");
    EXPECT_EQ(r.line(), "");
    EXPECT_EQ(collate::Blastlen(&r.b), 0);
}

TEST(Streams, WritesGoOutInFullBuffers) {
    Scratch s;
    std::string path = s.at("out");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Bstream b;
    ASSERT_EQ(collate::Battach(&b, fd, 1), 0);
    std::string full(Bsize, 'w');
    EXPECT_EQ(collate::Bput(&b, full.data(), Bsize), Bsize);
    EXPECT_EQ(readfile(path), ""); // a full buffer waits for more
    EXPECT_EQ(collate::Bput(&b, "x", 1), 1);
    EXPECT_EQ(readfile(path), full);
    EXPECT_EQ(collate::Bdrain(&b), 0);
    EXPECT_EQ(readfile(path), full + "x");
    // The descriptor's offset follows, so a later writer appends.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), Bsize + 1);
    collate::Brelease(&b);
    ::close(fd);
}

// Streams move the descriptor's offset as sequential readers and writers
// do: a stream released in the middle of a file gives back what it read
// ahead, so the next reader goes on after the last line taken; another
// writer on the same descriptor comes between buffers, never under them.
TEST(Streams, InStepWithTheDescriptor) {
    Scratch s;
    Reader r(s.file("f", "one\ntwo\nthree\n"));
    EXPECT_EQ(r.line(), "one\n");
    collate::Brelease(&r.b);
    EXPECT_EQ(lseek(r.fd, 0, SEEK_CUR), 4);
    ASSERT_EQ(collate::Battach(&r.b, r.fd, 0), 0);
    EXPECT_EQ(r.line(), "two\n");

    std::string path = s.at("out");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Bstream b;
    ASSERT_EQ(collate::Battach(&b, fd, 1), 0);
    EXPECT_EQ(collate::Bput(&b, "mine\n", 5), 5);
    ASSERT_EQ(::write(fd, "theirs\n", 7), 7);
    EXPECT_EQ(collate::Bdrain(&b), 0);
    EXPECT_EQ(readfile(path), "theirs\nmine\n");
    collate::Brelease(&b);
    ::close(fd);
}

TEST(Streams, WriteFailure) {
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    Bstream b;
    collate::Battach(&b, fd, 1);
    EXPECT_EQ(collate::Bput(&b, "x", 1), 1);
    EXPECT_EQ(collate::Bdrain(&b), -1);
    EXPECT_EQ(b.status, collate::Binactive);
    EXPECT_EQ(collate::Bput(&b, "y", 1), -1); // the stream is spent
    collate::Brelease(&b);
    ::close(fd);
}

TEST(Streams, OpenAndModes) {
    Scratch s;
    std::string path = s.at("made");
    Bstream *w = collate::Bopen(path.c_str(), 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->owner, collate::Bmagic);
    collate::Bput(w, "hello\n", 6);
    collate::Brelease(w); // flushes, closes and frees
    EXPECT_EQ(readfile(path), "hello\n");
    Bstream *r = collate::Bopen(path.c_str(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(collate::Bnextline(r, '\n'), 6), "hello\n");
    collate::Brelease(r);
    EXPECT_EQ(collate::Bopen(s.at("missing").c_str(), 0), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(collate::Bopen(path.c_str(), 2), nullptr);
    Bstream b;
    EXPECT_EQ(collate::Battach(&b, 0, 5), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bopen: unknown mode 2\nBopen: unknown mode 5\n");
}

// Write streams never released reach their files at exit, twenty of them;
// a twenty-first is not entered, and attaching a stream again takes no
// second slot.
TEST(Streams, FlushAtExit) {
    struct Case {
        int n;
        bool twice;
        int flushed;
    };
    for (Case c : {Case{1, false, 1}, Case{21, false, 20}, Case{20, true, 20}}) {
        Scratch s;
        std::vector<std::string> argv{vytest::testbin("collate_bflush"), s.path(),
                                      std::to_string(c.n)};
        if (c.twice) argv.push_back("twice");
        vytest::Result res = vytest::run(argv);
        ASSERT_EQ(res.code, 0) << res.err;
        for (int i = 0; i < c.n; i++) {
            std::string want = i < c.flushed ? "line " + std::to_string(i) + "\n" : "";
            EXPECT_EQ(readfile(s.at(std::to_string(i))), want) << c.n << " streams, file " << i;
        }
    }
}

} // namespace
