// Runs: the temporary files that hold sorted batches of lines. Run k is
// created exclusively as "dir/sort.FFF.KKK": FFF is the process number
// modulo 1000 until a name is found taken, then 1000 and up, and each run
// remembers the field it has now, so that finish and a signal remove
// exactly the runs still there and never a name someone else took after
// one of them was removed. Names are formatted by hand into buffers made
// before the first run, so that the signal can name the runs too.
#include "collate/engine.h"

#include "vyr/sysname.h"
#include "vyr/vyr.h"

#include <cerrno>
#include <cstring>

namespace collate {

using vyr::fprint;

int nruns;

namespace {

enum {
    PIDMOD = 1000,      // the process number in run names is taken modulo this
    WIDEFIELD = 1000,   // the first of the wider fields tried when a name is taken
    MAXFIELDS = 100000, // fields tried before giving up
    NAMEROOM = 32,      // a run name beyond its directory: "/sort.", two numbers, a point
};

int pidfield = -1;
int *runfield; // the field in the name of each run made; -1 once it is removed
int runcap;
const char *rundir;
size_t rundirlen;
char *namebuf; // runname's
char *termbuf; // the signal's
size_t namesize;

// At least three digits, as "%.3d" gives them.
char *putnumber(char *p, int v) {
    char d[12];
    int n = 0;
    do {
        d[n++] = '0' + v % 10;
        v /= 10;
    } while (v > 0);
    while (n < 3) d[n++] = '0';
    while (n > 0) *p++ = d[--n];
    return p;
}

// "sort.FFF.KKK" at p.
char *formatleaf(char *p, int field, int k) {
    memcpy(p, "sort.", 5);
    p = putnumber(p + 5, field);
    *p++ = '.';
    *putnumber(p, k) = 0;
    return p;
}

char *formatname(char *buf, int field, int k) {
    memcpy(buf, rundir, rundirlen);
    buf[rundirlen] = '/';
    formatleaf(buf + rundirlen + 1, field, k);
    return buf;
}

// Without -T, $TMPDIR when it names one, as other programs that make
// temporary files take it; else /tmp.
const char *defaultdir() {
    char *env = vyr::getenv("TMPDIR");
    if (env == nullptr || env[0] == 0) {
        vyr::free(env);
        return "/tmp";
    }
    // The environment holds Linux bytes; names are in the program's form.
    char *dir = (char *)vyr::malloc(3 * strlen(env) + 1);
    if (dir == nullptr) outofmem();
    vyr::fromsys(dir, env);
    vyr::free(env);
    return dir;
}

void setupnames(const char *tmpdir) {
    if (namebuf != nullptr) return;
    pidfield = vyr::getpid() % PIDMOD;
    if (pidfield == 0) pidfield = 1;
    rundir = tmpdir ? tmpdir : defaultdir();
    rundirlen = strlen(rundir);
    namesize = rundirlen + NAMEROOM;
    namebuf = (char *)vyr::malloc(namesize);
    termbuf = (char *)vyr::malloc(namesize);
    if (namebuf == nullptr || termbuf == nullptr) outofmem();
}

// Gives run k the name it has under field f, never replacing a file.
int renamerun(int k, int f) {
    vyr::DirRecord d;
    if (vyr::dirstat(runname(k), &d) < 0) return -1;
    formatleaf(d.name, f, k);
    return vyr::dirwstat(runname(k), &d);
}

// Moves on to the next process-number field and carries the runs made so
// far over to it; a name taken there moves on again. False when every field
// tried is taken.
bool movefield() {
    for (int tries = 0; tries < MAXFIELDS; tries++) {
        pidfield = pidfield < WIDEFIELD ? WIDEFIELD : pidfield + 1;
        bool moved = true;
        for (int k = 0; k < nruns && moved; k++) {
            if (runfield[k] < 0 || runfield[k] == pidfield) continue;
            vyr::termhold();
            int r = renamerun(k, pidfield);
            int e = errno;
            if (r == 0) runfield[k] = pidfield;
            vyr::termrelease();
            if (r < 0 && e != EEXIST) fail("create", "rename", runname(k));
            moved = r == 0;
        }
        if (moved) return true;
    }
    return false;
}

} // namespace

const char *runname(int k) {
    VY_ASSERT(namebuf != nullptr);
    return formatname(namebuf, k < nruns ? runfield[k] : pidfield, k);
}

// A hangup, an interrupt or a termination request: the runs go, then the
// signal ends the process.
void termruns() {
    if (termbuf == nullptr) return;
    for (int k = 0; k < nruns; k++)
        if (runfield[k] >= 0) vyr::termremove(formatname(termbuf, runfield[k], k));
}

void removerun(int k) {
    if (runfield[k] < 0) return;
    vyr::termhold();
    const char *name = runname(k);
    int r = vyr::remove(name);
    runfield[k] = -1;
    vyr::termrelease();
    if (r < 0) fprint(2, "sort: remove %s: %r\n", name);
}

void removeruns() {
    for (int k = 0; k < nruns; k++) removerun(k);
}

// Makes the next run's file, exclusively and readable by its owner only.
// When the name is taken (another collate, a leftover, or a file or link planted
// there) the runs move to another field, so that two collates never share
// run names and nobody can stop a sort by taking names.
int createrun(const Opts *o) {
    setupnames(o->tmpdir);
    for (int tries = 0;; tries++) {
        vyr::termhold();
        if (nruns == runcap) {
            int cap = runcap ? 2 * runcap : 64;
            int *f = (int *)vyr::realloc(runfield, cap * sizeof(int));
            if (f == nullptr) outofmem();
            runfield = f;
            runcap = cap;
        }
        const char *name = runname(nruns);
        int r = vyr::create(name, vyr::OWRITE | vyr::OEXCL, 0600);
        int e = errno;
        if (r >= 0) runfield[nruns++] = pidfield;
        vyr::termrelease();
        if (r >= 0) return r;
        if (e != EEXIST || tries == MAXFIELDS || !movefield())
            fail("create", "create", runname(nruns));
    }
}

} // namespace collate
