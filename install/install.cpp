// install: copying files into place, moving busy targets aside and clearing
// the leftovers of earlier runs.
#include "install/install.h"
#include "startup/startup.h"
#include "vyr/vyr.h"

#include <climits>

namespace install {

using vyr::DirRecord;
using vyr::DMDIR;
using vyr::fprint;

int tmpcount;

namespace {

const char TMPPREFIX[] = "install_tmp";
enum { TMPPREFIXLEN = sizeof TMPPREFIX - 1 };

int isdir(const char *path) {
    DirRecord d;
    return vyr::dirstat(path, &d) == 0 && (d.mode & DMDIR) != 0;
}

// The last path element: the part after the last "/", or all of it.
const char *lastelem(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The number a leftover's name carries after the prefix: blanks and tabs
// skipped, an optional sign, then digits; no digits give 0. Saturates rather
// than wrapping, so that a huge number still keeps new names clear of it.
int leftovernum(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long long n = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        n = n * 10 + (*s - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    return (int)(neg ? -n : n);
}

// A leftover that stays must never be chosen again as an aside name.
void keepclear(const char *name) {
    int n = leftovernum(name + TMPPREFIXLEN);
    if (tmpcount <= n) tmpcount = n < INT_MAX ? n + 1 : INT_MAX;
}

// The directory a target lives in, allocated: the target itself when it is a
// directory, else everything before its last "/", a drive such as "C:", or ".".
char *targetdir(const char *target, int targetisdir) {
    if (targetisdir) return vyr::smprint("%s", target);
    if (const char *slash = strrchr(target, '/'))
        return vyr::smprint("%.*s", (int)(slash - target), target);
    if (target[0] != 0 && target[1] == ':') return vyr::smprint("%.2s", target);
    return vyr::smprint(".");
}

} // namespace

void purgetemps(const char *target, int targetisdir) {
    char *dir = targetdir(target, targetisdir);
    if (dir == nullptr) return;
    int fd = -1;
    if (isdir(dir)) fd = vyr::open(dir, vyr::ODIR);
    if (fd < 0) {
        vyr::free(dir);
        return;
    }
    DirRecord recs[DIRBUF / sizeof(DirRecord)];
    long n;
    while ((n = vyr::dirread(fd, recs, sizeof recs)) > 0) {
        for (long i = 0; i < n / (long)sizeof(DirRecord); i++) {
            const char *name = recs[i].name;
            if (strncmp(name, TMPPREFIX, TMPPREFIXLEN) != 0) continue;
            char path[LEFTOVERPATH];
            if (vyr::snprint(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) {
                fprint(2, "%s: can't remove %s/%s: path too long\n", argv0, dir, name);
                keepclear(name);
                continue;
            }
            if (vyr::remove(path) < 0) keepclear(name);
        }
    }
    vyr::close(fd);
    vyr::free(dir);
}

void moveaside(const char *path) {
    DirRecord d;
    if (vyr::dirstat(path, &d) < 0) return;
    char oldname[sizeof d.name];
    memcpy(oldname, d.name, sizeof oldname);
    for (int i = 0; i < MOVETRIES; i++) {
        int n = tmpcount;
        if (tmpcount < INT_MAX) tmpcount++;
        vyr::snprint(d.name, sizeof d.name, "%s%d", TMPPREFIX, n);
        if (vyr::dirwstat(path, &d) == 0) {
            fprint(2, "%s: warning: could not overwrite %s, original moved to %s\n", argv0, oldname,
                   d.name);
            return;
        }
        fprint(2, "move failed %s %s: %r\n", oldname, d.name);
    }
}

int copydata(int in, int out, const char *source, const char *dest) {
    char *buf = (char *)vyr::malloc(COPYBUF);
    if (buf == nullptr) vyr::fatal("out of memory");
    char noerr[vyr::ERRMAX] = "";
    vyr::errstr(noerr);
    int rv = 0;
    long n;
    while ((n = vyr::read(in, buf, COPYBUF)) > 0) {
        if (vyr::write(out, buf, n) != n) {
            fprint(2, "%s: error writing %s: %r\n", argv0, dest);
            rv = -1;
            break;
        }
    }
    if (n < 0) {
        fprint(2, "%s: error reading %s: %r\n", argv0, source);
        rv = -1;
    }
    vyr::free(buf);
    return rv;
}

int copyfile(const char *source, const char *target, int targetisdir) {
    char joined[DESTPATH];
    const char *dest = target;
    if (targetisdir) {
        const char *elem = lastelem(source);
        if (vyr::snprint(joined, sizeof joined, "%s/%s", target, elem) >= (int)sizeof joined) {
            fprint(2, "%s: can't make destination %s/%s: path too long\n", argv0, target, elem);
            return -1;
        }
        dest = joined;
    }

    DirRecord src;
    if (vyr::dirstat(source, &src) < 0) {
        fprint(2, "%s: can't stat %s: %r\n", argv0, source);
        return -1;
    }
    if (src.mode & DMDIR) {
        fprint(2, "%s: %s is a directory\n", argv0, source);
        return -1;
    }
    int perm = src.mode & 0777;

    DirRecord dst;
    if (vyr::dirstat(dest, &dst) == 0 && dst.fileid == src.fileid &&
        dst.fileversion == src.fileversion && dst.devno == src.devno &&
        dst.devtype == src.devtype) {
        fprint(2, "%s: %s and %s are the same file\n", argv0, source, dest);
        return -1;
    }

    int in = vyr::open(source, vyr::OREAD);
    if (in < 0) {
        fprint(2, "%s: can't open %s: %r\n", argv0, source);
        return -1;
    }
    int out = vyr::create(dest, vyr::OWRITE, perm);
    if (out < 0) {
        moveaside(dest);
        out = vyr::create(dest, vyr::OWRITE, perm);
    }
    if (out < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        vyr::close(in);
        return -1;
    }
    int rv = copydata(in, out, source, dest);
    vyr::close(in);
    vyr::close(out);
    return rv;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprint(2, "usage:\t%s fromfile tofile\n", argv0);
        fprint(2, "\t%s fromfile ... todir\n", argv0);
        vyr::exits("usage");
    }
    // Arguments may be written with either separator; from here on only "/"
    // is one, also in the program name that messages show.
    for (int i = 0; i < argc; i++)
        for (char *p = argv[i]; *p != 0; p++)
            if (*p == '\\') *p = '/';

    const char *target = argv[argc - 1];
    int targetisdir = isdir(target);
    if (argc > 3 && !targetisdir) {
        fprint(2, "%s: ", argv0);
        fprint(2, "%s not a directory\n", target);
        vyr::exits("bad usage");
    }
    purgetemps(target, targetisdir);
    // Every source is tried; one that could not be copied still makes the
    // whole run a failure.
    int failed = 0;
    for (int i = 1; i < argc - 1; i++)
        if (copyfile(argv[i], target, targetisdir) < 0) failed = 1;
    vyr::exits(failed ? "copy" : nullptr);
}

} // namespace install
