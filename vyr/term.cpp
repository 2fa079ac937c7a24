// Ending on a signal: a hangup, an interrupt or a termination request runs
// the program's last words (such as removing its temporary files) and then
// ends the process as the signal would have.
#include "internal.h"
#include "vyr/sysname.h"

#include <climits>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace vyr {

namespace {

const int termsigs[] = {SIGHUP, SIGINT, SIGTERM};

void (*volatile termfn)();

sigset_t termset() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : termsigs) sigaddset(&s, sig);
    return s;
}

void onterm(int sig) {
    if (void (*fn)() = termfn) fn();
    // The action is the default again (SA_RESETHAND) and the signal is not
    // blocked (SA_NODEFER): raising it once more ends the process by it.
    ::raise(sig);
}

} // namespace

void atterm(void (*fn)()) {
    termfn = fn;
    struct sigaction sa {};
    sa.sa_handler = onterm;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sa.sa_mask = termset(); // one of the others waits while fn runs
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
