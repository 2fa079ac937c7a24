// collate's main: the options, then the check of an input's order or the
// sort, on as many threads as asked for or as the process has processors.
#include "collate/engine.h"

namespace collate {

using vyr::fprint;

namespace {

Line *prev; // the check's line before

void newinput(Reader *) {
    freeline(prev);
    prev = nullptr;
}

// The check: each line against the one before; the first out of order (or
// equal, with -u) ends it.
bool checkline(Reader *r, const char *text, long len, const char *) {
    const Opts *o = r->o;
    Line *l = makeline(o, text, len);
    if (prev != nullptr) {
        int c = keycmp(prev->key, l->key);
        if (c > 0 || (c == 0 && o->uniqmode)) {
            if (o->diagnose) fprint(2, "sort: disorder: %.*s\n", l->len - 1, l->text);
            finish("order");
        }
        freeline(prev);
    }
    prev = l;
    return true;
}

// A hangup, an interrupt or a termination request: every temporary file
// goes, then the signal ends the process.
void onterm() {
    termruns();
    termoutput();
}

} // namespace

int main(int argc, char **argv) {
    vyr::atterm(onterm);
    Opts opts;
    const Opts *o = &opts;
    parseopts(&opts, argc, argv);
    if (o->files0 != nullptr) { // --files0-from: its names are the inputs
        argv = o->files0;
        argc = o->ninputs + 1;
    }
    if (o->verbose) showfields(o);
    if (o->checkmode) {
        Reader r{o, checkline, newinput, false, newbatch(), 0};
        readinputs(&r, argc, argv);
        finish(nullptr);
    }
    // -v's listings come in the order the lines are read: one thread.
    int threads = o->nthreads > 0 ? o->nthreads : vyr::ncpus();
    if (threads > MAXTHREADS) threads = MAXTHREADS;
    setthreads(o->verbose ? 1 : threads);
    sortinputs(o, argc, argv);
}

} // namespace collate
