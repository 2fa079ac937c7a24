// Copying a file's data: every layout of data and holes gives the same bytes
// and the same holes, by the kernel's copy and by the loop it falls back to
// (a source on another kind of file system); a descriptor without a length
// is left to the caller's loop.
#include "vyr/copy.h"
#include "vyr/vyr.h"
#include "testing/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using vytest::readfile;
using vytest::Scratch;

const int64_t MB = 1 << 20;

// Where the file's data lie, as SEEK_DATA and SEEK_HOLE tell it.
std::vector<std::pair<int64_t, int64_t>> extents(const std::string &path) {
    std::vector<std::pair<int64_t, int64_t>> v;
    int fd = ::open(path.c_str(), O_RDONLY);
    off_t end = ::lseek(fd, 0, SEEK_END), pos = 0;
    while (pos < end) {
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        v.push_back({data, hole});
        pos = hole;
    }
    ::close(fd);
    return v;
}

// A file of the given length with data (a byte pattern) in the given MiB.
void sparsefile(const std::string &path, int64_t length, const std::vector<int64_t> &datamb) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(MB, 0);
    for (int64_t m : datamb) {
        for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 7 + m);
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), m * MB), (ssize_t)block.size());
    }
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

TEST(CopySparse, SameBytesAndSameHoles) {
    struct Case {
        const char *what;
        int64_t length;
        std::vector<int64_t> datamb;
    } cases[] = {
        {"empty", 0, {}},
        {"all hole", 8 * MB, {}},
        {"no hole", 3 * MB, {0, 1, 2}},
        {"holes between", 8 * MB, {0, 3, 7}},
        {"hole first", 6 * MB, {4, 5}},
        {"hole last", 6 * MB, {0}},
        {"short last extent", 5 * MB + 17, {5}},
    };
    // Beside the scratch directory's file system, another kind, where the
    // kernel will not copy across.
    struct statfs here, shm;
    Scratch s;
    bool other = ::statfs(s.path().c_str(), &here) == 0 && ::statfs("/dev/shm", &shm) == 0 &&
                 here.f_type != shm.f_type;
    std::vector<std::string> sources = {s.path()};
    if (other) sources.push_back("/dev/shm");
    for (const std::string &dir : sources) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " from " + dir);
            std::string src = dir + "/copysparse." + std::to_string(::getpid());
            ASSERT_NO_FATAL_FAILURE(sparsefile(src, c.length, c.datamb));
            std::string dst = s.at("dst");
            int in = ::open(src.c_str(), O_RDONLY),
                out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            char buf[8192];
            EXPECT_EQ(vyr::copysparse(in, out, buf, sizeof buf), c.length);
            EXPECT_EQ(::lseek(in, 0, SEEK_CUR), c.length);
            EXPECT_EQ(::lseek(out, 0, SEEK_CUR), c.length);
            ::close(in);
            ::close(out);
            EXPECT_TRUE(readfile(dst) == readfile(src));
            EXPECT_EQ(extents(dst), extents(src));
            ::unlink(src.c_str());
        }
    }
    if (!other) GTEST_SKIP() << "/dev/shm is no other kind of file system: the loop went untried";
}

TEST(CopySparse, NoLengthIsLeftToTheLoop) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "abc", 3), 3);
    Scratch s;
    int out = ::open(s.at("dst").c_str(), O_WRONLY | O_CREAT, 0644);
    char buf[16];
    EXPECT_EQ(vyr::copysparse(p[0], out, buf, sizeof buf), 0);
    EXPECT_EQ(::read(p[0], buf, sizeof buf), 3); // nothing taken
    ::close(out);
    ::close(p[0]);
    ::close(p[1]);
}

} // namespace
