// Processes, threads, pipes and console interrupts.
//
// The console of a process is itself and the programs it started: each
// started program leads a process group of its own, an interrupt raised with
// consintr goes to those groups and never to the caller's own (so neither the
// shell that ran the caller nor the program feeding it is hit), and an
// interrupt that reaches the caller (its terminal's interrupt key) is passed
// on to them as well.
#include "internal.h"
#include "vyr/sysname.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <spawn.h>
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

// SIGINT to every group still there; a group that has gone is forgotten.
// A leader that ended stays a zombie until it is waited for, so its number
// cannot have been taken by another group meanwhile; once someone has
// waited for it, the group is forgotten too. Async-signal-safe.
void interruptall() {
    for (Started *s = started.load(); s != nullptr; s = s->next) {
        int pid = s->pid.load();
        if (pid == 0) continue;
        siginfo_t info;
        info.si_pid = 0;
        bool reaped =
            ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
        if (reaped || (::kill(-pid, SIGINT) < 0 && errno == ESRCH))
            s->pid.compare_exchange_strong(pid, 0);
    }
}

void onintr(int) {
    int saved = errno;
    interruptall();
    if (void (*fn)() = intrfn.load()) {
        fn();
    } else {
        // Nobody asked to live through it: end as the interrupt would have
        // ended us, now that the started programs have it too.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGINT, &dfl, nullptr);
        sigset_t intr;
        sigemptyset(&intr);
        sigaddset(&intr, SIGINT);
        ::sigprocmask(SIG_UNBLOCK, &intr, nullptr);
        ::raise(SIGINT);
    }
    errno = saved;
}

void catchintr() {
    struct sigaction sa {};
    sa.sa_handler = onintr;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

// Before the first program starts: a process that would die of an interrupt
// passes it on first. One that ignores interrupts keeps ignoring them.
void passintr() {
    struct sigaction old;
    if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        !(old.sa_flags & SA_SIGINFO))
        catchintr();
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
    passintr();
    // An interrupt that comes while the program starts waits until it is
    // remembered, and then reaches it too.
    sigset_t intr, mask;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intr, &mask);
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

void consonintr(void (*fn)()) {
    intrfn.store(fn);
    catchintr();
}

int consintr() {
    interruptall();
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
