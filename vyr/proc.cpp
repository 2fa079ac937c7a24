// Processes, threads, pipes and console interrupts.
//
// The console of a process is itself and the programs it started: each
// started program leads a process group of its own, an interrupt raised with
// consintr goes to those groups and never to the caller's own (so neither the
// shell that ran the caller nor the program feeding it is hit), and an
// interrupt that reaches the caller (its terminal's interrupt key) is passed
// on to them as well. So are the signals a terminal or a shell sends to a
// whole job: a stop stops the started programs and then the caller, a
// continue continues both, and a quit, hangup or termination request ends
// them and then the caller, each by that signal.
#include "internal.h"
#include "vyr/sysname.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vyr {

namespace {

struct Start {
    void (*fn)(void *);
    void *arg;
};

void *threadmain(void *p) {
    Start s = *(Start *)p;
    ::free(p);
    s.fn(s.arg);
    return nullptr;
}

std::atomic<int> nextthread{1};
std::atomic<void (*)()> intrfn{nullptr};

// The groups of the programs started with proc, read by the interrupt
// handler. Nodes are never freed, only emptied (pid 0) and taken again, so
// the handler can walk the list at any moment.
struct Started {
    std::atomic<int> pid{0};
    Started *next = nullptr;
};
std::atomic<Started *> started{nullptr};

void remember(int pid) {
    for (Started *s = started.load(); s != nullptr; s = s->next) {
        int none = 0;
        if (s->pid.compare_exchange_strong(none, pid)) return;
    }
    Started *s = new (std::nothrow) Started;
    if (s == nullptr) return; // it will not hear of interrupts; it still runs
    s->pid.store(pid);
    s->next = started.load();
    while (!started.compare_exchange_weak(s->next, s)) {
    }
}

// sig to every group still there; a group that has gone is forgotten.
// A leader that ended stays a zombie until it is waited for, so its number
// cannot have been taken by another group meanwhile; once someone has
// waited for it, the group is forgotten too. Returns 0, or the errno of a
// group the signal could not reach. Async-signal-safe.
int signalall(int sig) {
    int failed = 0;
    for (Started *s = started.load(); s != nullptr; s = s->next) {
        int pid = s->pid.load();
        if (pid == 0) continue;
        siginfo_t info;
        info.si_pid = 0;
        bool reaped =
            ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
        if (!reaped && ::kill(-pid, sig) == 0) continue;
        if (reaped || errno == ESRCH)
            s->pid.compare_exchange_strong(pid, 0);
        else
            failed = errno;
    }
    return failed;
}

// Lets sig take its default action on the calling process, here and now:
// the action is the default again, the signal raised and let through.
void takedefault(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::raise(sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

void onintr(int) {
    int saved = errno;
    signalall(SIGINT);
    if (void (*fn)() = intrfn.load()) {
        fn();
    } else {
        // Nobody asked to live through it: end as the interrupt would have
        // ended us, now that the started programs have it too.
        takedefault(SIGINT);
    }
    errno = saved;
}

void catchsig(int sig, void (*fn)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

void catchintr() {
    catchsig(SIGINT, onintr, SA_RESTART);
}

// The signals of a job besides the interrupt, passed on to the started
// programs before they act on the caller.
const int stopsigs[] = {SIGTSTP, SIGTTIN, SIGTTOU};
const int endsigs[] = {SIGQUIT, SIGTERM, SIGHUP};

std::atomic<unsigned> continues{0};

void oncont(int) {
    int saved = errno;
    continues++;
    signalall(SIGCONT);
    errno = saved;
}

void onstop(int sig) {
    int saved = errno;
    signalall(sig);
    unsigned before = continues.load();
    takedefault(sig); // stopped here until continued
    // Another stop waits until the handler is back to pass it on.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
    catchsig(sig, onstop, 0);
    // The kernel does not stop a process group that no parent outside it
    // could continue (an orphaned one): the started programs, whose parent
    // is here, were stopped all the same and must not be left so.
    if (continues.load() == before) signalall(SIGCONT);
    errno = saved;
}

void onend(int sig) {
    signalall(sig);
    takedefault(sig); // not reached
}

// Before the first program starts: a process that would stop, continue or
// end of a console signal passes it on first. One that ignores or catches a
// signal keeps doing so.
void passconsole() {
    struct Pass {
        int sig;
        void (*fn)(int);
    };
    static const Pass pass[] = {
        {SIGINT, onintr},  {SIGTSTP, onstop}, {SIGTTIN, onstop}, {SIGTTOU, onstop},
        {SIGCONT, oncont}, {SIGQUIT, onend},  {SIGTERM, onend},  {SIGHUP, onend},
    };
    for (const Pass &p : pass) {
        struct sigaction old;
        if (::sigaction(p.sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO))
            continue;
        // The job's signals interrupt the call they come in (the runtime's
        // own calls go on after EINTR), so that a runtime that runs handlers
        // only once a call returns (a sanitizer's) runs them even during a
        // read the kernel would restart at once, as a job in the background
        // reading its terminal is.
        catchsig(p.sig, p.fn, p.sig == SIGINT ? SA_RESTART : 0);
    }
}

sigset_t consolesigs() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGCONT);
    for (int sig : stopsigs) sigaddset(&s, sig);
    for (int sig : endsigs) sigaddset(&s, sig);
    return s;
}

// The Linux bytes of argv, allocated in one piece; argv itself when no word
// changes. Null when memory runs out.
char **sysargv(char **argv) {
    size_t n = 0, bytes = 0;
    bool change = false;
    for (; argv[n] != nullptr; n++) {
        bytes += strlen(argv[n]) + 1;
        change |= sysneeds(argv[n]);
    }
    if (!change) return argv;
    char **out = (char **)::malloc((n + 1) * sizeof(char *) + bytes);
    if (out == nullptr) return nullptr;
    char *text = (char *)(out + n + 1);
    for (size_t i = 0; i < n; i++) {
        out[i] = text;
        text += tosys(text, argv[i]) + 1;
    }
    out[n] = nullptr;
    return out;
}

} // namespace

int thread(void (*fn)(void *), void *arg) {
    Start *s = (Start *)::malloc(sizeof *s);
    if (s == nullptr) {
        oserror();
        return -1;
    }
    *s = {fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int e = pthread_create(&t, &attr, threadmain, s);
    pthread_attr_destroy(&attr);
    if (e != 0) {
        ::free(s);
        errno = e;
        oserror();
        return -1;
    }
    return nextthread++;
}

int proc(char **argv, int fd0, int fd1, int fd2, int) {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == 0) {
        werrstr("no command");
        return 0;
    }
    char **args = sysargv(argv);
    if (args == nullptr) {
        oserror();
        return 0;
    }
    passconsole();
    // A console signal that comes while the program starts waits until it
    // is remembered, and then reaches it too.
    sigset_t held = consolesigs(), mask;
    pthread_sigmask(SIG_BLOCK, &held, &mask);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 of a descriptor onto itself clears its close-on-exec flag.
    posix_spawn_file_actions_adddup2(&fa, fd0, 0);
    posix_spawn_file_actions_adddup2(&fa, fd1, 1);
    posix_spawn_file_actions_adddup2(&fa, fd2, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE); // ignored by our own processes, not by theirs
    sigaddset(&def, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setpgroup(&attr, 0); // a group of its own, led by itself
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETPGROUP);
    pid_t pid;
    int e = posix_spawnp(&pid, args[0], &fa, &attr, args, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (args != argv) ::free(args);
    if (e == 0) remember(pid);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (e != 0) {
        errno = e;
        oserror();
        return 0;
    }
    return pid;
}

int getpid() {
    return ::getpid();
}

int ncpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) < 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

int pipe(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

// A POSIX pipe already reports end of file once every writer is gone.
int pipeeof(int fd[2]) {
    return pipe(fd);
}

namespace {
// The last descriptor found to take no read that does not wait (a terminal,
// or a pipe on an older kernel): it is waited for before every read.
std::atomic<int> waitsalways{-1};
} // namespace

long readwatch(int fd, void *buf, long n, int pipefd) {
    struct iovec v = {buf, (size_t)n};
    for (;;) {
        // Whatever is there is taken without waiting, in one call; only an
        // input that has nothing yet costs a wait on both.
        if (waitsalways.load() != fd) {
            ssize_t r = ::preadv2(fd, &v, 1, -1, RWF_NOWAIT);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
                waitsalways.store(fd);
            } else if (errno != EAGAIN) {
                oserror();
                return -1;
            }
        }
        struct pollfd p[2] = {{fd, POLLIN, 0}, {pipefd, 0, 0}};
        int k = ::poll(p, 2, -1);
        if (k < 0 && errno == EINTR) continue;
        if (k > 0 && p[0].revents == 0) {
            // A writing end reports an error once its pipe has no reader.
            if (p[1].revents & POLLERR) return 0;
            if (p[1].revents & POLLNVAL) {
                errno = EBADF;
                oserror();
                return -1;
            }
            continue;
        }
        // Input is there (or the wait failed, which only loses the watch).
        return read(fd, buf, n);
    }
}

int readwaits(int fd) {
    struct stat st;
    if (::fstat(fd, &st) < 0) return 1;
    return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

int pipegone(int fd) {
    struct pollfd p = {fd, 0, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & POLLERR) != 0;
}

void consonintr(void (*fn)()) {
    intrfn.store(fn);
    catchintr();
}

int consintr() {
    if (int e = signalall(SIGINT)) {
        errno = e;
        oserror();
        return -1;
    }
    return 0;
}

void sleep(long ms) {
    if (ms <= 0) return;
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

int waitproc(int pid) {
    int st;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            oserror();
            return -1;
        }
    }
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return 0;
    if (WIFEXITED(st))
        werrstr("exit status %d", WEXITSTATUS(st));
    else
        werrstr("killed by signal %d", WTERMSIG(st));
    return -1;
}

} // namespace vyr
