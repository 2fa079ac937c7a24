// Groups of runs and the final merge. Runs are merged w at a time (ten, or
// fewer when descriptors are few) in the order they join the sequence: the
// runs of the batches first, in the order of the batches, then each
// group's result as its group is done; while more than w are left, the
// next w form a group, and the last w or fewer are merged into the output.
// Which runs form a group is fixed by their places in that sequence, never
// by the threads: on one thread the groups are merged once the input has
// ended, one after the other, as the one-thread program always has; on
// several, a group of runs of the input is merged beside the reading as
// soon as its runs are complete and it certainly exists (a run after it is
// there), and the rest once the input has ended, each as soon as its runs
// are there. A group's run is made, and named, when its merge starts: its
// number is the next, so that the numbers on several threads follow the
// moments runs are made, and nothing stays open to be named later.
#include "collate/engine.h"

#include <new>

namespace collate {

namespace {

struct Group {
    Job job; // first: the job is the group
    int n;   // its runs
    int in[MERGEWAY], infd[MERGEWAY];
    int out, outfd;
    Source src[MERGEWAY];
    Runout w;
    uint8_t *last; // for -u
    bool started, finished, again;
};

struct Plan {
    int width;
    int *batchruns; // the run of each batch, in order
    int nbatches, capbatches;
    bool *complete; // complete[k]: run k is written and closed
    int capcomplete;
    Group **groups;
    int ngroups, capgroups;
    int nstarted, nfinished, running;
    bool ended;
    int nplanned;   // groups there are, once the input has ended
    int finalfirst; // the place of the final merge's first run
};

Plan pl;

void setcomplete(int run) {
    int was = growarray(&pl.complete, &pl.capcomplete, run + 1, 256);
    memset(pl.complete + was, 0, pl.capcomplete - was);
    pl.complete[run] = true;
}

bool iscomplete(int run) {
    return run >= 0 && run < pl.capcomplete && pl.complete[run];
}

// The run at place i of the sequence, or -1 while it is not made.
int seqrun(int i) {
    if (i < pl.nbatches) return pl.batchruns[i];
    if (!pl.ended || i - pl.nbatches >= pl.ngroups) return -1;
    Group *gr = pl.groups[i - pl.nbatches];
    return gr != nullptr && gr->finished ? gr->out : -1;
}

void mergejob(Job *j) {
    Group *gr = (Group *)j;
    const Opts *o = engineopts();
    runbegin(&gr->w, gr->outfd, gr->out, gr->again);
    for (int k = 0; k < gr->n; k++) opensource(&gr->src[k], o, gr->infd[k], gr->in[k], BLOCKSIZE);
    merge(o, gr->src, gr->n, Sink{&gr->w, nullptr}, &gr->last);
    closesources(gr->src, gr->n);
    vyr::free(gr->last);
    gr->last = nullptr;
    runend(&gr->w);
}

// A merge given up by a worker out of memory starts again from the start
// of its runs.
void unmerge(Job *j) {
    Group *gr = (Group *)j;
    for (int k = 0; k < gr->n; k++)
        if (gr->src[k].fill.run != nullptr) closesources(&gr->src[k], 1);
    vyr::free(gr->last);
    gr->last = nullptr;
    rundrop(&gr->w);
    gr->again = true;
}

// Group g, its runs made and opened, goes to the workers; false when it
// cannot start yet.
bool startgroup(const Opts *o, int g) {
    int w = pl.width, first = g * w;
    for (int i = first; i < first + w; i++)
        if (!iscomplete(seqrun(i))) return false;
    // On one thread a group is merged before the next starts; on several,
    // as many at once as there are workers to merge them, and while the
    // input is read, a batch's run must still fit beside them.
    int most = nworkers() > 1 ? nworkers() : 1;
    if (pl.running >= most) return false;
    // The descriptors of its runs: while the input is read, only beside a
    // batch's run; once it has ended, also when that is more than there are
    // (its calls then say why it cannot start).
    if (pl.ended ? fdsfree() < w + 1 && fdsheld() : fdsfree() < w + 2) return false;
    growarray(&pl.groups, &pl.capgroups, g + 1, 64);
    Group *gr = new (getmem(nullptr, sizeof(Group))) Group{};
    pl.groups[g] = gr;
    pl.ngroups = g + 1;
    gr->job.run = mergejob;
    gr->job.reset = unmerge;
    gr->n = w;
    takefds(w + 1);
    gr->outfd = createrun(o);
    gr->out = nruns - 1;
    for (int k = 0; k < w; k++) {
        gr->in[k] = seqrun(first + k);
        const char *name = runname(gr->in[k]);
        if ((gr->infd[k] = vyr::open(name, 0)) < 0) fail("open", "reopen", name);
    }
    gr->started = true;
    pl.nstarted++;
    pl.running++;
    post(&gr->job, false);
    return true;
}

} // namespace

void addbatchrun(int run) {
    if (pl.width == 0) pl.width = mergewidth();
    growarray(&pl.batchruns, &pl.capbatches, pl.nbatches + 1, 256);
    pl.batchruns[pl.nbatches++] = run;
}

void batchrundone(int run) {
    setcomplete(run);
}

void startgroups() {
    const Opts *o = engineopts();
    for (;;) {
        int g = pl.nstarted;
        if (!pl.ended) {
            // A group of runs of the input exists once a run after it does.
            if (threads() == 1 || pl.nbatches < (g + 1) * pl.width + 1) return;
        } else if (g >= pl.nplanned)
            return;
        if (!startgroup(o, g)) return;
    }
}

bool collectgroups() {
    bool progress = false;
    for (int g = pl.nfinished; g < pl.nstarted; g++) {
        Group *gr = pl.groups[g];
        if (gr->finished || !isdone(&gr->job)) continue;
        checkfailure();
        gr->finished = true;
        for (int k = 0; k < gr->n; k++) {
            vyr::close(gr->infd[k]);
            removerun(gr->in[k]);
        }
        setcomplete(gr->out);
        givefds(gr->n + 1);
        pl.running--;
        progress = true;
    }
    while (pl.nfinished < pl.nstarted && pl.groups[pl.nfinished]->finished) pl.nfinished++;
    return progress;
}

void mergeall(const Opts *o) {
    // The groups one thread would merge, the last w or fewer left for the
    // output.
    int i = 0, n = pl.nbatches, g = 0, w = pl.width;
    while (n - i > w) {
        g++;
        n++;
        i += w;
    }
    pl.ended = true;
    pl.nplanned = g;
    pl.finalfirst = i;
    startgroups();
    while (pl.nfinished < pl.nplanned) service(true);
    // Opened only now, so that nothing is lost of a file named as the
    // output and as an input, or as the output of a sort that fails.
    int fd = openoutput(o);
    Bstream out;
    Battach(&out, fd, 1);
    setoutput(&out, o->outname);
    int nfinal = n - i, runs[MERGEWAY], fds[MERGEWAY];
    Source src[MERGEWAY];
    for (int k = 0; k < nfinal; k++) {
        runs[k] = seqrun(i + k);
        const char *name = runname(runs[k]);
        if ((fds[k] = vyr::open(name, 0)) < 0) fail("open", "reopen", name);
        opensource(&src[k], o, fds[k], runs[k], threads() > 1 ? FINALBLOCK : BLOCKSIZE);
    }
    uint8_t *last = nullptr;
    merge(o, src, nfinal, Sink{nullptr, &out}, &last);
    checkfailure();
    closesources(src, nfinal);
    vyr::free(last);
    for (int k = 0; k < nfinal; k++) {
        vyr::close(fds[k]);
        removerun(runs[k]);
    }
    closeoutput(&out, fd);
    finish(nullptr);
}

void inmemory(const Opts *o, void **lines, int n) {
    sortlines(lines, n);
    int fd = openoutput(o);
    Bstream out;
    Battach(&out, fd, 1);
    setoutput(&out, o->outname);
    Source s;
    memsource(&s, o, lines, n);
    uint8_t *last = nullptr;
    merge(o, &s, 1, Sink{nullptr, &out}, &last);
    vyr::free(last);
    closeoutput(&out, fd);
    finish(nullptr);
}

} // namespace collate
