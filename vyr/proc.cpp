// Processes, threads, pipes and console interrupts.
#include "internal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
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

void onintr(int) {
    if (void (*fn)() = intrfn.load()) fn();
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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int e = posix_spawnp(&pid, argv[0], &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) {
        errno = e;
        oserror();
        return 0;
    }
    return pid;
}

int getpid() { return ::getpid(); }

int pipe(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) < 0) {
        oserror();
        return -1;
    }
    return 0;
}

// A POSIX pipe already reports end of file once every writer is gone.
int pipeeof(int fd[2]) { return pipe(fd); }

void consonintr(void (*fn)()) {
    intrfn.store(fn);
    struct sigaction sa {};
    sa.sa_handler = onintr;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

int consintr() {
    if (::kill(0, SIGINT) < 0) {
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
