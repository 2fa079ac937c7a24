// Descriptors: how many the sort may hold at once. What counts is how many
// more the process can open (its limit, less what it was started with),
// which only trying tells: once, before the first run is made, as many as
// the sort could ever use are opened and closed again. Every run written
// and every merge then takes its descriptors before it opens them, so that
// a low limit makes the sort do less at once (fewer batches written side
// by side, merges of fewer runs) instead of failing. The smallest step is
// always tried: where even it does not fit, its own call says why.
#include "collate/engine.h"

#include <cerrno>

namespace collate {

namespace {

enum {
    UNKNOWN = 1 << 30, // before the count, or past what the sort could use
    KEPT = 1,          // kept free for the next input, and then the output
};

int total = UNKNOWN; // what the sort may hold
int held;

} // namespace

void countfds() {
    static bool counted;
    if (counted) return;
    counted = true;
    // Each thread writes a run or merges at most MERGEWAY runs into one, and
    // the reading thread's batches wait for a worker.
    int most = (threads() + 1) * (MERGEWAY + 2) + KEPT;
    int *fds = (int *)vyr::malloc(most * sizeof(int));
    if (fds == nullptr) outofmem();
    int n = 0;
    while (n < most && (fds[n] = vyr::open("/", vyr::OREAD | vyr::ODIR)) >= 0) n++;
    bool limited = n < most && errno == EMFILE;
    for (int i = 0; i < n; i++) vyr::close(fds[i]);
    vyr::free(fds);
    if (limited) total = n > KEPT ? n - KEPT : 0;
}

int fdsfree() {
    return total - held;
}

bool fdsheld() {
    return held > 0;
}

void takefds(int n) {
    held += n;
}

void givefds(int n) {
    held -= n;
}

int mergewidth() {
    // The runs read and the run written.
    int w = total - 1;
    return w > MERGEWAY ? MERGEWAY : w < 2 ? 2 : w;
}

} // namespace collate
