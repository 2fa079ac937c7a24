// Batches: the lines that go into one run, where one thread would spill.
// The reading thread reads the bytes of a batch into a buffer; the batch's
// job makes them into lines with their keys, sorts them and writes them as
// the batch's run. The reading thread's own batches (every one on one
// thread, the first on several) have their lines made as they are read, so
// that their keys and -v's listings come in the order of the reading.
//
// Memory: a worker makes its lines in its own arena and hands the buffer
// back as soon as they are made, so that the reading goes on in memory it
// has used before; batches waiting for a worker are bounded by the reading
// thread, so that it all grows with the threads, never with the input.
#include "collate/engine.h"

#include <new>

namespace collate {

namespace {

enum {
    MINRAW = 1 << 16, // the least a buffer is made
    NSPARE = 2 * MAXTHREADS,
};

// A worker's array of lines, freed when it has no more batches to sort.
thread_local void **sorted;

// Buffers to read batches into again, given back by the workers.
struct Spare {
    char *p;
    long cap;
};
vyr::QLock sparelock;
Spare spareraw[NSPARE];
int nspareraw;
Batch *sparebatches; // the records, the reading thread's

void giveraw(char *p, long cap) {
    qlock(&sparelock);
    bool kept = nspareraw < NSPARE && !workersgone();
    if (kept) spareraw[nspareraw++] = Spare{p, cap};
    qunlock(&sparelock);
    if (!kept) vyr::free(p);
}

// A batch given up by a worker out of memory keeps its bytes; the lines
// made so far go with the worker's arena.
void unsort(Job *j) {
    rundrop(&((Batch *)j)->out);
}

} // namespace

Batch *newbatch() {
    Batch *b = sparebatches;
    if (b != nullptr)
        sparebatches = b->next;
    else {
        b = new (getmem(nullptr, sizeof(Batch))) Batch{};
        b->job.run = sortbatch;
        b->job.reset = unsort;
    }
    b->len = b->whole = 0;
    b->nlines = 0;
    b->made = nullptr;
    b->next = nullptr;
    b->fd = -1;
    if (b->raw == nullptr) {
        qlock(&sparelock);
        if (nspareraw > 0) {
            Spare r = spareraw[--nspareraw];
            b->raw = r.p;
            b->cap = r.cap;
        }
        qunlock(&sparelock);
    }
    return b;
}

void growraw(Batch *b, long need) {
    if (need <= b->cap) return;
    long n = b->cap ? 2 * b->cap : need > MINRAW ? need : (long)MINRAW;
    while (n < need) n *= 2;
    char *q;
    // Short of memory, no more than is needed; and the buffers of batches
    // under way come back as they are sorted.
    while ((q = (char *)vyr::realloc(b->raw, n)) == nullptr && (n > need || waitmemory())) n = need;
    if (q == nullptr) q = (char *)getmem(b->raw, n);
    b->raw = q;
    b->cap = n;
}

bool dropspares() {
    qlock(&sparelock);
    int n = nspareraw;
    while (nspareraw > 0) vyr::free(spareraw[--nspareraw].p);
    qunlock(&sparelock);
    for (Batch *b = sparebatches; b != nullptr; b = b->next) {
        n += b->raw != nullptr;
        vyr::free(b->raw);
        b->raw = nullptr;
        b->cap = 0;
    }
    return n > 0;
}

void sparebatch(Batch *b) {
    b->next = sparebatches;
    sparebatches = b;
}

void sortbatch(Job *j) {
    Batch *b = (Batch *)j;
    const Opts *o = engineopts();
    Runout *w = &b->out;
    runbegin(w, b->fd, b->run, false);
    void **lines = b->made;
    if (lines == nullptr) {
        lines = onworker() ? nullptr : ownlines(); // the reading thread's, when free
        if (lines == nullptr) {
            if (sorted == nullptr) sorted = (void **)getmem(nullptr, NLINES * sizeof(void *));
            lines = sorted;
        }
        const char eol = o->eol;
        const char *p = b->raw;
        uint8_t seq[SEQLEN];
        for (int i = 0; i < b->nlines; i++) {
            const char *e = (const char *)memchr(p, eol, b->raw + b->whole - p);
            if (o->seqkeys) putseq(seq, b->first + i);
            lines[i] = makeline(o, p, e - p + 1, o->seqkeys ? seq : nullptr, Mbatch);
            p = e + 1;
        }
        giveraw(b->raw, b->cap);
        b->raw = nullptr;
        b->cap = 0;
    }
    sortlines(lines, b->nlines);
    for (int i = 0; i < b->nlines; i++) {
        // Sorted, the lines lie all over memory; fetch them ahead.
        if (i + 8 < b->nlines) __builtin_prefetch(lines[i + 8]);
        Line *l = (Line *)lines[i];
        runline(o, w, l->text, l->len, l->key->bytes, l->key->len);
    }
    batchreset();
    runend(w);
}

void endbatches() {
    batchrelease();
    vyr::free(sorted);
    sorted = nullptr;
}

} // namespace collate
