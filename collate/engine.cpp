// The road from the inputs to the output. The reading thread reads every
// input; the lines of its own batch are made as they come, and where one
// thread would spill (a line complete after 100000), the batch goes to its
// run. On one thread that is all: each batch is sorted and written at that
// moment, and once the input has ended the groups and the output are
// merged. On several, the batches after the first are handed to the
// workers as their bytes, and the reading goes on while they are sorted
// and written; groups are merged beside them; the last batch, once the
// input has ended, is sorted here, which has nothing else to do by then.
#include "collate/engine.h"

namespace collate {

using vyr::fprint;

namespace {

struct Road {
    const Opts *o;
    void **lines; // the reading thread's batch, made as read
    int nlines;
    Batch own;       // and its record
    Batch *inflight; // handed to the workers, oldest first
    int ninflight;
};

Road rd;

// The reading thread's batch goes to its run.
void spill() {
    rd.own.job.run = sortbatch;
    rd.own.made = rd.lines;
    rd.own.nlines = rd.nlines;
    handoff(&rd.own, true);
    rd.nlines = 0;
}

// A line read: into the reading thread's batch, which goes to its run
// first when it is full; on several threads the batches that follow go to
// the workers as bytes, and the line stays unread for them (false).
bool sortline(Reader *r, const char *text, long len, const char *) {
    if (rd.nlines == NLINES) {
        spill();
        if (threads() > 1 && !workersgone()) {
            // What this thread kept for its batch goes until the last.
            batchrelease();
            r->raw = true;
            return false;
        }
    }
    const Opts *o = rd.o;
    uint8_t seq[SEQLEN];
    if (o->seqkeys) putseq(seq, r->nread);
    r->nread++;
    rd.lines[rd.nlines++] = makeline(o, text, len, o->seqkeys ? seq : nullptr, Mbatch);
    return true;
}

bool busy() {
    return rd.ninflight > 0 || fdsheld();
}

} // namespace

void **ownlines() {
    return rd.nlines == 0 ? rd.lines : nullptr;
}

const Opts *engineopts() {
    return rd.o;
}

bool waitmemory() {
    if (onworker() || rd.ninflight == 0) return false;
    service(true);
    return true;
}

void service(bool wait) {
    for (;;) {
        checkfailure();
        bool progress = false;
        for (Batch **bp = &rd.inflight; *bp != nullptr;) {
            Batch *b = *bp;
            if (!isdone(&b->job)) {
                bp = &b->next;
                continue;
            }
            checkfailure();
            *bp = b->next;
            rd.ninflight--;
            givefds(1);
            batchrundone(b->run);
            sparebatch(b);
            progress = true;
        }
        progress |= collectgroups();
        startgroups();
        if (progress || !wait) return;
        // The workers' jobs fall to this thread when none is left to do them.
        if (nworkers() > 0 || !runqueued()) waitwork();
    }
}

void handoff(Batch *b, bool here) {
    const Opts *o = rd.o;
    countfds();
    // Its run's descriptor: batches wait for a worker to close a run when
    // no more may be open.
    while (fdsfree() < 1 && busy()) service(true);
    takefds(1);
    b->fd = createrun(o);
    b->run = nruns - 1;
    addbatchrun(b->run);
    if (here) {
        sortbatch(&b->job);
        givefds(1);
        batchrundone(b->run);
        if (b->made == nullptr) sparebatch(b);
    } else {
        b->next = nullptr;
        Batch **bp = &rd.inflight;
        while (*bp) bp = &(*bp)->next;
        *bp = b;
        rd.ninflight++;
        post(&b->job, false);
    }
    service(false);
    // Batches wait for a worker while the workers merge; the most that
    // wait is bounded, and so is their memory.
    while (rd.ninflight > nworkers() / 2 + 2) service(true);
}

void sortinputs(const Opts *o, int argc, char **argv) {
    rd.o = o;
    rd.lines = (void **)getmem(nullptr, NLINES * sizeof(void *));
    Reader r{o, sortline, nullptr, false, newbatch(), 0};
    readinputs(&r, argc, argv);
    if (o->verbose) fprint(2, "=========\n");
    if (nruns == 0) inmemory(o, rd.lines, rd.nlines);
    if (r.raw) {
        Batch *last = r.cur;
        last->first = r.nread;
        r.nread += last->nlines;
        handoff(last, true);
    } else
        spill();
    while (rd.ninflight > 0) service(true);
    // Nothing is sorted any more.
    endbatches();
    vyr::free(rd.lines);
    rd.lines = nullptr;
    mergeall(o);
}

} // namespace collate
