// The per-thread error string, and the environment.
#include "internal.h"

#include <cerrno>

namespace vyr {

namespace {
thread_local char threaderr[ERRMAX];
}

char *errbuf() {
    return threaderr;
}

// Reads errno before any other call, since later library calls may change it.
void oserror() {
    int e = errno;
    const char *text = strerror(e);
    snprint(threaderr, ERRMAX, "%s", text);
}

// Formats into a local buffer first, so an argument may be errbuf() itself, as when an old message
// is wrapped in a new one.
void werrstr(const char *fmt, ...) {
    char buf[ERRMAX];
    va_list args;
    va_start(args, fmt);
    vsnprint(buf, sizeof buf, fmt, args);
    va_end(args);
    memcpy(threaderr, buf, ERRMAX);
}

// Swaps the thread's message with buf, which must hold ERRMAX bytes; passing in an empty string
// fetches the message and clears it.
char *errstr(char *buf) {
    char old[ERRMAX];
    memcpy(old, threaderr, ERRMAX);
    memcpy(threaderr, buf, ERRMAX);
    threaderr[ERRMAX - 1] = 0;
    memcpy(buf, old, ERRMAX);
    return buf;
}

char *getenv(const char *name) {
    const char *v = ::getenv(name);
    if (v == nullptr) return nullptr;
    return strdup(v);
}

} // namespace vyr
