// collate's main: reading every input into lines with their keys, the check
// mode, the batch of up to 100000 lines sorted in memory and written to the
// output or, when more come, to a run, and the end of the program with the
// removal of the runs and its exit status.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cstring>

namespace collate {

using vyr::fprint;

void **lines;
int nlines;
void (*finishhook)(const char *status);

namespace {

enum {
    LOOKAHEAD = 8, // lines fetched ahead when writing a sorted batch
};

} // namespace

void spillrun(const Opts *o) {
    sortlines(lines, nlines);
    int fd = createrun(o);
    Bstream b;
    Battach(&b, fd, 1);
    for (int i = 0; i < nlines; i++) {
        // Sorted, the lines lie all over memory; fetch them ahead.
        if (i + LOOKAHEAD < nlines) __builtin_prefetch(lines[i + LOOKAHEAD]);
        emitline(o, &b, (Line *)lines[i], true);
    }
    nlines = 0;
    batchreset();
    closewrite(&b, fd);
}

namespace {

// --check: the first line out of order, as it was read.
[[noreturn]] void disorder(const Line *l) {
    fprint(2, "sort: disorder: %.*s\n", l->len - 1, l->text);
    finish("order");
}

void readinput(const Opts *o, Bstream *b, const char *name) {
    if (o->checkmode) {
        Line *prev = nextline(o, b), *l;
        if (prev == nullptr) {
            readerror(b, name);
            return;
        }
        while ((l = nextline(o, b)) != nullptr) {
            int c = keycmp(prev->key, l->key);
            if (c > 0 || (c == 0 && o->uniqmode)) {
                if (o->diagnose) disorder(l);
                finish("order");
            }
            freeline(prev);
            prev = l;
        }
        readerror(b, name);
        freeline(prev);
        return;
    }
    if (lines == nullptr) {
        lines = (void **)vyr::malloc(NLINES * sizeof(void *));
        if (lines == nullptr) outofmem();
    }
    const char *p;
    long n;
    while ((p = nextbytes(o, b, &n)) != nullptr) {
        // A full batch goes to a run once a line comes that does not fit;
        // the line's bytes stay in the input's buffer meanwhile.
        if (nlines == NLINES) spillrun(o);
        lines[nlines++] = inputline(o, p, n, Mbatch);
    }
    readerror(b, name);
}

void readfile(const Opts *o, const char *name) {
    Bstream b;
    if (strcmp(name, "-") == 0) {
        Battach(&b, 0, 0);
        readinput(o, &b, name);
        Brelease(&b);
        return;
    }
    int fd = vyr::open(name, 0);
    if (fd < 0) {
        fprint(2, "sort: open %s: %r\n", name);
        finish("open");
    }
    Battach(&b, fd, 0);
    readinput(o, &b, name);
    Brelease(&b);
    vyr::close(fd);
}

} // namespace

void writeall(const Opts *o, Bstream *out) {
    sortlines(lines, nlines);
    const Key *last = nullptr;
    for (int i = 0; i < nlines; i++) {
        if (i + LOOKAHEAD < nlines) __builtin_prefetch(lines[i + LOOKAHEAD]);
        Line *l = (Line *)lines[i];
        if (o->uniqmode && last != nullptr && samekey(o, last, l->key)) continue;
        emitline(o, out, l);
        last = l->key;
    }
    nlines = 0;
    batchreset();
}

namespace {

// A hangup, an interrupt or a termination request: every temporary file
// goes, then the signal ends the process.
void onterm() {
    termruns();
    termoutput();
}

} // namespace

void finish(const char *status) {
    if (finishhook != nullptr) finishhook(status);
    removeruns();
    removeoutput();
    vyr::exits(status);
}

void outofmem() {
    fprint(2, "sort: out of memory\n");
    if (onworker()) workerfinish("mem");
    finish("mem");
}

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
    // The check reads one line after another, and -v's listings come in
    // the order the lines are read: both stay on one thread.
    int threads = o->nthreads > 0 ? o->nthreads : vyr::ncpus();
    if (threads > MAXTHREADS) threads = MAXTHREADS;
    if (threads > 1 && !o->checkmode && !o->verbose) sortparallel(o, argc, argv, threads);
    for (int i = 1; i < argc; i++)
        if (argv[i] != nullptr) readfile(o, argv[i]);
    if (o->ninputs == 0) readfile(o, "-");
    if (o->checkmode) finish(nullptr);
    if (o->verbose) fprint(2, "=========\n");
    int first = 0;
    if (nruns > 0) {
        spillrun(o);
        first = mergedown(o);
    }
    // Opened only now, so that nothing is lost of a file named as the
    // output and as an input, or as the output of a sort that fails.
    int fd = openoutput(o);
    Bstream out;
    Battach(&out, fd, 1);
    setoutput(&out, o->outname);
    if (nruns > 0) {
        mergegroup(o, first, nruns - first, &out, false);
        for (int k = first; k < nruns; k++) removerun(k);
    } else
        writeall(o, &out);
    closeoutput(&out, fd);
    finish(nullptr);
}

} // namespace collate
