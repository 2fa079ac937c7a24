// Replacing a file whole (vyr/replace.h). The new file is made with
// O_TMPFILE where the file system has it: no one can open, block or plant
// anything in its way while it fills, and a kill that cannot be caught
// leaves nothing. It is linked in under a random name just before the
// rename, since a link can never take the place of a name that exists.
// Where the file system makes no unnamed file, the name with a random part
// is taken from the start, afresh while one is taken.
#include "internal.h"
#include "vyr/replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vyr {

namespace {

enum {
    RANDLEN = 12,    // random characters in a name: 62^12 names, none to guess
    NAMETRIES = 100, // names tried while they are taken
};

const char NAMECHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The new files not yet in place, newest first. Changed under listlock
// with the ending signals held, each pointer in one store, so that a
// signal on any thread walks a whole list.
std::mutex listlock;
Replace *volatile pending;

void enlist(Replace *r) {
    r->next = pending;
    pending = r;
}

void delist(Replace *r) {
    for (Replace *volatile *p = &pending; *p != nullptr; p = &(*p)->next) {
        if (*p == r) {
            *p = r->next;
            return;
        }
    }
}

// The error string from e, and errno kept at e for the caller.
int fail(int e) {
    errno = e;
    oserror();
    return -1;
}

// The bytes of path before its last element: its directory with the "/".
size_t dirlen(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash - path + 1 : 0;
}

// A fresh name beside path: its directory, prefix and RANDLEN random
// characters; null (errno set) when there is no memory or no randomness.
char *newname(const char *path, const char *prefix) {
    size_t dl = dirlen(path), pl = strlen(prefix);
    unsigned char rnd[RANDLEN];
    ssize_t got;
    do got = ::getrandom(rnd, sizeof rnd, 0);
    while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof rnd) {
        if (got >= 0) errno = EAGAIN;
        return nullptr;
    }
    char *name = (char *)::malloc(dl + pl + RANDLEN + 1);
    if (name == nullptr) return nullptr;
    memcpy(name, path, dl);
    memcpy(name + dl, prefix, pl);
    for (int i = 0; i < RANDLEN; i++)
        name[dl + pl + i] = NAMECHARS[rnd[i] % (sizeof NAMECHARS - 1)];
    name[dl + pl + RANDLEN] = 0;
    return name;
}

// The file of fd, which has no name, linked in as name: directly where the
// caller may (root), else through the descriptor's entry in /proc.
int linkfd(int fd, const char *name) {
    if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Gives the new file of r a name of its own: made exclusively with perm
// when it has no descriptor yet, else linked from its descriptor. The name
// is recorded with the signals held, so that a signal finds every name made.
int takename(Replace *r, int perm) {
    bool linking = r->fd >= 0;
    for (int i = 0; i < NAMETRIES; i++) {
        char *name = newname(r->path, r->prefix);
        if (name == nullptr) return fail(errno);
        Sysname sys(name);
        int e = sys.p == nullptr ? errno : 0, fd = -1;
        if (sys.p != nullptr) {
            std::lock_guard<std::mutex> g(listlock);
            termhold();
            if (!linking) {
                do fd = ::open(sys.p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
                while (fd < 0 && errno == EINTR);
            } else
                fd = linkfd(r->fd, sys.p) == 0 ? r->fd : -1;
            e = errno;
            if (fd >= 0) {
                r->fd = fd;
                r->tmp = name;
                if (!linking) enlist(r);
            }
            termrelease();
        }
        if (fd >= 0) return 0;
        ::free(name);
        if (e != EEXIST) return fail(e);
    }
    return fail(EEXIST);
}

// Whether an O_TMPFILE open failed for want of unnamed files where the
// file system or the kernel makes none, so that a named file is the way.
bool nounnamed(int e) {
    return e == EOPNOTSUPP || e == EISDIR || e == EINVAL;
}

// The cached data of the file at path go; a file that cannot be opened
// for reading keeps them. Opened neither through a link nor waiting on
// whatever may have taken the name meanwhile.
void dropcache(const char *path) {
    Sysname sys(path);
    if (sys.p == nullptr) return;
    int fd = ::open(sys.p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The new file made, unnamed or named.
int startnew(Replace *r, const char *path, const char *prefix, int perm, int flags) {
    r->fd = -1;
    r->path = path;
    r->prefix = prefix;
    r->tmp = nullptr;
    r->next = nullptr;
    perm &= 0777;
    if (!(flags & RNAMED)) {
        size_t dl = dirlen(path);
        char *dir = dl > 0 ? (char *)::malloc(dl + 1) : nullptr;
        if (dl > 0 && dir == nullptr) return fail(errno);
        if (dir != nullptr) {
            memcpy(dir, path, dl);
            dir[dl] = 0;
        }
        Sysname sys(dir != nullptr ? dir : ".");
        int fd = -1;
        if (sys.p != nullptr) {
            do fd = ::open(sys.p, O_TMPFILE | O_WRONLY | O_CLOEXEC, perm);
            while (fd < 0 && errno == EINTR);
        }
        int e = errno;
        ::free(dir);
        if (fd >= 0) {
            std::lock_guard<std::mutex> g(listlock);
            r->fd = fd;
            termhold();
            enlist(r);
            termrelease();
            return 0;
        }
        if (!nounnamed(e)) return fail(e);
    }
    return takename(r, perm);
}

} // namespace

int replacestart(Replace *r, const char *path, const char *prefix, int perm, int flags) {
    static std::once_flag once;
    std::call_once(once, [] { vyr::atexit(replaceterm); });
    int rv = startnew(r, path, prefix, perm, flags);
    if (rv == 0 && (flags & ROLD)) dropcache(path);
    return rv;
}

int replacedone(Replace *r, int (*clear)(const char *path)) {
    if (r->tmp == nullptr && takename(r, 0) < 0) return RPLACE;
    int fd = r->fd;
    r->fd = -1;
    if (::close(fd) < 0 && errno != EINTR) {
        fail(errno);
        return RWRITE;
    }
    Sysname from(r->tmp), to(r->path);
    if (from.p == nullptr || to.p == nullptr) {
        fail(errno);
        return RPLACE;
    }
    for (int again = 0;; again++) {
        int rv, e;
        {
            std::lock_guard<std::mutex> g(listlock);
            termhold();
            rv = ::rename(from.p, to.p);
            e = errno;
            if (rv == 0) delist(r);
            termrelease();
        }
        if (rv == 0) {
            ::free(r->tmp);
            r->tmp = nullptr;
            return 0;
        }
        fail(e);
        if (again > 0 || clear == nullptr) return RPLACE;
        char err[ERRMAX];
        memcpy(err, errbuf(), ERRMAX);
        if (clear(r->path) < 0) {
            memcpy(errbuf(), err, ERRMAX);
            errno = e;
            return RPLACE;
        }
    }
}

int replacedrop(Replace *r) {
    if (r->fd >= 0) ::close(r->fd);
    r->fd = -1;
    int rv = 0, e = 0;
    {
        Sysname sys(r->tmp != nullptr ? r->tmp : "");
        std::lock_guard<std::mutex> g(listlock);
        termhold();
        if (r->tmp != nullptr) {
            rv = sys.p != nullptr ? ::unlink(sys.p) : -1;
            e = errno;
        }
        delist(r);
        termrelease();
    }
    return rv < 0 ? fail(e) : 0;
}

void replaceterm() {
    for (Replace *r = pending; r != nullptr; r = r->next)
        if (const char *t = r->tmp) termremove(t);
}

} // namespace vyr
