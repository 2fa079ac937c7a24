// install: copying files into place whole (a new file renamed over the old
// one), moving aside what a file cannot replace and clearing the leftovers
// of earlier runs.
#include "install/install.h"
#include "install/options.h"
#include "startup/startup.h"
#include "vyr/copy.h"
#include "vyr/replace.h"
#include "vyr/vyr.h"

#include <cerrno>
#include <climits>

namespace install {

using vyr::DirRecord;
using vyr::DMDIR;
using vyr::fprint;

int tmpcount;

namespace {

const char TMPPREFIX[] = "install_tmp";
enum { TMPPREFIXLEN = sizeof TMPPREFIX - 1 };

const char NEWPREFIX[] = ".install."; // the new file's name, when it has one, and a random part

enum {
    DIRPERM = 0755, // directories made, unless -m says otherwise
    NEWPERM = 0600, // a new file until its data, mode and owner are in
    IDLEN = 16,     // a user or group number in decimal
    PAGE = 4096,    // the copy buffer starts on a page
};

// What -m, -o and -g ask for: a mode for files and one for directories
// (they differ in X), -1 when none was given; owner and group numbers in
// decimal, "" when none was given.
long filemode = -1, dirmode = -1;
char ownerid[IDLEN], groupid[IDLEN];

// A look at a file (follow: through a link at the end), made again when
// a signal interrupted it; 0, or -1 with errno saying why.
int look(const char *path, DirRecord *d, bool follow) {
    int r;
    do r = follow ? vyr::dirstat(path, d) : vyr::dirlstat(path, d);
    while (r < 0 && errno == EINTR);
    return r;
}

// Whether the look that failed last has an answer all the same: nothing is
// there (nor can be, under a name too long or through a loop of links).
// Any other failure tells nothing, and nothing may be decided on it.
bool nothingthere() {
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP;
}

void cantstat(const char *path) {
    fprint(2, "%s: can't stat %s: %r\n", argv0, path);
}

// 1 when path is a directory, 0 when it is anything else or nothing, -1
// when the look failed (the error string says why).
int isdir(const char *path) {
    DirRecord d;
    if (look(path, &d, true) == 0) return (d.mode & DMDIR) != 0;
    return nothingthere() ? 0 : -1;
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

// The error string as it is, kept across calls that would change it.
struct Savederr {
    char s[vyr::ERRMAX] = "";
    Savederr() {
        vyr::errstr(s);
        vyr::werrstr("%s", s);
    }
    void restore() const { vyr::werrstr("%s", s); }
};

// The directory a target lives in, allocated: the target itself when it is a
// directory, else everything before its last "/", a drive such as "C:", or ".".
char *targetdir(const char *target, int targetisdir) {
    if (targetisdir) return vyr::smprint("%s", target);
    if (const char *slash = strrchr(target, '/'))
        return vyr::smprint("%.*s", (int)(slash - target), target);
    if (target[0] != 0 && target[1] == ':') return vyr::smprint("%.2s", target);
    return vyr::smprint(".");
}

// Whether the directory open as fd is sticky (as /tmp is), where every
// user's files stand side by side and each user's are their own: 1 or 0,
// -1 when it cannot be told.
int issticky(int fd) {
    DirRecord d;
    int r;
    do r = vyr::dirfstat(fd, &d);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (d.mode & vyr::DMSTICKY) != 0;
}

// Whether the caller may take path for a leftover of its own: anywhere but
// in a sticky directory, and there only when it is the caller's.
bool ours(const char *path, int sticky) {
    DirRecord d;
    return sticky == 0 ||
           (sticky == 1 && look(path, &d, false) == 0 && strcmp(d.owner, vyr::getuser()) == 0);
}

} // namespace

void purgetemps(const char *target, int targetisdir) {
    char *dir = targetdir(target, targetisdir);
    if (dir == nullptr) return;
    int fd = vyr::open(dir, vyr::ODIR);
    if (fd < 0) {
        vyr::free(dir);
        return;
    }
    // Names only: a directory of many files costs no look at any of them,
    // and the directory itself is looked at once a leftover is found.
    int sticky = -2;
    DirRecord recs[DIRBUF / sizeof(DirRecord)];
    long n;
    while ((n = vyr::dirnames(fd, recs, sizeof recs)) > 0) {
        for (long i = 0; i < n / (long)sizeof(DirRecord); i++) {
            const char *name = recs[i].name;
            long num = leftovernum(name);
            if (num < 0) continue;
            if (sticky == -2) sticky = issticky(fd);
            char *path = vyr::smprint("%s/%s", dir, name);
            if (path == nullptr) vyr::fatal("out of memory");
            if (!ours(path, sticky) || vyr::remove(path) < 0) keepclear(num);
            vyr::free(path);
        }
    }
    vyr::close(fd);
    vyr::free(dir);
}

int moveaside(const char *path) {
    DirRecord d;
    if (look(path, &d, false) < 0) return -1;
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
            return 0;
        }
        fprint(2, "move failed %s %s: %r\n", oldname, d.name);
    }
    return -1;
}

int copydata(int in, int out, const char *source, const char *dest, bool fresh) {
    // On a page boundary: the kernel moves whole pages in and out of it
    // faster (by some 6% of a copy from another file system).
    char *mem = (char *)vyr::malloc((size_t)COPYBUF + PAGE);
    if (mem == nullptr) vyr::fatal("out of memory");
    char *buf = mem + (PAGE - (uintptr_t)mem % PAGE) % PAGE;
    char noerr[vyr::ERRMAX] = "";
    vyr::errstr(noerr);
    int rv = 0;
    // A new file gets what the kernel can copy, holes kept; the loop takes
    // the rest, and all of what has no length.
    int64_t k = fresh ? vyr::copysparse(in, out, buf, COPYBUF) : 0;
    if (k == vyr::CREAD || k == vyr::CWRITE || k == vyr::CCOPY) {
        if (k == vyr::CREAD)
            fprint(2, "%s: error reading %s: %r\n", argv0, source);
        else if (k == vyr::CWRITE)
            fprint(2, "%s: error writing %s: %r\n", argv0, dest);
        else
            fprint(2, "%s: error copying %s to %s: %r\n", argv0, source, dest);
        vyr::free(mem);
        return -1;
    }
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
    vyr::free(mem);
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
        Savederr e;
        if (isdir(path) == 1) return 0;
        e.restore();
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

// Makes the directory path unless it is one already.
int makemissing(const char *path) {
    int d = isdir(path);
    if (d < 0) cantstat(path);
    return d < 0 ? -1 : d == 1 ? 0 : makedir(path);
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
        rv = makemissing(p);
        *s = '/';
    }
    if (rv == 0 && whole) rv = makemissing(p);
    vyr::free(p);
    return rv;
}

// -D with one source: the directories on the way to target, unless it is
// one itself.
int makeparents(const char *target) {
    int d = isdir(target);
    if (d < 0) cantstat(target);
    return d < 0 ? -1 : d == 1 ? 0 : makedirs(target, false);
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

// -C: whether the destination, as a look at it found it (null: nothing is
// there), is a plain file that a copy would leave as it is: the same bytes,
// and the mode, owner and group asked for. A mode with set-id or sticky
// bits is always written again.
bool identical(const char *source, const char *dest, const DirRecord *src, const DirRecord *d) {
    if (d == nullptr || d->type != vyr::DTFILE || src->type != vyr::DTFILE ||
        d->length != src->length)
        return false;
    if (filemode >= 0 && ((filemode & 07000) != 0 || (long)(d->mode & 0777) != filemode))
        return false;
    if ((ownerid[0] != 0 && strcmp(d->owner, ownerid) != 0) ||
        (groupid[0] != 0 && strcmp(d->group, groupid) != 0))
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

// Removes a new file that is not to be put in place.
void dropnew(vyr::Replace *nf) {
    Savederr e;
    if (vyr::replacedrop(nf) < 0) fprint(2, "%s: can't remove %s: %r\n", argv0, nf->tmp);
    vyr::free(nf->tmp);
    e.restore();
}

// What the rename of a new file over dest may find in its way: only a
// directory cannot be replaced so, and is moved aside. 0 when it was.
int clearway(const char *dest) {
    DirRecord d;
    if (look(dest, &d, false) < 0 || d.type != vyr::DTDIR) return -1;
    return moveaside(dest);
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

// Fills the new file from in and gives it its mode, owner and times.
// Returns 0, 1 when only strip failed (the copy is whole, unstripped), or -1.
int fill(int in, vyr::Replace *nf, const char *source, const char *dest, long mode,
         const DirRecord *src) {
    int rv = copydata(in, nf->fd, source, dest, true);
    int stripped = 0;
    if (rv == 0 && opt.strip) {
        // strip may write a file of its own over the name: the attributes go
        // to what stands there afterwards
        int fd = nf->fd;
        nf->fd = -1;
        if (vyr::close(fd) < 0 && errno != EINTR) {
            fprint(2, "%s: error writing %s: %r\n", argv0, dest);
            return -1;
        }
        stripped = strip(nf->tmp, dest) < 0 ? 1 : 0;
        nf->fd = vyr::open(nf->tmp, vyr::OREAD | vyr::ONOLINK);
        if (nf->fd < 0) {
            fprint(2, "%s: can't open %s: %r\n", argv0, nf->tmp);
            return -1;
        }
    }
    // Owner before mode, as a new owner clears set-id bits; times last, as
    // writing moves them.
    if (rv == 0) rv = setattrs(nf->fd, dest, true, mode, opt.keeptimes ? src : nullptr);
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
    int rv = copydata(in, out, source, dest, false);
    if (rv == 0) rv = setattrs(out, dest, true, filemode, opt.keeptimes ? src : nullptr);
    if (vyr::close(out) < 0 && rv == 0) {
        fprint(2, "%s: error writing %s: %r\n", argv0, dest);
        rv = -1;
    }
    if (rv == 0 && opt.verbose) fprint(1, "'%s' -> '%s'\n", source, dest);
    return rv;
}

bool samefile(const DirRecord *a, const DirRecord *b) {
    return a->fileid == b->fileid && a->fileversion == b->fileversion && a->devno == b->devno &&
           a->devtype == b->devtype;
}

// Copies source to dest whole, or leaves dest as it was. Every look decides
// something, so a look that fails ends the copy before anything is done.
int copyto(const char *source, const char *dest) {
    DirRecord src;
    if (look(source, &src, true) < 0) {
        cantstat(source);
        return -1;
    }
    if (src.mode & DMDIR) {
        fprint(2, "%s: %s is a directory\n", argv0, source);
        return -1;
    }

    // What stands at the destination, and what it names when it is a link.
    DirRecord old, named;
    bool there = look(dest, &old, false) == 0, names = there;
    if (!there && !nothingthere()) {
        cantstat(dest);
        return -1;
    }
    named = old;
    if (there && old.type == vyr::DTLINK) {
        names = look(dest, &named, true) == 0;
        if (!names && !nothingthere()) {
            cantstat(dest);
            return -1;
        }
    }
    if (names && samefile(&named, &src)) {
        fprint(2, "%s: %s and %s are the same file\n", argv0, source, dest);
        return -1;
    }

    if (opt.compare && identical(source, dest, &src, there ? &old : nullptr)) return 0;

    int in = vyr::open(source, vyr::OREAD);
    if (in < 0) {
        fprint(2, "%s: can't open %s: %r\n", argv0, source);
        return -1;
    }
    if (there && (old.type == vyr::DTCHAR || old.type == vyr::DTBLOCK)) {
        int rv = todevice(in, source, dest, &src);
        vyr::close(in);
        return rv;
    }
    // Without -m, a file replaced keeps its permissions and a new one gets
    // its source's.
    long mode = filemode;
    if (mode < 0) mode = there && old.type == vyr::DTFILE ? old.mode & 0777 : src.mode & 0777;
    vyr::Replace nf;
    int how = (opt.strip ? vyr::RNAMED : 0) | (there && old.type == vyr::DTFILE ? vyr::ROLD : 0);
    if (vyr::replacestart(&nf, dest, NEWPREFIX, NEWPERM, how) < 0) {
        fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        vyr::close(in);
        return -1;
    }
    int rv = fill(in, &nf, source, dest, mode, &src);
    vyr::close(in);
    if (rv >= 0) {
        int done = vyr::replacedone(&nf, clearway);
        // A file system may tell of a failed write only at the close.
        if (done == vyr::RWRITE) fprint(2, "%s: error writing %s: %r\n", argv0, dest);
        if (done == vyr::RPLACE) fprint(2, "%s: can't create %s: %r\n", argv0, dest);
        if (done < 0) rv = -1;
    }
    if (rv < 0) {
        dropnew(&nf);
        return -1;
    }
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
        else if (nsrc == 1)
            made = makeparents(target);
        if (made < 0) vyr::exits("mkdir");
    }
    int targetisdir = opt.notarget ? 0 : isdir(target);
    if (targetisdir < 0) {
        cantstat(target);
        vyr::exits("stat");
    }
    if ((nsrc > 1 || opt.targetdir != nullptr) && !targetisdir) {
        fprint(2, "%s: ", argv0);
        fprint(2, "%s not a directory\n", target);
        vyr::exits("bad usage");
    }
    purgetemps(target, targetisdir);
    // a new file not yet in place goes on a signal, as on any exit
    vyr::atterm(vyr::replaceterm);
    // Every source is tried; one that could not be copied still makes the
    // whole run a failure.
    int failed = 0;
    for (int i = 0; i < nsrc; i++)
        if (copyfile(ops[i], target, targetisdir) < 0) failed = 1;
    vyr::exits(failed ? "copy" : nullptr);
}

} // namespace install
