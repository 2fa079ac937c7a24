// collate on several threads: the same runs, the same merges and the same
// output as on one, with the work that does not depend on other work done
// at once.
//
// What runs at once:
// - The reading thread (the program's first) reads the inputs and cuts them
//   into batches of 100000 lines, exactly where one thread would spill; it
//   makes every run's file, in the order of the run numbers, and hands each
//   batch to a worker, which builds its lines and keys, sorts them, and
//   writes the run. So reading goes on while earlier batches are sorted and
//   written. The first batch is read and sorted as on one thread, each line
//   made as it comes, and its run made by the reading thread itself before
//   any worker starts: a sort that fits in memory holds its lines once, a
//   sort that spills is under way at once, and a directory that takes no
//   run fails it before threads exist. The last batch is sorted by the
//   reading thread too, which has nothing else to do by then.
// - A group of ten runs is merged by a worker as soon as its ten runs are
//   complete, beside the reading and beside other groups. Which runs form
//   which group is fixed by their numbers, as one thread merges them: ten
//   at a time in creation order, each group's result a new run at the end.
//   While the input is read, the number of a group's new run is not known
//   yet (it follows the last run the input makes), so such a run is
//   written to a file without a name, which gets its name, and its number,
//   once the input has ended; a group of runs 0 to 9 is only merged once an
//   eleventh run is certain, as there would be none with exactly ten.
// - Every merge, the final one included, reads its runs in blocks that the
//   workers read and parse (lines found, keys built) ahead of it, so the
//   final merge reads and writes at once; a merge waiting for a block
//   nobody has started parses it itself.
// Why the output cannot change: every batch holds the same lines as on one
// thread, sorted by the same sort; every merge is the same merge of the
// same runs, heads compared and kept on ties exactly as mergegroup does;
// sequence numbers come from a line's place in the input, not from the
// order in which threads get to it. The threads only decide when a piece
// of work is done, never what it makes.
//
// Failures and signals: the workers never end the program. A worker whose
// work fails (a read or a write, memory) records why and stops; the reading
// thread, which alone makes and removes files, tells the user and ends the
// program through finish, which removes every run. The workers hold the
// three ending signals, so the signal's cleanup runs on the reading thread,
// never in the middle of its changes to the runs; a run without a name goes
// with the process.
//
// Memory: batches waiting for a worker are bounded (half as many as there
// are workers, and two), each worker holds one batch's lines or one merge's
// blocks, and a worker's memory for batches goes once the input has ended;
// so it grows with the number of threads, never with the input.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace collate {

using vyr::fprint;

namespace {

enum {
    READSIZE = 1 << 20,   // the most the reading thread asks for at a time
    BATCHSIZE = 4 << 20,  // a batch's first buffer
    BLOCKSIZE = 1 << 16,  // bytes of a run read into one block by a merge into a run
    FINALBLOCK = 1 << 18, // by the final merge, which alone reads while it writes
    OUTSIZE = 1 << 18,    // a merge's output buffer
};

// ---- the workers and their queue ----

enum { Jidle, Jqueued, Jrunning, Jdone };

struct Job {
    void (*run)(Job *);
    std::atomic<int> state{Jidle};
    Job *next = nullptr;
    Job *prev = nullptr;
    struct Queue *queue = nullptr; // the one it waits in
    vyr::Evobj *wake = nullptr;    // told when it is done
};

// Why the first work that failed did: the status, and the message's verb,
// run and error text (a run without a name yet is named by its group).
struct Failure {
    const char *status;
    const char *verb; // none: the message was given
    int run, group;
    char err[vyr::ERRMAX];
};

struct Queue {
    Job *head = nullptr, *tail = nullptr;
};

struct Pool {
    vyr::QLock lock;
    Queue urgent; // blocks to read: merges wait for them
    Queue rest;   // batches and merges
    vyr::Evobj work;
    vyr::Evobj mainwake; // the reading thread's
    std::atomic<bool> failed{false};
    Failure failure;
    int nworkers = 0;
};

Pool pool;
thread_local bool isworker;
thread_local vyr::Evobj *selfwake; // the calling thread's wake-up

void enqueue(Queue *q, Job *j) {
    j->queue = q;
    j->next = nullptr;
    j->prev = q->tail;
    if (q->tail)
        q->tail->next = j;
    else
        q->head = j;
    q->tail = j;
}

void unqueue(Queue *q, Job *j) {
    if (j->prev)
        j->prev->next = j->next;
    else
        q->head = j->next;
    if (j->next)
        j->next->prev = j->prev;
    else
        q->tail = j->prev;
    j->next = j->prev = nullptr;
}

void post(Job *j, bool urgent) {
    j->wake = selfwake;
    qlock(&pool.lock);
    j->state.store(Jqueued, std::memory_order_relaxed);
    enqueue(urgent ? &pool.urgent : &pool.rest, j);
    qunlock(&pool.lock);
    esignal(&pool.work);
}

// The next job to run, taken off its queue; the lock is held.
Job *take() {
    Queue *q = pool.urgent.head ? &pool.urgent : &pool.rest;
    Job *j = q->head;
    if (j == nullptr) return nullptr;
    unqueue(q, j);
    j->state.store(Jrunning, std::memory_order_relaxed);
    return j;
}

void done(Job *j) {
    vyr::Evobj *w = j->wake;
    j->state.store(Jdone, std::memory_order_release);
    esignal(w);
}

void workermain(void *) {
    isworker = true;
    thread_local vyr::Evobj wake;
    selfwake = &wake;
    for (;;) {
        qlock(&pool.lock);
        Job *j = take();
        bool more = pool.urgent.head || pool.rest.head;
        qunlock(&pool.lock);
        if (j == nullptr) {
            ewait(&pool.work);
            continue;
        }
        if (more) esignal(&pool.work); // one wake-up may stand for several jobs
        j->run(j);
        done(j);
    }
}

bool isdone(Job *j) {
    return j->state.load(std::memory_order_acquire) == Jdone;
}

bool failed() {
    return pool.failed.load(std::memory_order_acquire);
}

// Until the job is done, or some work has failed: run here if nobody has
// started it.
void await(Job *j) {
    if (isdone(j)) return;
    qlock(&pool.lock);
    if (j->state.load(std::memory_order_relaxed) == Jqueued) {
        unqueue(j->queue, j);
        j->state.store(Jrunning, std::memory_order_relaxed);
        qunlock(&pool.lock);
        j->run(j);
        j->state.store(Jdone, std::memory_order_release);
        return;
    }
    qunlock(&pool.lock);
    while (!isdone(j) && !failed()) ewait(selfwake);
}

// Records the first failure; the reading thread tells it.
void fail(const char *status, const char *verb, int run, int group) {
    char err[vyr::ERRMAX];
    vyr::snprint(err, sizeof err, "%r");
    qlock(&pool.lock);
    if (!pool.failed.load(std::memory_order_relaxed)) {
        pool.failure = Failure{status, verb, run, group, {}};
        memcpy(pool.failure.err, err, sizeof err);
        pool.failed.store(true, std::memory_order_release);
    }
    qunlock(&pool.lock);
    esignal(&pool.mainwake);
}

void startworkers(int n) {
    if (pool.nworkers > 0) return;
    // The workers start with the ending signals held, and keep them so.
    vyr::termhold();
    for (int i = 0; i < n; i++)
        if (vyr::thread(workermain, nullptr) > 0) pool.nworkers++;
    vyr::termrelease();
}

// ---- the sort's state, the reading thread's ----

struct Batch;
struct Group;

struct State {
    const Opts *o;
    int threads;
    Batch *cur;      // being read
    Batch *inflight; // handed to the workers, oldest first
    int ninflight;
    Batch *spare;      // buffers to read into again
    int nbatches;      // handed over: the runs the input makes
    uint64_t nlines;   // lines handed over
    bool ended;        // every input is read
    bool early = true; // groups may be merged while the input is read
    bool *complete;    // complete[k]: run k is written and closed
    int ncomplete, captotal;
    // The groups: group g merges runs 10g to 10g + 9 into a new run; the
    // outputs of the first nunnamed have no names until the input ends.
    Group **groups;
    int ngroups, capgroups;
    int nstarted;   // groups handed to the workers, in order
    int nplanned;   // groups there are, once the input has ended
    int finalfirst; // the first run of the final merge
};

State st;

// Makes room in *p for need items (*cap of them now), doubling from first
// items or from *cap; returns the count before, where the new items begin.
// Ends the program when memory has run out.
template <class T, class Count> Count growarray(T **p, Count *cap, long need, long first) {
    Count was = *cap;
    if (need <= was) return was;
    long n = was ? 2L * was : first;
    while (n < need) n *= 2;
    T *q = (T *)vyr::realloc(*p, n * sizeof(T));
    if (q == nullptr) outofmem();
    *p = q;
    *cap = (Count)n;
    return was;
}

void growcomplete(int k) {
    int was = growarray(&st.complete, &st.captotal, k + 1, 256);
    memset(st.complete + was, 0, st.captotal - was);
}

// ---- blocks of runs and the merge ----

// A line of a block: its key (in place, or among the block's keys) and its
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

// One run read by a merge, through two blocks: one merged, one filled.
struct Source {
    Job fill;        // first: the job is the source
    const Rec *r;    // the line at the head, in blk[cur]
    const Rec *rend; // the end of blk[cur]'s lines
    const Opts *o;
    int fd, run;
    long blocksize;
    Block blk[2];
    int cur, filling;
    bool eof, bad;
};

void growtext(Block *b, long need) {
    growarray(&b->text, &b->cap, need, BLOCKSIZE);
}

void freeblock(Block *b) {
    vyr::free(b->text);
    vyr::free(b->recs);
    vyr::free(b->keys);
}

inline void setlead(Rec *r) {
    uint64_t v = 0;
    memcpy(&v, r->key, r->keylen < 8 ? r->keylen : 8);
    r->lead = __builtin_bswap64(v);
}

// The lines of text[0..used) as records, each key built as a line read
// back from a run has it.
void parse(const Opts *o, Block *b) {
    const char eol = o->eol;
    const bool inplace = plainlines(o), seq = o->seqkeys;
    char *p = b->text, *end = b->text + b->used;
    long nkey = 0;
    int n = 0;
    uint8_t zero[SEQLEN];
    putseq(zero, 0);
    while (p < end) {
        char *e = (char *)memchr(p, eol, end - p);
        long len = e - p + 1;
        growarray(&b->recs, &b->reccap, n + 1, 1024);
        Rec *r = &b->recs[n++];
        const char *text = p;
        const uint8_t *sq = nullptr;
        if (seq) {
            // Under -s a run's line begins with its sequence number.
            if (len > SEQLEN) {
                sq = (const uint8_t *)p;
                text = p + SEQLEN;
                len -= SEQLEN;
            } else
                sq = zero;
        }
        r->text = text;
        r->len = len;
        if (inplace && !needsescape(text, len - 1)) {
            e[0] = 0x00;
            r->key = (const uint8_t *)text;
            r->keylen = len;
        } else {
            const Keybuf *k = linekey(o, text, len, sq);
            growarray(&b->keys, &b->keycap, nkey + k->len, BLOCKSIZE);
            memcpy(b->keys + nkey, k->bytes, k->len);
            r->key = nullptr; // among the keys, at lead, once they stop moving
            r->lead = nkey;
            r->keylen = k->len;
            nkey += k->len;
        }
        p = e + 1;
    }
    b->nrecs = n;
    for (int i = 0; i < n; i++) {
        Rec *r = &b->recs[i];
        if (r->key == nullptr) r->key = b->keys + r->lead;
        setlead(r);
    }
}

// Reads the next block of a source: what the block before left of its last
// line, then as much as fits, cut after the last whole line.
void fillsource(Job *j) {
    Source *s = (Source *)j;
    Block *b = &s->blk[s->filling], *prev = &s->blk[1 - s->filling];
    long tail = prev->len - prev->used;
    growtext(b, tail + s->blocksize);
    if (tail > 0) memcpy(b->text, prev->text + prev->used, tail);
    b->len = tail;
    b->nrecs = 0;
    b->end = true;
    if (failed()) return;
    for (;;) {
        while (!s->eof && b->len < b->cap) {
            long n = vyr::read(s->fd, b->text + b->len, b->cap - b->len);
            if (n < 0) {
                s->bad = true;
                fail("read", "read", s->run, -1);
                return;
            }
            if (n == 0) s->eof = true;
            b->len += n;
        }
        const char *last = (const char *)memrchr(b->text, s->o->eol, b->len);
        b->used = last ? last - b->text + 1 : 0;
        if (b->used > 0 || s->eof) break;
        growtext(b, 2 * b->cap); // a line longer than the block
    }
    if (s->eof && b->used < b->len) {
        // Not a run this program wrote: its last line gets its end.
        growtext(b, b->len + 1);
        b->text[b->len++] = s->o->eol;
        b->used = b->len;
    }
    parse(s->o, b);
    b->end = s->eof && b->used == b->len;
}

// The first block of each source is read at once, then the next of each
// while the first is merged.
void opensource(Source *s, const Opts *o, int fd, int run, long blocksize) {
    s->fill.run = fillsource;
    s->blocksize = blocksize;
    s->o = o;
    s->fd = fd;
    s->run = run;
    s->cur = 0;
    s->filling = 0;
    s->eof = s->bad = false;
    post(&s->fill, true);
}

void setrecs(Source *s) {
    Block *b = &s->blk[s->cur];
    s->r = b->recs;
    s->rend = b->recs + b->nrecs;
}

// Moves on to the source's next line; false when it has none.
inline bool advance(Source *s) {
    if (++s->r < s->rend) {
        // Each source comes to the head again a few lines on: its next
        // records and their texts are fetched meanwhile.
        __builtin_prefetch(s->r + 4);
        if (s->r + 2 < s->rend) {
            __builtin_prefetch(s->r[2].text);
            __builtin_prefetch(s->r[2].key);
        }
        return true;
    }
    Block *b = &s->blk[s->cur];
    if (b->end || s->bad) return false;
    await(&s->fill);
    if (s->bad || failed()) return false;
    s->cur = s->filling;
    setrecs(s);
    b = &s->blk[s->cur];
    if (!b->end) {
        s->filling = 1 - s->cur;
        post(&s->fill, true);
    }
    return b->nrecs > 0;
}

// As keycmp compares two keys, given their leads. The leads decide when
// they differ within both keys; beyond the shorter key's end they do not,
// as keycmp takes a key that is a prefix of the other for equal.
inline int leadcmp(uint64_t alead, const uint8_t *a, int an, uint64_t blead, const uint8_t *b,
                   int bn) {
    if (uint64_t x = alead ^ blead) {
        int at = __builtin_clzll(x) >> 3;
        if (at < an && at < bn) return alead > blead ? 1 : -1;
    }
    return bytecmp(a, an, b, bn);
}

// A source in a merge's list, with its head's lead at hand.
struct Head {
    uint64_t lead;
    int32_t keylen;
    Source *s;
};

inline void sethead(Head *h) {
    const Rec *r = h->s->r;
    h->lead = r->lead;
    h->keylen = r->keylen;
}

inline int headcmp(const Head *a, const Head *b) {
    return leadcmp(a->lead, a->s->r->key, a->keylen, b->lead, b->s->r->key, b->keylen);
}

// The head that changed moves down past every source whose head is
// smaller, as in mergegroup.
void sinkhead(Head *list, int n) {
    Head h = list[0];
    int j = 0;
    for (; j + 1 < n && headcmp(&h, &list[j + 1]) > 0; j++) list[j] = list[j + 1];
    list[j] = h;
}

// Merges the sources, first to last, into emit, as mergegroup merges runs:
// the heads sorted by insertion (equal ones keep their order), the head
// written until a later head is smaller, -u dropping a line whose key is
// the last written's.
template <typename Emit> void merge(const Opts *o, Source *src, int n, Emit emit) {
    Head list[MERGEWAY];
    int nlist = 0;
    for (int j = 0; j < n; j++) {
        Source *s = &src[j];
        await(&s->fill);
        if (failed()) return;
        Block *b = &s->blk[0];
        setrecs(s);
        if (!b->end) {
            s->filling = 1;
            post(&s->fill, true);
        }
        if (b->nrecs == 0) continue;
        Head h{0, 0, s};
        sethead(&h);
        int i = nlist++;
        for (; i > 0 && headcmp(&list[i - 1], &h) > 0; i--) list[i] = list[i - 1];
        list[i] = h;
    }
    uint8_t *last = nullptr; // the key written last, for -u
    int lastlen = 0, lastcap = 0;
    bool havelast = false;
    while (nlist > 0) {
        for (;;) {
            Head *h = &list[0];
            const Rec *r = h->s->r;
            if (o->uniqmode && havelast && samebytes(o, last, lastlen, r->key, r->keylen)) {
                // dropped
            } else {
                emit(r);
                if (o->uniqmode) {
                    if (r->keylen > lastcap) {
                        lastcap = r->keylen * 2;
                        vyr::free(last);
                        last = (uint8_t *)vyr::malloc(lastcap);
                        if (last == nullptr) outofmem();
                    }
                    memcpy(last, r->key, r->keylen);
                    lastlen = r->keylen;
                    havelast = true;
                }
            }
            if (!advance(h->s)) {
                if (failed()) {
                    vyr::free(last);
                    return;
                }
                list[0] = list[--nlist];
                break;
            }
            sethead(h);
            if (nlist > 1 && headcmp(h, &list[1]) > 0) break;
        }
        sinkhead(list, nlist);
    }
    vyr::free(last);
}

// Ends a merge: no fill of its sources is still running.
void closesources(Source *src, int n) {
    for (int j = 0; j < n; j++) {
        Source *s = &src[j];
        int state = s->fill.state.load(std::memory_order_acquire);
        if (state == Jqueued || state == Jrunning) {
            await(&s->fill);
            while (!isdone(&s->fill)) ewait(selfwake);
        }
        freeblock(&s->blk[0]);
        freeblock(&s->blk[1]);
    }
}

// ---- batches ----

struct Batch {
    Job job; // first: the job is the batch
    char *raw;
    long cap, len;
    long whole; // the bytes of whole lines; a line being read follows
    int nlines;
    uint64_t first; // the sequence number of the first line
    int run, fd;
    Batch *next;
};

thread_local void **sorted; // a worker's array of lines
thread_local char *runbuf;  // a worker's run, as it is written

// Buffers the reading thread read batches into, given back by the workers
// as soon as a batch's lines are made, so that the reading goes on in
// memory it has used before.
struct Spare {
    char *p;
    long cap;
};
enum { NSPARE = 2 * MAXTHREADS };
Spare spareraw[NSPARE];
int nspareraw; // under the pool's lock

void giveraw(char *p, long cap) {
    qlock(&pool.lock);
    bool kept = nspareraw < NSPARE;
    if (kept) spareraw[nspareraw++] = Spare{p, cap};
    qunlock(&pool.lock);
    if (!kept) vyr::free(p);
}

void growraw(Batch *b, long need) {
    growarray(&b->raw, &b->cap, need, BATCHSIZE);
}

// Builds the batch's lines and keys, gives its buffer back, sorts the lines
// and writes them as its run.
void sortbatch(Job *j) {
    Batch *b = (Batch *)j;
    const Opts *o = st.o;
    if (failed()) return;
    if (sorted == nullptr) {
        sorted = (void **)vyr::malloc(NLINES * sizeof(void *));
        if (sorted == nullptr) outofmem();
    }
    const char eol = o->eol;
    const char *p = b->raw;
    uint8_t seq[SEQLEN];
    for (int i = 0; i < b->nlines; i++) {
        const char *e = (const char *)memchr(p, eol, b->raw + b->whole - p);
        int len = e - p + 1;
        if (o->seqkeys) putseq(seq, b->first + i);
        sorted[i] = makeline(o, p, len, o->seqkeys ? seq : nullptr, Mbatch);
        p = e + 1;
    }
    giveraw(b->raw, b->cap);
    b->raw = nullptr;
    b->cap = 0;
    sortlines(sorted, b->nlines);
    // Written in pieces from a buffer of the worker's.
    if (runbuf == nullptr) {
        runbuf = (char *)vyr::malloc(OUTSIZE);
        if (runbuf == nullptr) outofmem();
    }
    long n = 0;
    bool bad = false;
    auto flush = [&] {
        bad = bad || vyr::write(b->fd, runbuf, n) != n;
        n = 0;
    };
    for (int i = 0; i < b->nlines && !bad; i++) {
        if (i + 8 < b->nlines) __builtin_prefetch(sorted[i + 8]);
        Line *l = (Line *)sorted[i];
        if (o->seqkeys) {
            if (n + SEQLEN > OUTSIZE) flush();
            memcpy(runbuf + n, l->key->bytes + l->key->len - SEQLEN, SEQLEN);
            n += SEQLEN;
        }
        // A key held in place has 0x00 for the line's end; the sort is done.
        l->text[l->len - 1] = eol;
        if (l->len > OUTSIZE) {
            flush();
            bad = bad || vyr::write(b->fd, l->text, l->len) != l->len;
            continue;
        }
        if (n + l->len > OUTSIZE) flush();
        memcpy(runbuf + n, l->text, l->len);
        n += l->len;
    }
    batchreset();
    if (bad || vyr::write(b->fd, runbuf, n) != n || (vyr::close(b->fd) < 0 && errno != EINTR))
        fail("write", "write", b->run, -1);
    b->fd = -1;
}

Batch *newbatch() {
    Batch *b = st.spare;
    if (b != nullptr)
        st.spare = b->next;
    else {
        b = new Batch{};
        b->job.run = sortbatch;
    }
    b->len = b->whole = 0;
    b->nlines = 0;
    b->next = nullptr;
    b->fd = -1;
    if (b->raw == nullptr) {
        qlock(&pool.lock);
        if (nspareraw > 0) {
            Spare r = spareraw[--nspareraw];
            b->raw = r.p;
            b->cap = r.cap;
        }
        qunlock(&pool.lock);
    }
    growraw(b, BATCHSIZE);
    return b;
}

// ---- groups ----

struct Group {
    Job job; // first: the job is the group
    int g, first;
    int out;   // its run, -1 while it has no name
    int outfd; // open until the run is complete and named
    int infd[MERGEWAY];
    bool started, finished;
};

// A merge's output: a run, written in large pieces.
struct Runout {
    Group *gr;
    char *buf;
    long n;
    bool bad;
};

void flushout(Runout *w) {
    if (!w->bad && w->n > 0 && vyr::write(w->gr->outfd, w->buf, w->n) != w->n) {
        w->bad = true;
        fail("write", "write", -1, w->gr->g);
    }
    w->n = 0;
}

inline void putout(Runout *w, const void *p, long n) {
    if (w->n + n > OUTSIZE) {
        flushout(w);
        if (n > OUTSIZE) {
            if (!w->bad && vyr::write(w->gr->outfd, p, n) != n) {
                w->bad = true;
                fail("write", "write", -1, w->gr->g);
            }
            return;
        }
    }
    memcpy(w->buf + w->n, p, n);
    w->n += n;
}

std::atomic<bool> nomorebatches; // the input has ended and every batch is sorted

void mergejob(Job *j) {
    Group *gr = (Group *)j;
    const Opts *o = st.o;
    if (failed()) return;
    if (nomorebatches.load(std::memory_order_relaxed) && sorted != nullptr) {
        // This worker sorts no more: what it kept for batches goes.
        batchrelease();
        vyr::free(sorted);
        sorted = nullptr;
    }
    Source src[MERGEWAY];
    for (int k = 0; k < MERGEWAY; k++)
        opensource(&src[k], o, gr->infd[k], gr->first + k, BLOCKSIZE);
    Runout w{gr, (char *)vyr::malloc(OUTSIZE), 0, false};
    if (w.buf == nullptr) outofmem();
    const char eol = o->eol;
    merge(o, src, MERGEWAY, [&](const Rec *r) {
        if (o->seqkeys) putout(&w, r->key + r->keylen - SEQLEN, SEQLEN);
        if (r->len <= OUTSIZE - w.n) {
            memcpy(w.buf + w.n, r->text, r->len);
            w.buf[w.n + r->len - 1] = eol;
            w.n += r->len;
        } else {
            putout(&w, r->text, r->len - 1);
            putout(&w, &eol, 1);
        }
    });
    flushout(&w);
    vyr::free(w.buf);
    closesources(src, MERGEWAY);
}

// ---- the reading thread's side ----

[[noreturn]] void tellfailure() {
    qlock(&pool.lock);
    Failure f = pool.failure;
    qunlock(&pool.lock);
    if (f.verb != nullptr) {
        const char *name;
        if (f.run >= 0)
            name = runname(f.run);
        else {
            Group *gr = st.groups[f.group];
            name = gr->out >= 0 ? runname(gr->out) : rundirname();
        }
        fprint(2, "sort: %s %s: %s\n", f.verb, name, f.err);
    }
    finish(f.status);
}

void checkfailure() {
    if (failed()) tellfailure();
}

Group *groupat(int g) {
    if (g >= st.capgroups) {
        int was = growarray(&st.groups, &st.capgroups, g + 1, 64);
        memset(st.groups + was, 0, (st.capgroups - was) * sizeof(Group *));
    }
    if (st.groups[g] == nullptr) {
        Group *gr = new Group{};
        gr->job.run = mergejob;
        gr->g = g;
        gr->first = g * MERGEWAY;
        gr->out = -1;
        gr->outfd = -1;
        st.groups[g] = gr;
        if (g >= st.ngroups) st.ngroups = g + 1;
    }
    return st.groups[g];
}

bool inputscomplete(int g) {
    int first = g * MERGEWAY;
    for (int k = first; k < first + MERGEWAY; k++)
        if (k >= st.captotal || !st.complete[k]) return false;
    return true;
}

void startgroup(Group *gr) {
    for (int k = 0; k < MERGEWAY; k++) {
        const char *name = runname(gr->first + k);
        gr->infd[k] = vyr::open(name, 0);
        if (gr->infd[k] < 0) {
            fprint(2, "sort: reopen %s: %r\n", name);
            finish("open");
        }
    }
    gr->started = true;
    st.nstarted++;
    startworkers(st.threads - 1);
    post(&gr->job, false);
}

void closerun(Group *gr) {
    if (vyr::close(gr->outfd) < 0 && errno != EINTR) {
        fprint(2, "sort: write %s: %r\n", runname(gr->out));
        finish("write");
    }
    gr->outfd = -1;
    growcomplete(gr->out);
    st.complete[gr->out] = true;
}

// Starts the groups that can be: while reading, those of ten complete runs
// of the input, when a run after them is certain; once the input has ended,
// every group of complete runs, their runs made in order.
void startgroups() {
    for (;;) {
        int g = st.nstarted;
        if (!st.ended) {
            // Group g exists once the run after its last is under way.
            if (!st.early || st.nbatches < (g + 1) * MERGEWAY + 1 || !inputscomplete(g)) return;
            Group *gr = groupat(g);
            gr->outfd = createunnamed(st.o);
            if (gr->outfd < 0) {
                // No file without a name here: groups wait for the input's end.
                st.early = false;
                return;
            }
            startgroup(gr);
            continue;
        }
        if (g >= st.nplanned || !inputscomplete(g)) return;
        // Made in order: the runs of the groups before it first.
        for (int k = 0; k <= g; k++) {
            Group *gr = groupat(k);
            if (gr->out < 0 && gr->outfd < 0) {
                gr->outfd = createrun(st.o);
                gr->out = nruns - 1;
            }
        }
        startgroup(groupat(g));
    }
}

// Takes in what the workers have done; with wait, first waits until some
// of it is done (or runs a job nobody has started).
void service(bool wait) {
    for (;;) {
        checkfailure();
        bool progress = false;
        for (Batch **bp = &st.inflight; *bp != nullptr;) {
            Batch *b = *bp;
            if (!isdone(&b->job)) {
                bp = &b->next;
                continue;
            }
            checkfailure();
            *bp = b->next;
            st.ninflight--;
            growcomplete(b->run);
            st.complete[b->run] = true;
            st.ncomplete++;
            b->next = st.spare;
            st.spare = b;
            progress = true;
        }
        for (int g = 0; g < st.ngroups; g++) {
            Group *gr = st.groups[g];
            if (gr == nullptr || !gr->started || gr->finished || !isdone(&gr->job)) continue;
            checkfailure();
            gr->finished = true;
            for (int k = 0; k < MERGEWAY; k++) vyr::close(gr->infd[k]);
            for (int k = gr->first; k < gr->first + MERGEWAY; k++) removerun(k);
            if (gr->out >= 0) closerun(gr); // else once it is named
            progress = true;
        }
        startgroups();
        if (progress || !wait) return;
        qlock(&pool.lock);
        Job *j = take();
        qunlock(&pool.lock);
        if (j != nullptr) {
            j->run(j);
            done(j);
            continue;
        }
        ewait(&pool.mainwake);
    }
}

// A full batch goes to the workers, and its run is made. The last is
// sorted here: once the input has ended, the reading thread has nothing
// else to do.
void handoff(Batch *b, bool here = false) {
    b->first = st.nlines;
    st.nlines += b->nlines;
    b->fd = createrun(st.o);
    b->run = nruns - 1;
    st.nbatches++;
    if (here) {
        sortbatch(&b->job);
        checkfailure();
        growcomplete(b->run);
        st.complete[b->run] = true;
        st.ncomplete++;
        b->next = st.spare;
        st.spare = b;
    } else {
        startworkers(st.threads - 1);
        b->next = nullptr;
        Batch **bp = &st.inflight;
        while (*bp) bp = &(*bp)->next;
        *bp = b;
        st.ninflight++;
        post(&b->job, false);
    }
    service(false);
    // Batches wait for a worker when the workers are merging; the most
    // that wait is bounded, and so is their memory.
    while (st.ninflight > pool.nworkers / 2 + 2) service(true);
}

// Counts the lines of the bytes read from whole on; a batch that is full
// with more bytes after it is handed over, the bytes going to a new one.
void countlines(const Opts *o) {
    for (;;) {
        Batch *b = st.cur;
        char *p = b->raw + b->whole, *end = b->raw + b->len;
        while (b->nlines < NLINES) {
            char *e = (char *)memchr(p, o->eol, end - p);
            if (e == nullptr) break;
            p = e + 1;
            b->nlines++;
        }
        b->whole = p - b->raw;
        if (b->nlines < NLINES || p == end) return;
        Batch *nb = newbatch();
        growraw(nb, end - p + READSIZE);
        memcpy(nb->raw, p, end - p);
        nb->len = end - p;
        b->len = b->whole;
        st.cur = nb;
        handoff(b);
    }
}

// The first batch is read as on one thread, each line made as it comes;
// the lines of the bytes in the buffer from whole on that are complete go
// into it until it is full, and the rest stays for countlines.
void firstlines(const Opts *o) {
    Batch *b = st.cur;
    char *p = b->raw + b->whole, *end = b->raw + b->len;
    while (nlines < NLINES) {
        char *e = (char *)memchr(p, o->eol, end - p);
        if (e == nullptr) break;
        lines[nlines++] = inputline(o, p, e - p + 1, Mbatch);
        p = e + 1;
    }
    // What is left moves to the front, so that the buffer holds no more
    // than a read and a line.
    long left = end - p;
    memmove(b->raw, p, left);
    b->len = left;
    b->whole = 0;
}

// A first batch that is full with more bytes after it becomes run 0, made
// here as on one thread, and the reading goes on in batches.
bool firstfull() {
    if (st.nbatches > 0 || nlines < NLINES || st.cur->len == 0) return false;
    st.nlines = nlines;
    spillrun(st.o);
    st.nbatches = 1;
    growcomplete(0);
    st.complete[0] = true;
    st.ncomplete = 1;
    return true;
}

void readfd(const Opts *o, int fd, const char *name) {
    for (;;) {
        Batch *b = st.cur;
        if (b->cap - b->len < READSIZE / 4) growraw(b, b->len + READSIZE);
        long room = b->cap - b->len;
        long n = vyr::read(fd, b->raw + b->len, room < READSIZE ? room : (long)READSIZE);
        if (n < 0) {
            fprint(2, "sort: read %s: %r\n", name);
            finish("read");
        }
        if (n == 0) break;
        if (st.nbatches == 0) {
            b->len += n;
            if (!firstfull()) {
                firstlines(o);
                firstfull();
            }
            if (st.nbatches == 0) {
                if (b->len > INT32_MAX - 64) outofmem();
                continue;
            }
            countlines(o);
            continue;
        }
        if (b->nlines == NLINES) {
            // A full batch: what comes now begins the next.
            Batch *nb = newbatch();
            memcpy(nb->raw, b->raw + b->len, n);
            nb->len = n;
            st.cur = nb;
            handoff(b);
        } else
            b->len += n;
        if (st.cur->len - st.cur->whole > INT32_MAX - 64) outofmem();
        countlines(o);
    }
    Batch *b = st.cur;
    if (b->len > b->whole) {
        fprint(2, "sort: newline added\n");
        growraw(b, b->len + 1);
        b->raw[b->len++] = o->eol;
        if (st.nbatches == 0) {
            firstfull();
            if (st.nbatches == 0) {
                firstlines(o);
                return;
            }
        }
        b->whole = b->len;
        b->nlines++;
    }
}

void readname(const Opts *o, const char *name) {
    if (strcmp(name, "-") == 0) {
        readfd(o, 0, name);
        return;
    }
    int fd = vyr::open(name, 0);
    if (fd < 0) {
        fprint(2, "sort: open %s: %r\n", name);
        finish("open");
    }
    readfd(o, fd, name);
    vyr::close(fd);
}

// At most 100000 lines: sorted in memory as on one thread.
[[noreturn]] void inmemory(const Opts *o) {
    int fd = openoutput(o);
    Bstream out;
    Battach(&out, fd, 1);
    setoutput(&out, o->outname);
    writeall(o, &out);
    closeoutput(&out, fd);
    finish(nullptr);
}

// Once the input has ended: the groups as one thread would merge them,
// and the runs of those already merging named.
void plan() {
    int i = 0, n = st.nbatches, g = 0;
    while (n - i > MERGEWAY) {
        g++;
        n++;
        i += MERGEWAY;
    }
    st.nplanned = g;
    st.finalfirst = i;
    for (int k = 0; k < st.nstarted; k++) {
        Group *gr = st.groups[k];
        linkrun(st.o, gr->outfd);
        gr->out = nruns - 1;
        if (gr->finished) closerun(gr);
    }
}

[[noreturn]] void finalmerge(const Opts *o) {
    int first = st.finalfirst, n = nruns - first;
    // Nothing is sorted here any more.
    batchrelease();
    vyr::free(sorted);
    sorted = nullptr;
    vyr::free(lines);
    lines = nullptr;
    int fd = openoutput(o);
    Bstream out;
    Battach(&out, fd, 1);
    setoutput(&out, o->outname);
    Source src[MERGEWAY];
    for (int j = 0; j < n; j++) {
        const char *name = runname(first + j);
        int rfd = vyr::open(name, 0);
        if (rfd < 0) {
            fprint(2, "sort: reopen %s: %r\n", name);
            finish("open");
        }
        opensource(&src[j], o, rfd, first + j, FINALBLOCK);
    }
    startworkers(st.threads - 1);
    merge(o, src, n, [&](const Rec *r) { emittext(o, &out, r->text, r->len); });
    checkfailure();
    closesources(src, n);
    for (int j = 0; j < n; j++) vyr::close(src[j].fd);
    for (int k = first; k < nruns; k++) removerun(k);
    closeoutput(&out, fd);
    finish(nullptr);
}

} // namespace

bool onworker() {
    return isworker;
}

void workerfinish(const char *status) {
    fail(status, nullptr, -1, -1);
    vyr::Evobj never;
    for (;;) ewait(&never);
}

void sortparallel(const Opts *o, int argc, char **argv, int threads) {
    st.o = o;
    st.threads = threads;
    selfwake = &pool.mainwake;
    st.cur = newbatch();
    lines = (void **)vyr::malloc(NLINES * sizeof(void *));
    if (lines == nullptr) outofmem();
    for (int i = 1; i < argc; i++)
        if (argv[i] != nullptr) readname(o, argv[i]);
    if (o->ninputs == 0) readname(o, "-");
    if (st.nbatches == 0) inmemory(o);
    Batch *last = st.cur;
    st.cur = nullptr;
    handoff(last, true);
    while (st.ninflight > 0) service(true);
    st.ended = true;
    nomorebatches.store(true, std::memory_order_relaxed);
    plan();
    startgroups();
    for (;;) {
        bool all = true;
        for (int g = 0; g < st.nplanned && all; g++) all = st.groups[g] && st.groups[g]->finished;
        if (all) break;
        service(true);
    }
    finalmerge(o);
}

} // namespace collate
