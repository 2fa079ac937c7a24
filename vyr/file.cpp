// Files: descriptors, positional transfers, removal, renaming, access checks.
// "/dev/cons" names the process's controlling terminal; every other name is
// handed to Linux in its own bytes (vyr/sysname.h).
#include "internal.h"
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vyr {

namespace {

// The low two bits choose the access; the value 3 falls to the default and opens for reading and
// writing. O_CLOEXEC keeps descriptors from passing to programs started by exec.
int openflags(int mode) {
    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case OREAD: flags |= O_RDONLY; break;
    case OWRITE: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    // ODIR replaces the access chosen above, because Linux refuses to open a directory for
    // writing. ONOLINK is added afterwards so that it holds for directories too.
    if (mode & ODIR) flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (mode & ONOLINK) flags |= O_NOFOLLOW;
    return flags;
}

const char *syspath(const char *path) {
    return iscons(path) ? "/dev/tty" : path;
}

} // namespace

int open(const char *path, int mode) {
    Sysname name(syspath(path));
    if (name.p == nullptr) {
        oserror();
        return -1;
    }
    int fd;
    do fd = ::open(name.p, openflags(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) oserror();
    return fd;
}

int create(const char *path, int mode, int perm) {
    // ODIR is masked off, as openflags would otherwise turn the request into a read-only directory
    // open.
    int flags = openflags(mode & ~ODIR) | O_CREAT | O_TRUNC;
    if (mode & OEXCL) flags |= O_EXCL | O_NOFOLLOW;
    Sysname name(syspath(path));
    if (name.p == nullptr) {
        oserror();
        return -1;
    }
    int fd;
    do fd = ::open(name.p, flags, perm & 0777);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) oserror();
    return fd;
}

long read(int fd, void *buf, long n) {
    ssize_t r;
    do r = ::read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    if (r < 0) oserror();
    return r;
}

// Goes on after short writes. If an error follows some progress, the count so far is returned with
// the error string set: 10 bytes asked and 6 taken before the disk fills gives 6, so callers must
// compare the result with n.
long write(int fd, const void *buf, long n) {
    const char *p = (const char *)buf;
    long done = 0;
    while (done < n) {
        ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            oserror();
            return done > 0 ? done : -1;
        }
        done += r;
    }
    return done;
}

long readx(int fd, void *buf, long n, int64_t off) {
    if (off < 0) return read(fd, buf, n);
    ssize_t r;
    do r = ::pread(fd, buf, n, off);
    while (r < 0 && errno == EINTR);
    // Pipes and terminals have no offsets and fail with ESPIPE; the transfer then goes through
    // plain read.
    if (r < 0 && errno == ESPIPE) return read(fd, buf, n);
    if (r < 0) oserror();
    return r;
}

long writex(int fd, const void *buf, long n, int64_t off) {
    if (off < 0) return write(fd, buf, n);
    const char *p = (const char *)buf;
    long done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, off + done);
        if (r < 0 && errno == EINTR) continue;
        // The fallback starts again from the beginning of buf, so it is right only while nothing
        // has been written.
        if (r < 0 && errno == ESPIPE && done == 0) return write(fd, buf, n);
        if (r <= 0) {
            oserror();
            return done > 0 ? done : -1;
        }
        done += r;
    }
    return done;
}

int64_t seek(int fd, int64_t off, int whence) {
    off_t r = ::lseek(fd, off, whence);
    if (r < 0) oserror();
    return r;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just opened.
int close(int fd) {
    if (::close(fd) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

// The file has no name and vanishes with its last descriptor unless linkname gives it one. O_EXCL
// is left out because with O_TMPFILE it would forbid that later link.
int createanon(const char *dir) {
    Sysname name(dir);
    if (name.p == nullptr) {
        oserror();
        return -1;
    }
    int fd;
    do fd = ::open(name.p, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) oserror();
    return fd;
}

int linkname(int fd, const char *path) {
    Sysname name(path);
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // AT_SYMLINK_FOLLOW makes linkat go through the /proc entry to the open file itself, so /proc
    // must be mounted. An existing path fails with EEXIST.
    if (name.p == nullptr || ::linkat(AT_FDCWD, self, AT_FDCWD, name.p, AT_SYMLINK_FOLLOW) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

int remove(const char *path) {
    Sysname name(path);
    if (name.p == nullptr) {
        oserror();
        return -1;
    }
    if (::unlink(name.p) == 0) return 0;
    // unlink refuses a directory with EISDIR on Linux and EPERM under POSIX, so both lead to
    // rmdir. EPERM can also mean a file that may not be removed; rmdir then says ENOTDIR, and the
    // first reason is put back.
    if (errno == EISDIR || errno == EPERM) {
        if (::rmdir(name.p) == 0) return 0;
        if (errno == ENOTDIR) errno = EPERM;
    }
    oserror();
    return -1;
}

int rename(const char *from, const char *to) {
    Sysname a(from), b(to);
    if (a.p == nullptr || b.p == nullptr || ::rename(a.p, b.p) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

int access(const char *path, int mode) {
    // F_OK is zero, so mode 0 asks just whether the path exists. The kernel judges by the real
    // user and group, not the effective ones.
    int how = F_OK;
    if (mode & 1) how |= X_OK;
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    Sysname name(syspath(path));
    if (name.p == nullptr || ::access(name.p, how) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

} // namespace vyr
