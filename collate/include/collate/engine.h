// collate's engine: one road from the inputs to the output, whatever the
// number of threads. The reading thread cuts the input into batches where
// one thread would spill; each batch becomes a job (build its lines and
// keys, sort them, write its run); a group of runs becomes a merge job once
// its runs are complete; the final merge is the last. One merge routine
// orders the heads of its sources for a group and for the output alike.
// With one thread every job runs on the reading thread, at the moment the
// one-thread program has always run it; threads decide when a piece of work
// is done, never what it makes. What is open at once (descriptors, blocks,
// batches) is bounded by the number of threads and the merge's width, never
// by the input. Each section below is one file.
#pragma once

#include "collate/collate.h"

#include "vyr/vyr.h"

#include <atomic>

namespace collate {

// Memory for the sort (pool.cpp; realloc's with p null: malloc's). When
// there is none, workers leave, giving back theirs, until the reading thread is
// alone; then the sort is out of memory (outofmem).
void *getmem(void *p, size_t n);

// Makes room in *p for need items (*cap of them now), doubling from first
// items or from *cap; returns the count before, where the new items begin.
template <class T, class Count> Count growarray(T **p, Count *cap, long need, long first) {
    Count was = *cap;
    if (need <= was) return was;
    long n = was ? 2L * was : first;
    while (n < need) n *= 2;
    *p = (T *)getmem(*p, n * sizeof(T));
    *cap = (Count)n;
    return was;
}

// ---- the work queue and its threads (pool.cpp) ----

enum { Jidle, Jqueued, Jrunning, Jdone };

struct Queue;

// A piece of work. A thread that cannot have the memory it needs gives its
// job back: reset puts the job as it was before it ran (null: nothing to
// undo), and another thread, at worst the reading one, runs it again.
struct Job {
    void (*run)(Job *) = nullptr;
    void (*reset)(Job *) = nullptr;
    std::atomic<int> state{Jidle};
    bool urgent = false; // blocks that merges wait for go first
    Job *next = nullptr, *prev = nullptr;
    Queue *queue = nullptr;     // the one it waits in
    vyr::Evobj *wake = nullptr; // told when it is done or given back
};

// The threads the sort may use, the reading thread among them.
void setthreads(int threads);
int threads();
// Workers that are there: started with the first job, fewer when some
// could not have their memory.
int nworkers();
bool onworker();
// Whether every worker that started has left: the reading thread is alone.
bool workersgone();
// Queues the job; the calling thread is told when it is done.
void post(Job *j, bool urgent);
bool isdone(Job *j);
// Until the job is done or some work has failed; a job nobody has started
// runs here.
void await(Job *j);
// Takes a job back that is queued, or waits until it has run: it is idle.
void cancel(Job *j);
// Runs one queued job on this thread; false when none waits.
bool runqueued();
// The reading thread sleeps until some job is done, given back or failed.
void waitwork();
// The reading thread out of memory asks a worker to leave, giving back
// what it holds; false when none is left (or on a worker).
bool relieve();
// A worker that runs out of memory leaves its job to the others (outofmem
// calls this, and it returns only on a thread that is no worker, which
// then fails).
void retreat();

// A worker whose work has failed wakes the reading thread, which ends the
// program, and waits for the end.
[[noreturn]] void park();

// ---- failures (fail.cpp) ----

// "sort: VERB NAME: REASON", with the error string of the failing call as
// the reason, and the program ends with the status; on the reading thread.
[[noreturn]] void fail(const char *status, const char *verb, const char *name);
// The same naming run k, on any thread: a worker's failure is recorded and
// the reading thread tells it.
[[noreturn]] void failrun(const char *status, const char *verb, int k);
bool failed();
// On the reading thread: a failure recorded by a worker is told, and ends
// the program.
void checkfailure();

// ---- descriptors (fds.cpp) ----

// Counts the descriptors the process can still open, once, before the first
// run is made; the sort then holds at most that many.
void countfds();
// How many more it may take now (a large number when nothing limits it).
int fdsfree();
bool fdsheld();
void takefds(int n);
void givefds(int n);
// Runs merged at a time: ten, or fewer where fewer descriptors can be had,
// but never fewer than two.
int mergewidth();

// ---- runs written (runout.cpp) ----

enum {
    OUTSIZE = 1 << 18, // a run's buffer
};

// A run being written, from its start, through a large buffer.
struct Runout {
    int fd = -1, run = -1;
    char *buf = nullptr;
    long n = 0;
    bool bad = false; // a write failed: the rest is dropped
};

// The buffer is allocated here; fd is written from its start (again: by a
// thread that takes up the job of one that gave it up).
void runbegin(Runout *w, int fd, int run, bool again);
void runput(Runout *w, const void *p, long n);
// A line of a batch or a merge, its end-of-line byte written last; under
// -s its sequence number, the key's last bytes, goes first.
void runline(const Opts *o, Runout *w, const char *text, int len, const uint8_t *key, int keylen);
// Flushes and closes; a failed write or close fails the sort, naming the run.
void runend(Runout *w);
// The buffer of a run given up.
void rundrop(Runout *w);

// ---- batches (batch.cpp) ----

// The lines that go into one run: as bytes read (raw) for a worker to make
// into lines, or as lines the reading thread made as it read them.
struct Batch {
    Job job; // first: the job is the batch
    char *raw = nullptr;
    long cap = 0, len = 0;
    long whole = 0; // the bytes of whole lines; a line being read follows
    int nlines = 0; // of raw, or made
    uint64_t first; // the sequence number of its first line
    void **made;    // the lines made already, or null
    int run, fd;    // its run
    Runout out;
    Batch *next;
};

Batch *newbatch();
void growraw(Batch *b, long need);
// The batch done with: its buffer goes back to be read into again.
void sparebatch(Batch *b);
// The buffers kept to be read into again go; false when there were none.
bool dropspares();
// The job: lines built, sorted, written as the batch's run, which is closed.
void sortbatch(Job *j);
// What a thread kept for batches goes: no more come.
void endbatches();

// ---- sources of a merge (source.cpp) ----

enum {
    BLOCKSIZE = 1 << 16,  // bytes of a run read into one block by a merge into a run
    FINALBLOCK = 1 << 18, // by the final merge on several threads, which reads while it writes
};

// A line of a source: its key (in place, or among the block's keys) and its
// text. lead is the key's first eight bytes as a big-endian number, zeros
// after the end of a shorter key.
struct Rec {
    uint64_t lead;
    const uint8_t *key;
    const char *text;
    int32_t keylen;
    int32_t len;
};

struct Block {
    char *text = nullptr;
    long cap = 0, len = 0;
    long used = 0; // the whole lines; the rest begins the next block
    Rec *recs = nullptr;
    int nrecs = 0, reccap = 0;
    uint8_t *keys = nullptr;
    long keycap = 0;
    bool end = false; // nothing follows in the run
};

// One run read by a merge, through two blocks, one merged while the next is
// read and parsed; or the sorted lines of a batch held in memory.
struct Source {
    Job fill;        // first: the job is the source
    const Rec *r;    // the line at the head, in blk[cur]
    const Rec *rend; // the end of blk[cur]'s lines
    const Opts *o;
    int fd, run;
    int64_t off; // where the next block is read
    long blocksize;
    Block blk[2];
    int cur, filling;
    bool eof;
    bool list;    // -v: each line is listed as the merge comes to it
    void **lines; // of a batch in memory: the lines, and the one at the head
    int nlines, at;
    Rec one;
};

// Run k on fd, read from its start; the first block is read at once.
void opensource(Source *s, const Opts *o, int fd, int run, long blocksize);
// The sorted lines of a batch in memory.
void memsource(Source *s, const Opts *o, void **lines, int n);
// The first block is there: false when the source has no line.
bool firstrec(Source *s);
// Moves on to the source's next line; false when it has none (or the sort
// has failed).
bool nextrec(Source *s);
// Ends the sources: no block is read for them any more, and their blocks go.
void closesources(Source *src, int n);

// ---- the merge (merge.cpp) ----

// Where a merge writes: a run, or the output.
struct Sink {
    Runout *run;
    Bstream *out;
};

// Merges the sources in their order: the heads sorted by insertion (equal
// ones keep their order), the head written until a later head is smaller,
// -u dropping a line whose key is the last written's. *last keeps that key
// (-u), freed by the caller.
void merge(const Opts *o, Source *src, int n, Sink sink, uint8_t **last);

// ---- groups of runs and the final merge (groups.cpp) ----

// A batch's run is made (in the order of the batches) and written.
void addbatchrun(int run);
void batchrundone(int run);
// Starts the groups that can start: while reading (on several threads),
// groups of complete runs of the input that certainly exist; once the input
// has ended, every group in turn.
void startgroups();
// Takes in the groups that are done; true when one was.
bool collectgroups();
// Once the input has ended: every group merged, then the output.
[[noreturn]] void mergeall(const Opts *o);
// At most 100000 lines: the batch sorted in memory to the output.
[[noreturn]] void inmemory(const Opts *o, void **lines, int n);

// ---- the road (engine.cpp) ----

// Sorts the inputs named in argv (standard input when there are none)
// and writes the output, ending the program.
[[noreturn]] void sortinputs(const Opts *o, int argc, char **argv);
const Opts *engineopts();
// The reading thread's array of lines while it holds none, or null.
void **ownlines();
// The reading thread out of memory waits for the batches under way to give
// theirs back; false when none is under way.
bool waitmemory();
// Takes in what the workers have done; with wait, first waits until some
// of it is done, running a queued job here if one waits.
void service(bool wait);
// A full batch goes to its run: sorted here, or handed to the workers.
void handoff(Batch *b, bool here);

// ---- reading the inputs (reader.cpp) ----

// Reads every input: lines made as read and handed to online (the check,
// or the reading thread's own batch), or, once rawfrom is set, bytes cut
// into batches for the workers.
struct Reader {
    const Opts *o;
    // A line read, its end-of-line byte last; false when it is left unread
    // (the reading goes on in batches of bytes).
    bool (*online)(Reader *r, const char *text, long len, const char *name);
    void (*oninput)(Reader *r); // a new input begins
    bool raw;                   // batches of bytes from now on
    Batch *cur;                 // the bytes being read
    uint64_t nread;             // lines read: the sequence number of the next
};
void readinputs(Reader *r, int argc, char **argv);

} // namespace collate
