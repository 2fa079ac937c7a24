// collate's main: reading every input into lines with their keys, the check
// mode, runs of 100000 sorted lines in temporary files, their merge ten at a
// time, unique output, the output file, and the exit statuses.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cerrno>
#include <cstring>

namespace collate {

using vyr::fprint;

void **lines;
int nlines;
int nruns;
void (*finishhook)(const char *status);

namespace {

enum {
    PIDMOD = 1000,      // the process number in run names is taken modulo this
    WIDEFIELD = 1000,   // the first of the wider fields tried when a name is taken
    MAXFIELDS = 100000, // fields tried before giving up
    CHUNK = 1 << 20,    // the arena's unit
    BIGLINE = CHUNK / 8,
    LOOKAHEAD = 8, // lines fetched ahead when writing a sorted batch
    NAMEROOM = 32, // a run name beyond its directory: "/sort.", two numbers, a point
};

// ---- memory for lines ----
//
// The lines of one batch (up to 100000 read for sorting in memory) and their
// keys are carved from an arena and all released together once the batch is
// written; elsewhere (check mode, merging) each line and key is allocated
// and freed on its own.

struct Chunk {
    Chunk *next;
    size_t size;
};

bool pooling;    // allocate from the arena
Chunk *chunks;   // the arena's chunks, kept from batch to batch
Chunk *curchunk; // the chunk being filled
char *cur, *curend;
Chunk *bigchunks; // blocks of single long lines, freed with the batch

char *chunkdata(Chunk *c) {
    return (char *)(c + 1);
}

void *poolalloc(size_t n) {
    n = (n + 7) & ~(size_t)7;
    if (n > BIGLINE) {
        Chunk *c = (Chunk *)vyr::malloc(sizeof(Chunk) + n);
        if (c == nullptr) outofmem();
        c->next = bigchunks;
        c->size = n;
        bigchunks = c;
        return chunkdata(c);
    }
    if (cur == nullptr || (size_t)(curend - cur) < n) {
        Chunk *c = curchunk ? curchunk->next : chunks;
        if (c == nullptr) {
            c = (Chunk *)vyr::malloc(sizeof(Chunk) + CHUNK);
            if (c == nullptr) outofmem();
            c->next = nullptr;
            c->size = CHUNK;
            if (curchunk)
                curchunk->next = c;
            else
                chunks = c;
        }
        curchunk = c;
        cur = chunkdata(c);
        curend = cur + c->size;
    }
    void *p = cur;
    cur += n;
    return p;
}

void poolreset() {
    while (bigchunks != nullptr) {
        Chunk *c = bigchunks;
        bigchunks = c->next;
        vyr::free(c);
    }
    curchunk = nullptr;
    cur = curend = nullptr;
}

// Outside the arena, lines and keys come and go one at a time, a few alive
// at once (a merge holds one line per run); freed blocks are kept by size
// class and handed out again instead of going back to malloc.
struct Block {
    Block *next; // while free
    int cls;
};

enum {
    MINCLASS = 5,  // 32 bytes
    MAXCLASS = 16, // blocks up to 64 KB are kept
};

Block *freeblocks[MAXCLASS + 1];

void *blockalloc(size_t n) {
    // The smallest power of two that holds the block, at least 1 << MINCLASS.
    size_t need = n + sizeof(Block) - 1;
    int cls = need < ((size_t)1 << MINCLASS) ? MINCLASS : 64 - __builtin_clzll(need);
    Block *b;
    if (cls <= MAXCLASS && freeblocks[cls] != nullptr) {
        b = freeblocks[cls];
        freeblocks[cls] = b->next;
    } else {
        b = (Block *)vyr::malloc((size_t)1 << cls);
        if (b == nullptr) outofmem();
        b->cls = cls;
    }
    return b + 1;
}

void blockfree(void *p) {
    if (p == nullptr) return;
    Block *b = (Block *)p - 1;
    if (b->cls > MAXCLASS) {
        vyr::free(b);
        return;
    }
    b->next = freeblocks[b->cls];
    freeblocks[b->cls] = b;
}

// Frees a line and its key made outside the arena.
void release(Line *l) {
    if (!keyinplace(l)) blockfree(l->key);
    blockfree(l);
}

void *lalloc(size_t n) {
    return pooling ? poolalloc(n) : blockalloc(n);
}

Line *dupline(const Line *l) {
    Line *d = newline(l->len);
    memcpy(d->text, l->text, l->len);
    if (keyinplace(l)) {
        d->key = (Key *)&d->len;
        return d;
    }
    d->key = newkey(l->key->len);
    memcpy(d->key->bytes, l->key->bytes, l->key->len);
    return d;
}

// ---- runs and their names ----
//
// Run k is created exclusively as "dir/sort.FFF.KKK": FFF is the process
// number modulo 1000 until a name is found taken, then 1000 and up, and each
// run remembers the field it has now, so that finish and a signal remove
// exactly the runs still there and never a name someone else took after
// one of them was removed. Names are formatted by hand into buffers made
// before the first run, so that the signal can name the runs too.

Bstream *outstream; // the output
int writtenrun;     // the run being written, when it is not the output

int pidfield = -1;
int *runfield; // the field in the name of each run made; -1 once it is removed
int runcap;
const char *rundir;
size_t rundirlen;
char *namebuf; // runname's
char *termbuf; // the signal's
size_t namesize;

// At least three digits, as "%.3d" gives them.
char *putnumber(char *p, int v) {
    char d[12];
    int n = 0;
    do {
        d[n++] = '0' + v % 10;
        v /= 10;
    } while (v > 0);
    while (n < 3) d[n++] = '0';
    while (n > 0) *p++ = d[--n];
    return p;
}

// "sort.FFF.KKK" at p.
char *formatleaf(char *p, int field, int k) {
    memcpy(p, "sort.", 5);
    p = putnumber(p + 5, field);
    *p++ = '.';
    *putnumber(p, k) = 0;
    return p;
}

char *formatname(char *buf, int field, int k) {
    memcpy(buf, rundir, rundirlen);
    buf[rundirlen] = '/';
    formatleaf(buf + rundirlen + 1, field, k);
    return buf;
}

void setupnames() {
    if (namebuf != nullptr) return;
    pidfield = vyr::getpid() % PIDMOD;
    if (pidfield == 0) pidfield = 1;
    rundir = tmpdir ? tmpdir : "/tmp";
    rundirlen = strlen(rundir);
    namesize = rundirlen + NAMEROOM;
    namebuf = (char *)vyr::malloc(namesize);
    termbuf = (char *)vyr::malloc(namesize);
    if (namebuf == nullptr || termbuf == nullptr) outofmem();
}

// A hangup, an interrupt or a termination request: the runs go, then the
// signal ends the process.
void onterm() {
    if (termbuf == nullptr) return;
    for (int k = 0; k < nruns; k++)
        if (runfield[k] >= 0) vyr::termremove(formatname(termbuf, runfield[k], k));
}

void removerun(int k) {
    if (runfield[k] < 0) return;
    vyr::termhold();
    vyr::remove(runname(k));
    runfield[k] = -1;
    vyr::termrelease();
}

// Gives run k the name it has under field f, never replacing a file.
int renamerun(int k, int f) {
    vyr::DirRecord d;
    if (vyr::dirstat(runname(k), &d) < 0) return -1;
    formatleaf(d.name, f, k);
    return vyr::dirwstat(runname(k), &d);
}

// Moves on to the next process-number field and carries the runs made so
// far over to it; a name taken there moves on again. False when every field
// tried is taken.
bool movefield() {
    for (int tries = 0; tries < MAXFIELDS; tries++) {
        pidfield = pidfield < WIDEFIELD ? WIDEFIELD : pidfield + 1;
        bool moved = true;
        for (int k = 0; k < nruns && moved; k++) {
            if (runfield[k] < 0 || runfield[k] == pidfield) continue;
            vyr::termhold();
            int r = renamerun(k, pidfield);
            int e = errno;
            if (r == 0) runfield[k] = pidfield;
            vyr::termrelease();
            if (r < 0 && e != EEXIST) {
                fprint(2, "sort: rename %s: %r\n", runname(k));
                finish("create");
            }
            moved = r == 0;
        }
        if (moved) return true;
    }
    return false;
}

// Makes the next run's file, exclusively and readable by its owner only.
// When its name is taken (another collate, a leftover, or a file or link
// planted there) the runs move to another field, so that two collates never
// share run names and nobody can stop a sort by taking names.
int createrun() {
    setupnames();
    for (int tries = 0;; tries++) {
        vyr::termhold();
        if (nruns == runcap) {
            int cap = runcap ? 2 * runcap : 64;
            int *f = (int *)vyr::realloc(runfield, cap * sizeof(int));
            if (f == nullptr) outofmem();
            runfield = f;
            runcap = cap;
        }
        const char *name = runname(nruns);
        int fd = vyr::create(name, vyr::OWRITE | vyr::OEXCL, 0600);
        int e = errno;
        if (fd >= 0) {
            writtenrun = nruns;
            runfield[nruns++] = pidfield;
        }
        vyr::termrelease();
        if (fd >= 0) return fd;
        if (e != EEXIST || tries == MAXFIELDS || !movefield()) {
            fprint(2, "sort: create %s: %r\n", runname(nruns));
            finish("create");
        }
    }
}

Line *nextrunline(Bstream *b);

// ---- writing ----

// A write that failed ends the sort; the runs go, the one being written
// included. A reader that has gone away (a sorter cut off by head) is no
// news worth a message.
[[noreturn]] void writefailed(Bstream *b) {
    if (errno != EPIPE) {
        const char *name = outname ? outname : "standard output";
        if (b != outstream) name = runname(writtenrun);
        fprint(2, "sort: write %s: %r\n", name);
    }
    finish("write");
}

// ---- reading ----

void readerror(Bstream *b, const char *name) {
    if (b->status != Binactive) return;
    fprint(2, "sort: read %s: %r\n", name);
    finish("read");
}

void closewrite(Bstream *b) {
    if (Bdrain(b) < 0) writefailed(b);
    Brelease(b);
}

void spillrun() {
    sortlines(lines, nlines);
    int fd = createrun();
    Bstream b;
    Battach(&b, fd, 1);
    for (int i = 0; i < nlines; i++) {
        // Sorted, the lines lie all over memory; fetch them ahead.
        if (i + LOOKAHEAD < nlines) __builtin_prefetch(lines[i + LOOKAHEAD]);
        emitline(&b, (Line *)lines[i], true);
    }
    nlines = 0;
    poolreset();
    closewrite(&b);
    vyr::close(fd);
}

// --check: the first line out of order, as it was read.
[[noreturn]] void disorder(const Line *l) {
    fprint(2, "sort: disorder: %.*s\n", l->len - 1, l->text);
    finish("order");
}

void readinput(Bstream *b, const char *name) {
    Line *l;
    if (checkmode) {
        Line *prev = nextline(b);
        if (prev == nullptr) {
            readerror(b, name);
            return;
        }
        while ((l = nextline(b)) != nullptr) {
            int c = keycmp(prev->key, l->key);
            if (c > 0 || (c == 0 && uniqmode)) {
                if (diagnose) disorder(l);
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
    pooling = true;
    while ((l = nextline(b)) != nullptr) {
        if (nlines == NLINES) {
            // The new line lives in the batch's arena, which the spill
            // empties: a copy outside it holds the line across the spill.
            pooling = false;
            Line *keep = dupline(l);
            spillrun();
            pooling = true;
            l = dupline(keep);
            release(keep);
        }
        lines[nlines++] = l;
    }
    pooling = false;
    readerror(b, name);
}

void readfile(const char *name) {
    Bstream b;
    if (strcmp(name, "-") == 0) {
        Battach(&b, 0, 0);
        readinput(&b, name);
        Brelease(&b);
        return;
    }
    int fd = vyr::open(name, 0);
    if (fd < 0) {
        fprint(2, "sort: open %s: %r\n", name);
        finish("open");
    }
    Battach(&b, fd, 0);
    readinput(&b, name);
    Brelease(&b);
    vyr::close(fd);
}

// ---- output ----

// Whether -u takes two keys for equal: the sequence numbers of -s are left
// out, so that of equal lines the first read is kept.
bool samekey(const Key *a, const Key *b) {
    if (!seqkeys) return keycmp(a, b) == 0;
    int n = (a->len < b->len ? a->len : b->len) - SEQLEN;
    return memcmp(a->bytes, b->bytes, n) == 0;
}

void writeall(Bstream *out) {
    sortlines(lines, nlines);
    const Key *last = nullptr;
    for (int i = 0; i < nlines; i++) {
        if (i + LOOKAHEAD < nlines) __builtin_prefetch(lines[i + LOOKAHEAD]);
        Line *l = (Line *)lines[i];
        if (uniqmode && last != nullptr && samekey(last, l->key)) continue;
        emitline(out, l);
        last = l->key;
    }
    nlines = 0;
    poolreset();
}

// The merge orders its records as keycmp orders their keys; the leads
// decide without the keys when both have one and they differ.
inline int mergecmp(const Merge *a, const Merge *b) {
    if (!(a->short8 | b->short8) && a->lead != b->lead) return a->lead > b->lead ? 1 : -1;
    return keycmp(a->key, b->key);
}

void setlead(Merge *m) {
    m->key = m->line->key;
    m->short8 = m->key->len < 8;
    uint64_t v = 0;
    if (!m->short8) memcpy(&v, m->key->bytes, 8);
    m->lead = __builtin_bswap64(v);
}

// After the head of a sorted list changed: the list is sorted but for its
// head, and insertion sort's whole work on it is to move the head down past
// every record whose key is smaller; the comparisons it would go on to make
// over the rest, already in order, change nothing and are left out.
void sinkhead(Merge **list, int n) {
    Merge *head = list[0];
    int j = 0;
    for (; j + 1 < n && mergecmp(head, list[j + 1]) > 0; j++) list[j] = list[j + 1];
    list[j] = head;
}

// Merges runs first to first + n - 1 into out, a run or the output.
void mergegroup(int first, int n, Bstream *out, bool torun) {
    Merge *recs = (Merge *)vyr::malloc(n * sizeof(Merge));
    Merge **list = (Merge **)vyr::malloc(n * sizeof(Merge *));
    Bstream *streams = (Bstream *)vyr::malloc(n * sizeof(Bstream));
    if (recs == nullptr || list == nullptr || streams == nullptr) outofmem();
    int nlist = 0;
    for (int j = 0; j < n; j++) {
        Merge *m = &recs[j];
        const char *name = runname(first + j);
        m->fd = vyr::open(name, 0);
        if (m->fd < 0) {
            fprint(2, "sort: reopen %s: %r\n", name);
            finish("open");
        }
        m->stream = &streams[j];
        Battach(m->stream, m->fd, 0);
        m->line = nextrunline(m->stream);
        if (m->line == nullptr) {
            readerror(m->stream, runname(first + j));
            continue;
        }
        setlead(m);
        list[nlist++] = m;
    }
    Line *last = nullptr; // the line written last, for -u
    sortlines((void **)list, nlist);
    while (nlist > 0) {
        for (;;) {
            Merge *h = list[0];
            if (uniqmode && last != nullptr && samekey(last->key, h->key)) {
                freeline(h->line);
            } else {
                emitline(out, h->line, torun);
                freeline(last);
                last = h->line;
            }
            h->line = nextrunline(h->stream);
            if (h->line == nullptr) {
                readerror(h->stream, runname(first + (h - recs)));
                list[0] = list[--nlist];
                break;
            }
            setlead(h);
            if (nlist > 1 && mergecmp(h, list[1]) > 0) break;
        }
        sinkhead(list, nlist);
    }
    if (last != nullptr) freeline(last);
    for (int j = 0; j < n; j++) {
        Brelease(recs[j].stream);
        vyr::close(recs[j].fd);
    }
    vyr::free(streams);
    vyr::free(list);
    vyr::free(recs);
}

// A run is removed as soon as the merge that read it is done: nothing reads
// it again, and the sooner it goes, the less of it is ever written back to
// the disk.
void mergeruns(Bstream *out) {
    int i = 0;
    while (i < nruns) {
        int n = nruns - i;
        if (n > MERGEWAY) {
            int fd = createrun();
            Bstream b;
            Battach(&b, fd, 1);
            mergegroup(i, MERGEWAY, &b, true);
            for (int k = i; k < i + MERGEWAY; k++) removerun(k);
            closewrite(&b);
            vyr::close(fd);
            i += MERGEWAY;
        } else {
            mergegroup(i, n, out, false);
            for (int k = i; k < i + n; k++) removerun(k);
            i += n;
        }
    }
}

} // namespace

Line *newline(int len) {
    Line *l = (Line *)lalloc(sizeof(Line) + len);
    l->key = nullptr;
    l->len = len;
    return l;
}

Key *newkey(int len) {
    Key *k = (Key *)lalloc(sizeof(Key) + len);
    k->len = len;
    return k;
}

void freekey(Key *k) {
    if (!pooling) blockfree(k);
}

void freeline(Line *l) {
    if (!pooling && l != nullptr) release(l); // the arena goes as a whole
}

namespace {

char *longbuf; // lines that do not fit the stream's buffer
long longcap;

// The bytes of the next line, its end-of-line byte last, in the stream's
// buffer or in longbuf; none at the end of the input or on a read error.
const char *nextbytes(Bstream *b, long *len) {
    char *p = Bnextline(b, (uint8_t)eol);
    int n = Blastlen(b);
    *len = n;
    if (p != nullptr) return p;
    if (n == 0) return nullptr;
    long got = 0;
    for (;;) {
        int c = Bgetbyte(b);
        if (c < 0) {
            if (b->status == Binactive) return nullptr; // a read error
            fprint(2, "sort: newline added\n");
            c = (uint8_t)eol;
        }
        if (got == longcap) {
            long cap = longcap ? 2 * longcap : 2 * Bsize;
            if (cap > INT32_MAX - 64) outofmem();
            char *nb = (char *)vyr::realloc(longbuf, cap);
            if (nb == nullptr) outofmem();
            longbuf = nb;
            longcap = cap;
        }
        longbuf[got++] = c;
        if (c == (uint8_t)eol) break;
    }
    *len = got;
    return longbuf;
}

uint64_t nread; // lines read from the inputs: the sequence number of the next

// A line of a run. Under -s it begins with its sequence number (SEQLEN
// bytes, none of them a line's end), which goes back to the end of its key.
Line *nextrunline(Bstream *b) {
    long n;
    const char *p = nextbytes(b, &n);
    if (p == nullptr) return nullptr;
    if (!seqkeys) return makeline(p, n);
    if (n <= SEQLEN) { // nothing collate wrote; read as a line of its own
        uint8_t zero[SEQLEN];
        putseq(zero, 0);
        return makeline(p, n, zero);
    }
    return makeline(p + SEQLEN, n - SEQLEN, (const uint8_t *)p);
}

} // namespace

Line *nextline(Bstream *b) {
    long n;
    const char *p = nextbytes(b, &n);
    if (p == nullptr) return nullptr;
    if (!seqkeys) return makeline(p, n);
    uint8_t seq[SEQLEN];
    putseq(seq, nread++);
    return makeline(p, n, seq);
}

void emitline(Bstream *b, Line *l, bool torun) {
    // Under -s a line in a run takes its sequence number along.
    if (torun && seqkeys && Bput(b, l->key->bytes + l->key->len - SEQLEN, SEQLEN) != SEQLEN)
        writefailed(b);
    bool inplace = keyinplace(l);
    int len = l->len;
    if (len <= -b->outpos) {
        // It fits the buffer: what Bput would do, without the call.
        uint8_t *p = b->bufend + b->outpos;
        memcpy(p, l->text, len);
        p[len - 1] = eol;
        b->outpos += len;
        return;
    }
    if (inplace) l->text[len - 1] = eol;
    long n = Bput(b, l->text, len);
    if (inplace) l->text[len - 1] = 0x00;
    if (n != len) writefailed(b);
}

const char *runname(int k) {
    setupnames();
    return formatname(namebuf, k < nruns ? runfield[k] : pidfield, k);
}

void finish(const char *status) {
    if (finishhook != nullptr) finishhook(status);
    for (int k = 0; k < nruns; k++) removerun(k);
    vyr::exits(status);
}

void outofmem() {
    fprint(2, "sort: out of memory\n");
    finish("mem");
}

int main(int argc, char **argv) {
    vyr::atterm(onterm);
    parseopts(argc, argv);
    if (verbose) showfields();
    for (int i = 1; i < argc; i++)
        if (argv[i] != nullptr) readfile(argv[i]);
    if (ninputs == 0) readfile("-");
    if (checkmode) finish(nullptr);
    if (verbose) fprint(2, "=========\n");
    int fd = 1;
    if (outname != nullptr) {
        fd = vyr::create(outname, 1, 0666);
        if (fd < 0) {
            fprint(2, "sort: create %s: %r\n", outname);
            finish("create");
        }
    }
    Bstream out;
    Battach(&out, fd, 1);
    outstream = &out;
    if (nruns > 0) {
        spillrun();
        mergeruns(&out);
    } else
        writeall(&out);
    closewrite(&out);
    finish(nullptr);
}

} // namespace collate
