// Copying a file's data (vyr/copy.h): the data extents of the source, as
// SEEK_DATA and SEEK_HOLE find them, each copied by copy_file_range, or by
// positional reads and writes once the kernel has refused; the holes
// between them are never written, and one at the end is made by setting
// the copy's length.
#include "internal.h"
#include "vyr/copy.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

namespace {

enum : int64_t {
    CHUNK = 1 << 30, // bytes asked of one copy_file_range
};

// The kernel cannot copy between these two: the loop through the buffer can.
bool refused(int e) {
    return e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP;
}

// Failures that can only be the destination's.
bool outfull(int e) {
    return e == ENOSPC || e == EDQUOT || e == EFBIG;
}

int failed(int code) {
    oserror();
    return code;
}

struct Copy {
    int in, out;
    char *buf;
    long n;
    bool kernel = true; // until the kernel refuses
    bool ended = false; // in ended before the length it had at the start
};

// Copies in's bytes from *pos up to to, at the same offsets; 0 with *pos
// at to (or where in ended), or a failure's code.
int copyextent(Copy *c, int64_t *pos, int64_t to) {
    while (*pos < to) {
        int64_t want = to - *pos;
        if (c->kernel) {
            loff_t from = *pos, at = *pos;
            ssize_t r =
                ::copy_file_range(c->in, &from, c->out, &at, want < CHUNK ? want : CHUNK, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && refused(errno)) {
                c->kernel = false;
                continue;
            }
            if (r < 0) return failed(outfull(errno) ? CWRITE : CCOPY);
            if (r == 0) break;
            *pos += r;
            continue;
        }
        ssize_t r;
        do r = ::pread(c->in, c->buf, want < c->n ? want : c->n, *pos);
        while (r < 0 && errno == EINTR);
        if (r < 0) return failed(CREAD);
        if (r == 0) break;
        for (ssize_t done = 0; done < r;) {
            ssize_t w = ::pwrite(c->out, c->buf + done, r - done, *pos + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return failed(CWRITE);
            done += w;
        }
        *pos += r;
    }
    c->ended = *pos < to;
    return 0;
}

} // namespace

int64_t copysparse(int in, int out, char *buf, long n) {
    off_t start = ::lseek(in, 0, SEEK_CUR);
    off_t end = start < 0 ? -1 : ::lseek(in, 0, SEEK_END);
    if (end < 0) return 0; // no length: all of it is the loop's
    Copy c{in, out, buf, n};
    // A file with blocks for all its length has no hole to look for, and
    // the look would walk all of it where holes are found page by page
    // (tmpfs).
    struct stat st;
    bool dense = ::fstat(in, &st) == 0 && st.st_blocks * 512 >= st.st_size;
    int64_t pos = start, written = start;
    while (pos < end && !c.ended) {
        off_t data = dense ? pos : ::lseek(in, pos, SEEK_DATA);
        // past the last extent; or a file system that cannot tell: all data
        if (data < 0) data = errno == ENXIO ? end : pos;
        if (data >= end) {
            pos = end;
            break;
        }
        off_t hole = dense ? end : ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        pos = data;
        if (int rv = copyextent(&c, &pos, hole); rv < 0) return rv;
        written = pos;
    }
    // A hole at the end is the length alone.
    if (pos > written) {
        int r;
        do r = ::ftruncate(out, pos);
        while (r < 0 && errno == EINTR);
        if (r < 0) return failed(CWRITE);
    }
    if (::lseek(in, pos, SEEK_SET) < 0) return failed(CREAD);
    if (::lseek(out, pos, SEEK_SET) < 0) return failed(CWRITE);
    return pos;
}

} // namespace vyr
