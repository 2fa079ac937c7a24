// How a failure ends the program: "sort: VERB NAME: REASON" on standard
// error, every temporary file removed, and the status. Only the reading
// thread, which alone makes and removes files, ends the program: a worker's
// failure is recorded, and the reading thread, woken, tells it.
#include "collate/engine.h"

namespace collate {

using vyr::fprint;

void (*finishhook)(const char *status);

namespace {

// The first failure of a worker: the status, and the message's verb, run
// and error text.
struct Failure {
    const char *status;
    const char *verb;
    int run;
    char err[vyr::ERRMAX];
};

vyr::QLock lock;
Failure first;
std::atomic<bool> hasfailed{false};

} // namespace

void finish(const char *status) {
    if (finishhook != nullptr) finishhook(status);
    removeruns();
    removeoutput();
    vyr::exits(status);
}

void outofmem() {
    retreat(); // a worker leaves its job to the others, and comes not back
    fprint(2, "sort: out of memory\n");
    finish("mem");
}

void fail(const char *status, const char *verb, const char *name) {
    fprint(2, "sort: %s %s: %r\n", verb, name);
    finish(status);
}

void failrun(const char *status, const char *verb, int run) {
    if (!onworker()) fail(status, verb, runname(run));
    char err[vyr::ERRMAX];
    vyr::snprint(err, sizeof err, "%r");
    qlock(&lock);
    if (!hasfailed.load(std::memory_order_relaxed)) {
        first = Failure{status, verb, run, {}};
        memcpy(first.err, err, sizeof err);
        hasfailed.store(true, std::memory_order_release);
    }
    qunlock(&lock);
    park();
}

bool failed() {
    return hasfailed.load(std::memory_order_acquire);
}

void checkfailure() {
    if (!failed()) return;
    qlock(&lock);
    Failure f = first;
    qunlock(&lock);
    fprint(2, "sort: %s %s: %s\n", f.verb, runname(f.run), f.err);
    finish(f.status);
}

} // namespace collate
