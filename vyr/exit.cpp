// Start and end of a process: the program name, exit functions, exits, fatal.
#include "internal.h"

#include <pthread.h>
#include <unistd.h>

namespace vyr {

namespace {

enum { NEXIT = 64 };

const char *progname = "";
std::mutex exitlock; // guards the table of exit functions
void (*exitfns[NEXIT])();
int nexitfns;

// The code the parent sees for a status string.
int exitcode(const char *status) {
    if (status == nullptr || *status == 0) return 0;
    if (strcmp(status, "false") == 0 || strcmp(status, "order") == 0) return 1;
    return 2;
}

} // namespace

void vy_argv0(const char *name) {
    progname = name != nullptr ? name : "";
}

const char *getargv0() {
    return progname;
}

int atexit(void (*fn)()) {
    std::lock_guard<std::mutex> g(exitlock);
    if (nexitfns == NEXIT) {
        werrstr("too many exit functions");
        return -1;
    }
    exitfns[nexitfns++] = fn;
    return 0;
}

void atexitdont(void (*fn)()) {
    std::lock_guard<std::mutex> g(exitlock);
    for (int i = nexitfns - 1; i >= 0; i--) {
        if (exitfns[i] == fn) {
            exitfns[i] = nullptr;
            break;
        }
    }
}

void exits(const char *status) {
    int code = exitcode(status);
    // The first thread to get here runs the exit functions; any other thread
    // calling exits meanwhile waits until the process is gone. An exit function
    // that itself calls exits goes on with the functions not yet run.
    static std::atomic<unsigned long> exiting{0};
    unsigned long self = (unsigned long)pthread_self();
    unsigned long none = 0;
    if (!exiting.compare_exchange_strong(none, self) && none != self) {
        for (;;) pause();
    }
    for (;;) {
        void (*fn)() = nullptr;
        {
            std::lock_guard<std::mutex> g(exitlock);
            while (nexitfns > 0 && fn == nullptr) fn = exitfns[--nexitfns];
        }
        if (fn == nullptr) break;
        fn();
    }
    _exit(code);
}

void fatal(const char *fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = vsnprint(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n >= (int)sizeof buf) n = sizeof buf - 1;
    bool newline = n > 0 && buf[n - 1] == '\n';
    fprint(2, "%s: %s%s", progname, buf, newline ? "" : "\n");
    exits("fatal");
}

void threadexit() {
    pthread_exit(nullptr);
}

void abort() {
    ::abort();
}

void VY_assert(int ok, const char *module, int line) {
    if (ok) return;
    fprint(2, "%s: assertion failed in %s, line %d\n", progname, module, line);
    ::abort();
}

} // namespace vyr
