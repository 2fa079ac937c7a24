// install: copying files into place whole (a new file renamed over the old
// one), moving aside what a file cannot replace and clearing the leftovers
// of earlier runs.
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

const char NEWPREFIX[] = ".install."; // the new file's name: this, the process, a number

enum {
    DIRPERM = 0755, // directories made, unless -m says otherwise
    NEWPERM = 0600, // a new file until its data, mode and owner are in
    NEWTRIES = 100, // names tried for the new file, in case old ones are left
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
            char *path = vyr::smprint("%s/%s", dir, name);
            if (path == nullptr) vyr::fatal("out of memory");
            if (vyr::remove(path) < 0) keepclear(num);
            vyr::free(path);
        }
    }
    vyr::close(fd);
    vyr::free(dir);
}

void moveaside(const char *path) {
    DirRecord d;
    if (vyr::dirstat(path, &d) < 0) return;
    // the whole last element: the record holds only its first 63 bytes
    const char *oldname = lastelem(path);
    if (oldname[0] == 0) oldname = d.name;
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
// a named pipe, a socket.
bool replaceable(const DirRecord *d) {
    return d->type == vyr::DTLINK || d->type == vyr::DTPIPE || d->type == vyr::DTSOCK;
}

// The new file that is not in place yet, so that an ending signal or an exit
// removes it. Changed only with the ending signals held.
char *volatile pending;
int newcount;

void droppending() {
    if (char *p = pending) vyr::termremove(p);
}

// The error string as it is, kept across calls that would change it.
struct Savederr {
    char s[vyr::ERRMAX] = "";
    Savederr() {
        vyr::errstr(s);
        vyr::werrstr("%s", s);
    }
    void restore() const { vyr::werrstr("%s", s); }
};

// Creates the new file for dest in dest's own directory, exclusively (never
// through a link) and for its owner alone; returns the descriptor and its
// name in *name, or -1.
int newfile(const char *dest, char **name) {
    const char *slash = strrchr(dest, '/');
    int dirlen = slash != nullptr ? (int)(slash - dest + 1) : 0;
    for (int i = 0; i < NEWTRIES; i++) {
        char *tmp = vyr::smprint("%.*s%s%d.%d", dirlen, dest, NEWPREFIX, vyr::getpid(), newcount++);
        if (tmp == nullptr) vyr::fatal("out of memory");
        vyr::termhold();
        int fd = vyr::create(tmp, vyr::OWRITE | vyr::OEXCL, NEWPERM);
        if (fd >= 0) pending = tmp;
        vyr::termrelease();
        if (fd >= 0) {
            *name = tmp;
            return fd;
        }
        // a name left by an earlier copy that was killed: the next number
        Savederr e;
        DirRecord d;
        bool taken = vyr::dirlstat(tmp, &d) == 0;
        vyr::free(tmp);
        e.restore();
        if (!taken) return -1;
    }
    return -1;
}

// Removes the new file after a failure.
void dropnew(char *tmp) {
    Savederr e;
    vyr::termhold();
    int r = vyr::remove(tmp);
    pending = nullptr;
    vyr::termrelease();
    if (r < 0) fprint(2, "%s: can't remove %s: %r\n", argv0, tmp);
    vyr::free(tmp);
    e.restore();
}

// Renames the new file over dest, in one step. Only a directory cannot be
// replaced so: it is moved aside first.
int putinplace(const char *tmp, const char *dest) {
    for (int tries = 0;; tries++) {
        vyr::termhold();
        int r = vyr::rename(tmp, dest);
        if (r == 0) pending = nullptr;
        vyr::termrelease();
        if (r == 0) return 0;
        Savederr e;
        DirRecord d;
        bool dir = vyr::dirlstat(dest, &d) == 0 && d.type == vyr::DTDIR;
        e.restore();
        if (!dir || tries > 0) return -1;
        moveaside(dest);
    }
}

// -s: the strip program found on the search path, run on the new file;
// messages name the destination.
int strip(const char *file, const char *dest) {
    char *argv[] = {const_cast<char *>("strip"), const_cast<char *>("--"), const_cast<char *>(file),
                    nullptr};
    int pid = vyr::proc(argv, 0, 1, 2, 0);
    if (pid == 0 || vyr::waitproc(pid) < 0) {
        fprint(2, "%s: can't strip %s: %r\n", argv0, dest);
        return -1;
    }
    return 0;
}

// Fills the new file out, named tmp, from in, and gives it its mode, owner
// and times; the descriptor is closed and the close checked. Returns 0, 1
// when only strip failed (the copy is whole, unstripped), or -1.
int fill(int in, int out, const char *tmp, const char *source, const char *dest, long mode,
         const DirRecord *src) {
    int rv = copydata(in, out, source, dest);
    int stripped = 0;
    if (rv == 0 && opt.strip) {
        // strip may write a file of its own over the name: the attributes go
        // to what stands there afterwards
        if (vyr::close(out) < 0) {
            fprint(2, "%s: error writing %s: %r\n", argv0, dest);
            return -1;
        }
        stripped = strip(tmp, dest) < 0 ? 1 : 0;
        out = vyr::open(tmp, vyr::OREAD | vyr::ONOLINK);
        if (out < 0) {
            fprint(2, "%s: can't open %s: %r\n", argv0, tmp);
            return -1;
        }
    }
    // Owner before mode, as a new owner clears set-id bits; times last, as
    // writing moves them.
    if (rv == 0) rv = setattrs(out, dest, true, mode, opt.keeptimes ? src : nullptr);
    // A file system may tell of a failed write only now.
    if (vyr::close(out) < 0 && rv == 0) {
        fprint(2, "%s: error writing %s: %r\n", argv0, dest);
        rv = -1;
    }
    return rv < 0 ? -1 : stripped;
}

// A device at the destination is written to, not replaced: the data goes
// where the device takes it, and the device stays.
int todevice(int in, const char *source, const char *dest, const DirRecord *src) {
    int out = vyr::open(dest, vyr::OWRITE | vyr::ONOLINK);
    if (out < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        return -1;
    }
    int rv = copydata(in, out, source, dest);
    if (rv == 0) rv = setattrs(out, dest, true, filemode, opt.keeptimes ? src : nullptr);
    if (vyr::close(out) < 0 && rv == 0) {
        fprint(2, "%s: error writing %s: %r\n", argv0, dest);
        rv = -1;
    }
    if (rv == 0 && opt.verbose) fprint(1, "'%s' -> '%s'\n", source, dest);
    return rv;
}

// Copies source to dest whole, or leaves dest as it was.
int copyto(const char *source, const char *dest) {
    DirRecord src;
    if (vyr::dirstat(source, &src) < 0) {
        fprint(2, "%s: can't stat %s: %r\n", argv0, source);
        return -1;
    }
    if (src.mode & DMDIR) {
        fprint(2, "%s: %s is a directory\n", argv0, source);
        return -1;
    }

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
    DirRecord old;
    bool there = vyr::dirlstat(dest, &old) == 0;
    if (there && (old.type == vyr::DTCHAR || old.type == vyr::DTBLOCK)) {
        int rv = todevice(in, source, dest, &src);
        vyr::close(in);
        return rv;
    }
    // Without -m, a file replaced keeps its permissions and a new one gets
    // its source's.
    long mode = filemode;
    if (mode < 0) mode = there && old.type == vyr::DTFILE ? old.mode & 0777 : src.mode & 0777;
    char *tmp;
    int out = newfile(dest, &tmp);
    if (out < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        vyr::close(in);
        return -1;
    }
    int rv = fill(in, out, tmp, source, dest, mode, &src);
    vyr::close(in);
    if (rv >= 0 && putinplace(tmp, dest) < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        rv = -1;
    }
    if (rv < 0) {
        dropnew(tmp);
        return -1;
    }
    vyr::free(tmp);
    if (opt.verbose) {
        if (there && replaceable(&old)) fprint(1, "removed '%s'\n", dest);
        fprint(1, "'%s' -> '%s'\n", source, dest);
    }
    return rv == 0 ? 0 : -1;
}

} // namespace

int copyfile(const char *source, const char *target, int targetisdir) {
    const char *dest = target;
    char *joined = nullptr;
    if (targetisdir) {
        joined = vyr::smprint("%s/%s", target, lastelem(source));
        if (joined == nullptr) vyr::fatal("out of memory");
        dest = joined;
    }
    int rv = copyto(source, dest);
    vyr::free(joined);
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
    // a new file not yet in place goes on a signal and on any exit
    vyr::atterm(droppending);
    vyr::atexit(droppending);
    // Every source is tried; one that could not be copied still makes the
    // whole run a failure.
    int failed = 0;
    for (int i = 0; i < nsrc; i++)
        if (copyfile(ops[i], target, targetisdir) < 0) failed = 1;
    vyr::exits(failed ? "copy" : nullptr);
}

} // namespace install
