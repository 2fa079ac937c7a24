// Directory records: stat, write-back (rename and permissions), reading a
// directory. Names go to Linux in its own bytes, and the names Linux gives
// back come in the program's form (vyr/sysname.h).
#include "internal.h"
#include "console.h"
#include "vyr/sysname.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vyr {

namespace {

// name is in the program's form; it is cut at a whole character.
void setname(DirRecord *d, const char *name) {
    size_t n = namecut(name, sizeof d->name - 1);
    memcpy(d->name, name, n);
    d->name[n] = 0;
}

const char *lastelem(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) return path;
    if (slash[1] != 0) return slash + 1;
    // a trailing slash: the element before it
    const char *end = slash;
    while (end > path && end[-1] == '/') end--;
    const char *start = end;
    while (start > path && start[-1] != '/') start--;
    static thread_local char elem[256];
    size_t n = end - start;
    if (n >= sizeof elem) n = sizeof elem - 1;
    memcpy(elem, start, n);
    elem[n] = 0;
    return n > 0 ? elem : "/";
}

// Users and groups are named by their numbers.
void idname(char (&buf)[64], unsigned id) {
    snprint(buf, sizeof buf, "%u", id);
}

uint32_t filetype(mode_t m) {
    if (S_ISDIR(m)) return DTDIR;
    if (S_ISLNK(m)) return DTLINK;
    if (S_ISFIFO(m)) return DTPIPE;
    if (S_ISSOCK(m)) return DTSOCK;
    if (S_ISCHR(m)) return DTCHAR;
    if (S_ISBLK(m)) return DTBLOCK;
    return DTFILE;
}

void fill(DirRecord *d, const struct stat *st, const char *name) {
    memset(d, 0, sizeof *d);
    setname(d, name);
    idname(d->owner, st->st_uid);
    idname(d->group, st->st_gid);
    uint64_t ino = st->st_ino;
    d->fileid = (uint32_t)ino;
    d->fileversion = (uint32_t)(ino >> 32);
    d->mode = st->st_mode & 07777;
    if (S_ISDIR(st->st_mode)) d->mode |= DMDIR;
    d->atime = (uint32_t)st->st_atime;
    d->mtime = (uint32_t)st->st_mtime;
    d->length = S_ISREG(st->st_mode) ? st->st_size : 0;
    // The device number in the kernel's 32-bit form, split in halves.
    unsigned maj = major(st->st_dev), min = minor(st->st_dev);
    uint32_t dev = (min & 0xff) | ((maj & 0xfff) << 8) | ((min & ~0xffu) << 12);
    d->devtype = dev >> 16;
    d->devno = dev & 0xffff;
    d->type = filetype(st->st_mode);
    d->atimens = st->st_atim.tv_sec * (int64_t)1000000000 + st->st_atim.tv_nsec;
    d->mtimens = st->st_mtim.tv_sec * (int64_t)1000000000 + st->st_mtim.tv_nsec;
}

// dirstat and dirlstat: the record of a path's file, by stat or by lstat.
int statpath(const char *path, DirRecord *d, int (*statfn)(const char *, struct stat *)) {
    struct stat st;
    if (iscons(path)) {
        if (consstat(&st) < 0) return -1;
        fill(d, &st, "cons");
        return 0;
    }
    Sysname name(path);
    if (name.p == nullptr || statfn(name.p, &st) < 0) {
        oserror();
        return -1;
    }
    fill(d, &st, lastelem(path));
    return 0;
}

} // namespace

const char *getuser() {
    static thread_local char buf[sizeof DirRecord::owner];
    idname(buf, ::geteuid());
    return buf;
}

const char *getgroup() {
    static thread_local char buf[sizeof DirRecord::group];
    idname(buf, ::getegid());
    return buf;
}

int dirstat(const char *path, DirRecord *d) {
    return statpath(path, d, ::stat);
}

int dirfstat(int fd, DirRecord *d) {
    struct stat st;
    if (::fstat(fd, &st) < 0) {
        oserror();
        return -1;
    }
    char link[64], target[512], name[3 * sizeof target];
    snprint(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = 0;
    fromsys(name, n > 0 ? lastelem(target) : "");
    fill(d, &st, name);
    return 0;
}

int dirwstat(const char *path, const DirRecord *d) {
    DirRecord old;
    if (dirstat(path, &old) < 0) return -1;
    Sysname from(path);
    if (from.p == nullptr) {
        oserror();
        return -1;
    }
    if ((d->mode & 0777) != (old.mode & 0777) && ::chmod(from.p, d->mode & 0777) < 0) {
        oserror();
        return -1;
    }
    // The record holds at most 63 bytes of the name; a name that was cut and
    // came back unchanged is no rename.
    char name[sizeof d->name];
    memcpy(name, d->name, sizeof name);
    name[sizeof name - 1] = 0;
    if (strcmp(name, old.name) == 0) return 0;
    if (name[0] == 0 || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0) {
        werrstr("bad file name");
        return -1;
    }
    const char *slash = strrchr(path, '/');
    size_t dirlen = slash != nullptr ? slash - path + 1 : 0;
    char *to = (char *)::malloc(dirlen + strlen(name) + 1);
    if (to == nullptr) {
        oserror();
        return -1;
    }
    memcpy(to, path, dirlen);
    strcpy(to + dirlen, name);
    Sysname toname(to);
    // Never replace an existing file by a rename.
    int r = toname.p != nullptr
                ? ::renameat2(AT_FDCWD, from.p, AT_FDCWD, toname.p, RENAME_NOREPLACE)
                : -1;
    if (r < 0 && errno == EINVAL) {
        // file systems without the flag
        struct stat st;
        if (::lstat(toname.p, &st) == 0) {
            errno = EEXIST;
        } else {
            r = ::rename(from.p, toname.p);
        }
    }
    if (r < 0) oserror();
    ::free(to);
    return r < 0 ? -1 : 0;
}

int dirlstat(const char *path, DirRecord *d) {
    return statpath(path, d, ::lstat);
}

namespace {

// What dirread and dirnames share: the directory's entries from where the
// descriptor stands, each made into a record by withstat (the file
// examined) or with its name alone.
long readentries(int fd, DirRecord *buf, long size, bool withstat, const char *caller) {
    struct linux_dirent {
        uint64_t ino;
        int64_t off; // where the entry after this one starts
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    // An entry takes 24 to 280 bytes. Asking for no more than 24 bytes for
    // each record still free never brings more entries than fit, so there is
    // no reading back, which costs a large directory dearly; that holds while
    // such a request still has room for the longest entry.
    enum { MINENTRY = 24, MAXENTRY = 280, FEWEST = (MAXENTRY + MINENTRY - 1) / MINENTRY };
    long max = size / (long)sizeof(DirRecord);
    if (max <= 0) {
        werrstr("%s: buffer too small", caller);
        return -1;
    }
    char raw[4096];
    char name[3 * 256]; // a Linux name has at most 255 bytes
    long got = 0;
    while (got < max) {
        long room = max - got;
        bool exact = room >= FEWEST;
        if (!exact && got > 0) break; // the caller comes back for the rest
        long want = exact && room * MINENTRY < (long)sizeof raw ? room * MINENTRY : sizeof raw;
        int64_t resume = exact ? 0 : ::lseek(fd, 0, SEEK_CUR);
        long n = ::syscall(SYS_getdents64, fd, raw, want);
        if (n < 0) {
            oserror();
            return got > 0 ? got * (long)sizeof(DirRecord) : -1;
        }
        if (n == 0) break;
        for (long off = 0; off < n;) {
            auto *e = (linux_dirent *)(raw + off);
            off += e->reclen;
            if (got == max) {
                // no room (a buffer of only a few records): the next call
                // starts again at this entry
                ::lseek(fd, resume, SEEK_SET);
                break;
            }
            resume = e->off;
            if (strcmp(e->name, ".") == 0 || strcmp(e->name, "..") == 0) continue;
            fromsys(name, e->name);
            if (!withstat) {
                memset(&buf[got], 0, sizeof buf[got]);
                setname(&buf[got++], name);
                continue;
            }
            struct stat st;
            if (::fstatat(fd, e->name, &st, 0) < 0 &&
                ::fstatat(fd, e->name, &st, AT_SYMLINK_NOFOLLOW) < 0)
                continue;
            fill(&buf[got++], &st, name);
        }
    }
    return got * (long)sizeof(DirRecord);
}

} // namespace

long dirread(int fd, DirRecord *buf, long size) {
    return readentries(fd, buf, size, true, "dirread");
}

long dirnames(int fd, DirRecord *buf, long size) {
    return readentries(fd, buf, size, false, "dirnames");
}

void nulldir(DirRecord *d) {
    memset(d, 0, sizeof *d);
    d->mode = ~0u;
    d->atimens = NOTIME;
    d->mtimens = NOTIME;
}

namespace {

// An owner or group field: empty for "as it is" (-1), else a decimal number.
int idfield(const char *s, uint32_t *id) {
    if (s[0] == 0) {
        *id = (uint32_t)-1;
        return 0;
    }
    uint64_t v = 0;
    for (const char *p = s; *p != 0; p++) {
        if (*p < '0' || *p > '9' || (v = v * 10 + (*p - '0')) >= (uint32_t)-1) {
            werrstr("bad owner or group %s", s);
            return -1;
        }
    }
    *id = (uint32_t)v;
    return 0;
}

struct timespec nstime(int64_t ns) {
    if (ns == NOTIME) return {0, UTIME_OMIT};
    int64_t sec = ns / 1000000000, frac = ns % 1000000000;
    if (frac < 0) {
        sec--;
        frac += 1000000000;
    }
    return {(time_t)sec, (long)frac};
}

} // namespace

int dirfwstat(int fd, const DirRecord *d) {
    uint32_t uid, gid;
    if (idfield(d->owner, &uid) < 0 || idfield(d->group, &gid) < 0) return -1;
    // Owner first: changing it clears the set-id bits the mode may then set.
    if ((uid != (uint32_t)-1 || gid != (uint32_t)-1) && ::fchown(fd, uid, gid) < 0) {
        oserror();
        return -1;
    }
    if (d->mode != ~0u && ::fchmod(fd, d->mode & 07777) < 0) {
        oserror();
        return -1;
    }
    if (d->atimens != NOTIME || d->mtimens != NOTIME) {
        struct timespec ts[2] = {nstime(d->atimens), nstime(d->mtimens)};
        if (::futimens(fd, ts) < 0) {
            oserror();
            return -1;
        }
    }
    return 0;
}

int dircreate(const char *path, int perm) {
    Sysname name(path);
    if (name.p == nullptr || ::mkdir(name.p, perm & 0777) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

} // namespace vyr
