// install: copying files into place, moving busy targets aside and clearing
// the leftovers of earlier runs.
#include "install/install.h"
#include "install/options.h"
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

enum {
    DIRPERM = 0755, // directories made, unless -m says otherwise
    NEWPERM = 0600, // a copy whose mode -m gives, until its data is in
    IDLEN = 16,     // a user or group number in decimal
};

// What -m, -o and -g ask for: a mode for files and one for directories
// (they differ in X), -1 when none was given; owner and group numbers in
// decimal, "" when none was given.
long filemode = -1, dirmode = -1;
char ownerid[IDLEN], groupid[IDLEN];

int isdir(const char *path) {
    DirRecord d;
    return vyr::dirstat(path, &d) == 0 && (d.mode & DMDIR) != 0;
}

// The last path element: the part after the last "/", or all of it.
const char *lastelem(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The number a leftover's name carries, or -1 when the name is none of ours:
// exactly the prefix and a number as moveaside writes it, with no sign and
// no leading zero. Anything else in the directory is a user's file.
long leftovernum(const char *name) {
    if (strncmp(name, TMPPREFIX, TMPPREFIXLEN) != 0) return -1;
    const char *s = name + TMPPREFIXLEN;
    if (s[0] == '0') return s[1] == 0 ? 0 : -1;
    long long n = 0;
    const char *digits = s;
    for (; *s >= '0' && *s <= '9'; s++) {
        n = n * 10 + (*s - '0');
        if (n > INT_MAX) return -1;
    }
    return s > digits && *s == 0 ? (long)n : -1;
}

// A leftover that stays must never be chosen again as an aside name.
void keepclear(long n) {
    if (tmpcount <= n) tmpcount = n < INT_MAX ? (int)n + 1 : INT_MAX;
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
    // Names only: a directory of many files costs no look at any of them.
    DirRecord recs[DIRBUF / sizeof(DirRecord)];
    long n;
    while ((n = vyr::dirnames(fd, recs, sizeof recs)) > 0) {
        for (long i = 0; i < n / (long)sizeof(DirRecord); i++) {
            const char *name = recs[i].name;
            long num = leftovernum(name);
            if (num < 0) continue;
            char path[LEFTOVERPATH];
            if (vyr::snprint(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) {
                fprint(2, "%s: can't remove %s/%s: path too long\n", argv0, dir, name);
                keepclear(num);
                continue;
            }
            if (vyr::remove(path) < 0) keepclear(num);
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

namespace {

// Sets on an open file or directory the owner and group -o and -g ask for
// (when owner is set), the mode (when not -1) and the source's times (when
// given); each failure is reported.
int setattrs(int fd, const char *path, bool owner, long mode, const DirRecord *times) {
    int rv = 0;
    DirRecord d;
    if (owner && (ownerid[0] != 0 || groupid[0] != 0)) {
        vyr::nulldir(&d);
        memcpy(d.owner, ownerid, sizeof ownerid);
        memcpy(d.group, groupid, sizeof groupid);
        if (vyr::dirfwstat(fd, &d) < 0) {
            fprint(2, "%s: can't change owner of %s: %r\n", argv0, path);
            rv = -1;
        }
    }
    if (mode >= 0) {
        vyr::nulldir(&d);
        d.mode = (uint32_t)mode;
        if (vyr::dirfwstat(fd, &d) < 0) {
            fprint(2, "%s: can't change mode of %s: %r\n", argv0, path);
            rv = -1;
        }
    }
    if (times != nullptr) {
        vyr::nulldir(&d);
        d.atimens = times->atimens;
        d.mtimens = times->mtimens;
        if (vyr::dirfwstat(fd, &d) < 0) {
            fprint(2, "%s: can't set times of %s: %r\n", argv0, path);
            rv = -1;
        }
    }
    return rv;
}

// Makes one directory, with DIRPERM whatever the umask; one that someone
// else made meanwhile will do.
int makedir(const char *path) {
    if (vyr::dircreate(path, 0700) < 0) {
        if (isdir(path)) return 0;
        fprint(2, "%s: can't create directory %s: %r\n", argv0, path);
        return -1;
    }
    if (opt.verbose) fprint(1, "%s: creating directory '%s'\n", argv0, path);
    int fd = vyr::open(path, vyr::ODIR | vyr::ONOLINK);
    int rv = fd >= 0 ? setattrs(fd, path, false, DIRPERM, nullptr) : -1;
    if (fd < 0) fprint(2, "%s: can't change mode of %s: %r\n", argv0, path);
    if (fd >= 0) vyr::close(fd);
    return rv;
}

// Makes every missing directory on the way to path, and path itself when
// whole is set. Slashes at the end belong to the last element.
int makedirs(const char *path, bool whole) {
    char *p = vyr::smprint("%s", path);
    if (p == nullptr) vyr::fatal("out of memory");
    int rv = 0;
    for (char *s = p + 1; rv == 0 && *s != 0; s++) {
        if (*s != '/' || s[-1] == '/' || s[strspn(s, "/")] == 0) continue;
        *s = 0;
        if (!isdir(p)) rv = makedir(p);
        *s = '/';
    }
    if (rv == 0 && whole && !isdir(p)) rv = makedir(p);
    vyr::free(p);
    return rv;
}

// install -d: the directory, its parents, then what the options ask of it.
int installdir(const char *path) {
    if (makedirs(path, true) < 0) return -1;
    int fd = vyr::open(path, vyr::ODIR);
    if (fd < 0) {
        fprint(2, "%s: can't open %s: %r\n", argv0, path);
        return -1;
    }
    int rv = setattrs(fd, path, true, dirmode >= 0 ? dirmode : (long)DIRPERM, nullptr);
    vyr::close(fd);
    return rv;
}

// Reads n bytes unless the file ends first; the count read, or -1.
long readfull(int fd, char *buf, long n) {
    long got = 0, r = 0;
    while (got < n && (r = vyr::read(fd, buf + got, n - got)) > 0) got += r;
    return r < 0 ? -1 : got;
}

// -C: whether the destination is a plain file that a copy would leave as it
// is: the same bytes, and the mode, owner and group asked for. A mode with
// set-id or sticky bits is always written again.
bool identical(const char *source, const char *dest, const DirRecord *src) {
    DirRecord d;
    if (vyr::dirlstat(dest, &d) < 0 || d.type != vyr::DTFILE || src->type != vyr::DTFILE ||
        d.length != src->length)
        return false;
    if (filemode >= 0 && ((filemode & 07000) != 0 || (long)(d.mode & 0777) != filemode))
        return false;
    if ((ownerid[0] != 0 && strcmp(d.owner, ownerid) != 0) ||
        (groupid[0] != 0 && strcmp(d.group, groupid) != 0))
        return false;
    int a = vyr::open(source, vyr::OREAD), b = vyr::open(dest, vyr::OREAD | vyr::ONOLINK);
    char *buf = (char *)vyr::malloc(2 * COPYBUF);
    if (buf == nullptr) vyr::fatal("out of memory");
    bool same = a >= 0 && b >= 0;
    while (same) {
        long n = readfull(a, buf, COPYBUF), m = readfull(b, buf + COPYBUF, COPYBUF);
        same = n == m && n >= 0 && memcmp(buf, buf + COPYBUF, n) == 0;
        if (n <= 0) break;
    }
    vyr::free(buf);
    if (a >= 0) vyr::close(a);
    if (b >= 0) vyr::close(b);
    return same;
}

// Whether what stands at the destination holds no data of its own and is
// replaced by the copy: a symbolic link (whatever it names stays untouched),
// a named pipe (opening it would wait for a reader), a socket.
bool replaceable(const char *dest) {
    DirRecord d;
    return vyr::dirlstat(dest, &d) == 0 &&
           (d.type == vyr::DTLINK || d.type == vyr::DTPIPE || d.type == vyr::DTSOCK);
}

// Opens the destination for writing, never through a symbolic link. A file
// that cannot be written over is moved aside.
int opendest(const char *dest, int perm) {
    int out = -1;
    if (!replaceable(dest)) out = vyr::create(dest, vyr::OWRITE | vyr::ONOLINK, perm);
    if (out >= 0) return out;
    // a link planted meanwhile is found here
    if (replaceable(dest) && vyr::remove(dest) == 0) {
        if (opt.verbose) fprint(1, "removed '%s'\n", dest);
        out = vyr::create(dest, vyr::OWRITE | vyr::ONOLINK, perm);
        if (out >= 0) return out;
    }
    moveaside(dest);
    return vyr::create(dest, vyr::OWRITE | vyr::ONOLINK, perm);
}

// -s: the strip program found on the search path, run on the copy in place.
int strip(const char *dest) {
    char *argv[] = {const_cast<char *>("strip"), const_cast<char *>("--"), const_cast<char *>(dest),
                    nullptr};
    int pid = vyr::proc(argv, 0, 1, 2, 0);
    if (pid == 0 || vyr::waitproc(pid) < 0) {
        fprint(2, "%s: can't strip %s: %r\n", argv0, dest);
        return -1;
    }
    return 0;
}

} // namespace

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

    if (opt.compare && identical(source, dest, &src)) return 0;

    int in = vyr::open(source, vyr::OREAD);
    if (in < 0) {
        fprint(2, "%s: can't open %s: %r\n", argv0, source);
        return -1;
    }
    // A copy whose mode is given is its owner's alone until it is whole.
    int out = opendest(dest, filemode >= 0 ? NEWPERM : perm);
    if (out < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        vyr::close(in);
        return -1;
    }
    int rv = 0;
    if (filemode >= 0) rv = setattrs(out, dest, false, NEWPERM, nullptr);
    if (rv == 0) rv = copydata(in, out, source, dest);
    vyr::close(in);
    if (rv == 0 && opt.verbose) fprint(1, "'%s' -> '%s'\n", source, dest);
    if (rv == 0 && opt.strip) rv = strip(dest);
    // Owner before mode, as a new owner clears set-id bits; times last, as
    // writing moves them.
    if (rv == 0) rv = setattrs(out, dest, true, filemode, opt.keeptimes ? &src : nullptr);
    vyr::close(out);
    return rv;
}

namespace {

// The numbers -m, -o and -g name; a word that names none ends the program.
void resolveoptions() {
    if (opt.mode != nullptr) {
        filemode = parsemode(opt.mode, false);
        dirmode = parsemode(opt.mode, true);
        if (filemode < 0) {
            fprint(2, "%s: invalid mode %s\n", argv0, opt.mode);
            vyr::exits("bad usage");
        }
    }
    struct {
        const char *name, *db, *what;
        char *id;
    } ids[] = {{opt.owner, "/etc/passwd", "user", ownerid},
               {opt.group, "/etc/group", "group", groupid}};
    for (const auto &i : ids) {
        if (i.name == nullptr) continue;
        long id = lookupid(i.db, i.name);
        if (id < 0) {
            fprint(2, "%s: invalid %s %s\n", argv0, i.what, i.name);
            vyr::exits("bad usage");
        }
        vyr::snprint(i.id, IDLEN, "%ld", id);
    }
}

} // namespace

int main(int argc, char **argv) {
    int n;
    char **ops = getoptions(argc, argv, &n);
    if (n < (opt.dirs || opt.targetdir != nullptr ? 1 : 2)) usage(nullptr, nullptr);
    if (opt.dirs && opt.targetdir != nullptr) usage("-d and -t cannot be used together", "");
    if (opt.notarget && opt.targetdir != nullptr) usage("-T and -t cannot be used together", "");
    if (opt.compare && opt.strip) usage("-C and -s cannot be used together", "");
    if (opt.compare && opt.keeptimes) usage("-C and -p cannot be used together", "");
    if (opt.notarget && !opt.dirs && n > 2) usage("extra operand ", ops[2]);
    // Arguments may be written with either separator; from here on only "/"
    // is one, also in the program name that messages show.
    for (int i = 0; i < argc; i++)
        for (char *p = argv[i]; *p != 0; p++)
            if (*p == '\\') *p = '/';
    resolveoptions();

    if (opt.dirs) {
        int failed = 0;
        for (int i = 0; i < n; i++)
            if (installdir(ops[i]) < 0) failed = 1;
        vyr::exits(failed ? "mkdir" : nullptr);
    }
    const char *target = opt.targetdir != nullptr ? opt.targetdir : ops[n - 1];
    int nsrc = opt.targetdir != nullptr ? n : n - 1;
    if (opt.parents) {
        int made = 0;
        if (opt.targetdir != nullptr)
            made = makedirs(target, true);
        else if (nsrc == 1 && !isdir(target))
            made = makedirs(target, false);
        if (made < 0) vyr::exits("mkdir");
    }
    int targetisdir = !opt.notarget && isdir(target);
    if ((nsrc > 1 || opt.targetdir != nullptr) && !targetisdir) {
        fprint(2, "%s: ", argv0);
        fprint(2, "%s not a directory\n", target);
        vyr::exits("bad usage");
    }
    purgetemps(target, targetisdir);
    // Every source is tried; one that could not be copied still makes the
    // whole run a failure.
    int failed = 0;
    for (int i = 0; i < nsrc; i++)
        if (copyfile(ops[i], target, targetisdir) < 0) failed = 1;
    vyr::exits(failed ? "copy" : nullptr);
}

} // namespace install
