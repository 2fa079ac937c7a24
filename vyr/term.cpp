// Ending on a signal: a hangup, an interrupt or a termination request runs
// the program's last words (such as removing its temporary files) and then
// ends the process as the signal would have. While the last words run, all
// three signals are held, so that a second one, of any of them, cannot cut
// them short (a signal sent twice, as timeout and a shell's job control
// do); once they are done the process ends by the signal that came first.
#include "internal.h"
#include "vyr/sysname.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vyr {

namespace {

const int termsigs[] = {SIGHUP, SIGINT, SIGTERM};

void (*volatile termfn)();
std::atomic<int> firstsig;  // the signal whose last words run, 0 before
std::atomic<pid_t> cleaner; // the thread that runs them

sigset_t termset() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : termsigs) sigaddset(&s, sig);
    return s;
}

void onterm(int sig) {
    // The three are held here (the action's mask). Another thread that gets
    // one meanwhile waits for the first to end the process; a handler run
    // within the last words themselves (as a sanitizer's runtime, which
    // delivers signals late, may do) returns to them.
    pid_t self = (pid_t)syscall(SYS_gettid);
    int none = 0;
    if (!firstsig.compare_exchange_strong(none, sig)) {
        if (cleaner.load() == self) return;
        for (;;) pause();
    }
    cleaner.store(self);
    if (void (*fn)() = termfn) fn();
    // The first signal's default action, and that signal alone let through:
    // the others, still held, cannot come before it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    _exit(128 + sig); // not reached: the signal has ended the process
}

} // namespace

void atterm(void (*fn)()) {
    termfn = fn;
    struct sigaction sa {};
    sa.sa_handler = onterm;
    sa.sa_mask = termset();
    for (int sig : termsigs) {
        struct sigaction old;
        // Ignored when the process started (a background job's interrupts):
        // it stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void termhold() {
    sigset_t s = termset();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void termrelease() {
    sigset_t s = termset();
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

int termremove(const char *path) {
    // From a signal handler: the name is turned into its Linux bytes here,
    // on the stack, where remove would allocate for a long one.
    if (!sysneeds(path)) return ::unlink(path);
    char name[PATH_MAX];
    if (strlen(path) >= sizeof name) return -1;
    tosys(name, path);
    return ::unlink(name);
}

} // namespace vyr
