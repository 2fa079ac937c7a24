// The runtime library every program calls instead of the C library's own
// file, process, thread and text interface. Every program links this one
// library, the clock and the console programs alike; it runs on POSIX.
//
// A failing call returns a negative value (or null, or 0 where said) and sets
// the calling thread's error string, which "%r" prints.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vyr {

enum {
    ERRMAX = 64, // bytes of an error string, NUL included
};

// ---- start and end ----

void vy_argv0(const char *name);
const char *getargv0(); // the registered program name, "" before vy_argv0

// Ends the process: null or "" is success (exit code 0); "false" and "order"
// answer a question negatively (1); every other status exits 2. The exit
// functions run first, once, newest first. Callable from any thread.
[[noreturn]] void exits(const char *status);
// "argv0: message" (and a newline unless the message ends in one) on standard
// error, then exits("fatal").
[[noreturn]] void fatal(const char *fmt, ...);
[[noreturn]] void threadexit();
[[noreturn]] void abort();
int atexit(void (*fn)());
void atexitdont(void (*fn)());
// Reports a failed internal check naming the source module and aborts;
// returns when ok is nonzero.
void VY_assert(int ok, const char *module, int line);
// The last element of a path, within the same string.
constexpr const char *pathtail(const char *path) {
    const char *tail = path;
    for (const char *p = path; *p != 0; p++)
        if (*p == '/') tail = p + 1;
    return tail;
}
// An internal check that names its own file and line when it fails, so
// that no call can name the wrong module.
#define VY_ASSERT(ok) ::vyr::VY_assert((ok) ? 1 : 0, ::vyr::pathtail(__FILE__), __LINE__)

// ---- files ----
//
// Names are the program's text; every call hands them to Linux in the bytes
// they came from, and names read back come in the program's form
// (vyr/sysname.h), so a name from the command line or from dirread opens.

enum {
    OREAD = 0,
    OWRITE = 1,
    ORDWR = 2,
    OEXCL = 0x1000, // create: fail if the name exists, never follow a link there
    ODIR = 0x80,    // open a directory for dirread
    // fail when the last element of the path is a symbolic link
    ONOLINK = 0x2000,
};

int open(const char *path, int mode);
int create(const char *path, int mode, int perm);
long read(int fd, void *buf, long n);
long write(int fd, const void *buf, long n);
// At an offset; descriptors without one (pipes, terminals) ignore it.
long readx(int fd, void *buf, long n, int64_t off);
long writex(int fd, const void *buf, long n, int64_t off);
int64_t seek(int fd, int64_t off, int whence);
int close(int fd);
// A new file in the directory that has no name yet, open for writing and
// gone with its last descriptor unless linkname gives it one; -1 where the
// file system makes no such file.
int createanon(const char *dir);
// Gives the file of createanon a name, never replacing one that exists.
int linkname(int fd, const char *path);
int remove(const char *path);
// Gives the file from the name to, in one step: a file (not a directory)
// that had that name is replaced, so that whoever opens it finds the old
// file or the new one, never neither.
int rename(const char *from, const char *to);
// Not negative when the path exists (mode 0), may be executed (1), written (2), read (4).
int access(const char *path, int mode);

enum : uint32_t {
    DMDIR = 0x80000000,
    // Beyond the classic record: the set-id and sticky bits, as Linux has them.
    DMSETUID = 04000,
    DMSETGID = 02000,
    DMSTICKY = 01000,
};

struct DirRecord {
    char name[64]; // last path element, cut to 63 bytes
    char owner[64];
    char group[64];
    uint32_t fileid;      // inode, low half
    uint32_t fileversion; // inode, high half
    uint32_t mode;        // DMDIR, DMSETUID, DMSETGID, DMSTICKY and the nine permission bits
    uint32_t atime;
    uint32_t mtime;
    int64_t length;
    uint16_t devtype; // the device number, high half
    uint16_t devno;   // the device number, low half
    // Beyond the classic record: what kind of file it is (DTFILE, ...), and
    // the two times again to the nanosecond.
    uint32_t type;
    int64_t atimens; // nanoseconds since 1 January 1970 GMT
    int64_t mtimens;
};

int dirstat(const char *path, DirRecord *d);
int dirfstat(int fd, DirRecord *d);
// Writes a record back: a changed name renames within the directory, changed
// permission bits are applied.
int dirwstat(const char *path, const DirRecord *d);
// Whole records into buf (size in bytes); 0 at the end, negative on error.
long dirread(int fd, DirRecord *buf, long size);

// Kinds of file, in DirRecord.type.
enum : uint32_t { DTFILE, DTDIR, DTLINK, DTPIPE, DTSOCK, DTCHAR, DTBLOCK };

// As dirstat, but a symbolic link is described itself, not followed.
int dirlstat(const char *path, DirRecord *d);
// As dirread, but only the names are filled in, the rest left zero: no file
// is examined, so a large directory is listed at the cost of its names alone.
long dirnames(int fd, DirRecord *buf, long size);
// The process's effective user and group, named as a record's owner and
// group name a file's; the text stays until the thread's next call.
const char *getuser();
const char *getgroup();
// A record all of whose fields mean "as it is" to dirfwstat.
void nulldir(DirRecord *d);
// Writes to an open file the fields of d that are not "as it is": owner and
// group (decimal numbers; empty for as it is), then the mode's permission,
// set-id and sticky bits (07777; ~0 for as it is), then either time to the
// nanosecond (NOTIME for as it is). The name is not written.
int dirfwstat(int fd, const DirRecord *d);
enum : int64_t { NOTIME = INT64_MIN };
// Makes the directory path with the permissions perm, less the umask.
int dircreate(const char *path, int perm);

// ---- memory ----

using ::free;
using ::malloc;
using ::memmove;
using ::memset;
using ::realloc;
void *mallocz(size_t n, int clr = 1);
// realloc that zero-fills the bytes beyond the old size.
void *reallocz(void *p, size_t oldn, size_t n);
// Zeroes memory in a way the compiler may not drop.
void szero(void *p, size_t n);

// ---- formatted text ----

enum {
    FMINUS = 1 << 0,
    FPLUS = 1 << 1,
    FSPACE = 1 << 2,
    FSHARP = 1 << 3,
    FZERO = 1 << 4,
    FLONG = 1 << 5,
    FVLONG = 1 << 6,
    FUNSIGNED = 1 << 7,
    FWIDTH = 1 << 8,
    FPREC = 1 << 9,
};

// The state of one conversion, handed to installed verbs.
struct Fmt {
    va_list *args; // the verb takes its argument with va_arg(*f->args, T)
    int verb;
    int flags;
    int width;
    int prec;
    // the output sink, for strconv
    char *out;
    char *end;
    int total; // bytes the whole result needs
    int fd;    // for fprint: flushed when the buffer fills; -1 otherwise
    char *start;
};

using Fmtverb = int (*)(Fmt *f);
// Adds or replaces the verb letter; returns 0, or -1 for a letter that cannot be a verb.
int fmtinstall(int verb, Fmtverb fn);
// Emits s under the conversion's width, precision (bytes) and - flag.
int strconv(Fmt *f, const char *s);

int fprint(int fd, const char *fmt, ...);
int vfprint(int fd, const char *fmt, va_list args);
// Unbounded: only for buffers known to be large enough.
int sprint(char *buf, const char *fmt, ...);
// Bounded: writes at most n bytes, NUL included; returns the length the whole
// text needs (not counting the NUL), so a result >= n means it was cut.
int snprint(char *buf, int n, const char *fmt, ...);
int vsnprint(char *buf, int n, const char *fmt, va_list args);
// Allocated with malloc; null when memory runs out.
char *smprint(const char *fmt, ...);

void werrstr(const char *fmt, ...);
// Swaps the error string with buf (ERRMAX bytes); returns buf.
char *errstr(char *buf);
// An allocated copy of the variable's value, or null.
char *getenv(const char *name);

// ---- processes ----

// Starts fn(arg) on a new thread; returns a positive id, or -1.
int thread(void (*fn)(void *), void *arg);
// Starts argv[0], searched on PATH, with fd0, fd1, fd2 as its descriptors
// 0, 1, 2 and nothing else inherited, in a process group of its own; returns
// its process number, 0 on failure. From then on an interrupt that reaches
// the caller is passed on to that group as well, and so are the signals of a
// job that the caller does not catch or ignore: a stop (SIGTSTP, SIGTTIN,
// SIGTTOU) stops the group and then the caller, SIGCONT continues both, and
// SIGQUIT, SIGTERM and SIGHUP end the group and then the caller by that signal.
int proc(char **argv, int fd0, int fd1, int fd2, int flags);
// Waits for a program started by proc to end; 0 when it exited with code 0,
// else -1 with the error string saying how it ended.
int waitproc(int pid);
int getpid();
// The processors the calling process may run on, at least 1.
int ncpus();
// fd[0] reads, fd[1] writes.
int pipe(int fd[2]);
// As pipe; the reader sees end of file once the writer is gone.
int pipeeof(int fd[2]);
// Reads as read does, but while no input is there it also watches the pipe
// that pipefd writes, and returns 0, as at end of input, once nobody reads
// that pipe any more. Input that is there is read first.
long readwatch(int fd, void *buf, long n, int pipefd);
// Whether a read of fd can wait for input still to come (a pipe, a socket,
// a terminal); a file's or a disk's never does, so readwatch has nothing to
// watch there. 1 when fd cannot be looked at.
int readwaits(int fd);
// Nonzero when nobody reads the pipe that fd writes any more.
int pipegone(int fd);
// fn runs instead of the process dying on a console interrupt.
void consonintr(void (*fn)());
// Raises an interrupt on the console: SIGINT to the groups of the programs
// the caller started with proc that are still there, never to the caller's
// own group. -1 when it could not reach one of them (a group that has gone
// is no failure).
int consintr();
void sleep(long ms);

// ---- ending on a signal ----

// fn runs when a hangup, an interrupt or a termination request (SIGHUP,
// SIGINT, SIGTERM) arrives; then the signal ends the process as it would
// have. fn runs once, with all three held, so that more of them, however
// many and however soon, wait until it is done, and the process then ends
// by the first. A signal that was ignored when atterm was called stays
// ignored. fn runs inside the signal's delivery, so it may only call what
// is safe there (termremove, memcpy and the like), on state that termhold
// protects.
void atterm(void (*fn)());
// Between termhold and termrelease such a signal waits, so that fn never sees
// state half changed; termrelease delivers a signal that came meanwhile.
void termhold();
void termrelease();
// remove for use inside fn: sets no error string; 0, or -1 when it failed.
int termremove(const char *path);

// ---- locks and event objects ----

struct QLock {
    std::mutex m;
    std::atomic<unsigned long> owner{0};
};
void qlock(QLock *l);
void qunlock(QLock *l);
// Nonzero while the calling thread holds l.
int holdqlock(QLock *l);

// An auto-reset wake-up: a signal given while nobody waits is kept, and the
// next wait returns at once; several signals may merge into one.
struct Evobj {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
};
void esignal(Evobj *e);
void ewait(Evobj *e);

// ---- time ----

long time(long *tp); // seconds since 1 January 1970 GMT
double realtime();   // the same, with fractions

} // namespace vyr
