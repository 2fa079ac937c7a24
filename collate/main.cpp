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
    int cls = MINCLASS;
    while (((size_t)1 << cls) < n + sizeof(Block)) cls++;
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

// ---- names of runs ----

int pidfield = -1;
char *namebuf;
size_t namesize;

// Makes the next run's file, exclusively and readable by its owner only.
// The first run claims the process-number field for all runs of this
// process: when its name is taken (another collate, a leftover, or a file or
// link planted there) another field is chosen, so that two collates never
// share run names. A later name that is taken is an error.
int createrun() {
    for (int tries = 0;; tries++) {
        const char *name = runname(nruns);
        int fd = vyr::create(name, vyr::OWRITE | vyr::OEXCL, 0600);
        if (fd >= 0) {
            nruns++;
            return fd;
        }
        int e = errno;
        if (e == EEXIST && nruns == 0 && tries < MAXFIELDS) {
            pidfield = tries == 0 ? WIDEFIELD : pidfield + 1;
            continue;
        }
        fprint(2, "sort: create %s: %r\n", name);
        finish("create");
    }
}

// ---- reading ----

void readerror(Bstream *b, const char *name) {
    if (b->status != Binactive) return;
    fprint(2, "sort: read %s: %r\n", name);
    finish("read");
}

void closewrite(Bstream *b) {
    if (Bdrain(b) < 0) vyr::exits("write");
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
        emitline(&b, (Line *)lines[i]);
    }
    nlines = 0;
    poolreset();
    closewrite(&b);
    vyr::close(fd);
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
            if (c > 0 || (c == 0 && uniqmode)) finish("order");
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

void writeall(Bstream *out) {
    sortlines(lines, nlines);
    const Key *last = nullptr;
    for (int i = 0; i < nlines; i++) {
        if (i + LOOKAHEAD < nlines) __builtin_prefetch(lines[i + LOOKAHEAD]);
        Line *l = (Line *)lines[i];
        if (uniqmode && last != nullptr && keycmp(last, l->key) == 0) continue;
        emitline(out, l);
        last = l->key;
    }
    nlines = 0;
    poolreset();
}

// After the head of a sorted list changed: the list is sorted but for its
// head, and insertion sort's whole work on it is to move the head down past
// every record whose key is smaller; the comparisons it would go on to make
// over the rest, already in order, change nothing and are left out.
void sinkhead(void **list, int n) {
    void *head = list[0];
    const Key *k = *(Key **)head;
    int j = 0;
    for (; j + 1 < n && keycmp(k, *(Key **)list[j + 1]) > 0; j++) list[j] = list[j + 1];
    list[j] = head;
}

// Merges runs first to first + n - 1 into out.
void mergegroup(int first, int n, Bstream *out) {
    Merge *recs = (Merge *)vyr::malloc(n * sizeof(Merge));
    void **list = (void **)vyr::malloc(n * sizeof(void *));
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
        m->line = nextline(m->stream);
        if (m->line == nullptr) {
            readerror(m->stream, runname(first + j));
            continue;
        }
        m->key = m->line->key;
        list[nlist++] = m;
    }
    Line *last = nullptr; // the line written last, for -u
    sortlines(list, nlist);
    while (nlist > 0) {
        for (;;) {
            Merge *h = (Merge *)list[0];
            if (uniqmode && last != nullptr && keycmp(last->key, h->key) == 0) {
                freeline(h->line);
            } else {
                emitline(out, h->line);
                freeline(last);
                last = h->line;
            }
            h->line = nextline(h->stream);
            if (h->line == nullptr) {
                readerror(h->stream, runname(first + (h - recs)));
                list[0] = list[--nlist];
                break;
            }
            h->key = h->line->key;
            if (nlist > 1 && keycmp(h->key, ((Merge *)list[1])->key) > 0) break;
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

void mergeruns(Bstream *out) {
    int i = 0;
    while (i < nruns) {
        int n = nruns - i;
        if (n > MERGEWAY) {
            int fd = createrun();
            Bstream b;
            Battach(&b, fd, 1);
            mergegroup(i, MERGEWAY, &b);
            closewrite(&b);
            vyr::close(fd);
            i += MERGEWAY;
        } else {
            mergegroup(i, n, out);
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

Line *nextline(Bstream *b) {
    static char *longbuf; // lines that do not fit the stream's buffer
    static long longcap;
    char *p = Bnextline(b, '\n');
    int n = Blastlen(b);
    if (p != nullptr) return makeline(p, n);
    if (n == 0) return nullptr;
    long len = 0;
    for (;;) {
        int c = Bgetbyte(b);
        if (c < 0) {
            if (b->status == Binactive) return nullptr; // a read error
            fprint(2, "sort: newline added\n");
            c = '\n';
        }
        if (len == longcap) {
            long cap = longcap ? 2 * longcap : 2 * Bsize;
            if (cap > INT32_MAX - 64) outofmem();
            char *nb = (char *)vyr::realloc(longbuf, cap);
            if (nb == nullptr) outofmem();
            longbuf = nb;
            longcap = cap;
        }
        longbuf[len++] = c;
        if (c == '\n') break;
    }
    return makeline(longbuf, len);
}

void emitline(Bstream *b, Line *l) {
    bool inplace = keyinplace(l);
    if (inplace) l->text[l->len - 1] = '\n';
    long n = Bput(b, l->text, l->len);
    if (inplace) l->text[l->len - 1] = 0x00;
    if (n != l->len) vyr::exits("write");
}

const char *runname(int k) {
    if (pidfield < 0) {
        pidfield = vyr::getpid() % PIDMOD;
        if (pidfield == 0) pidfield = 1;
    }
    const char *dir = tmpdir ? tmpdir : "/tmp";
    // Allocated once, before the first run exists, so that finish can name
    // the runs to remove without allocating.
    if (namebuf == nullptr) {
        namesize = strlen(dir) + NAMEROOM;
        namebuf = (char *)vyr::malloc(namesize);
        if (namebuf == nullptr) outofmem();
    }
    vyr::snprint(namebuf, namesize, "%s/sort.%.3d.%.3d", dir, pidfield, k);
    return namebuf;
}

void finish(const char *status) {
    if (finishhook != nullptr) finishhook(status);
    // Newest first, so that the first run, which holds this process's claim
    // on its run names, goes last.
    for (int k = nruns - 1; k >= 0; k--) vyr::remove(runname(k));
    vyr::exits(status);
}

void outofmem() {
    fprint(2, "sort: out of memory\n");
    finish("mem");
}

int main(int argc, char **argv) {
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
    if (nruns > 0) {
        spillrun();
        mergeruns(&out);
    } else
        writeall(&out);
    closewrite(&out);
    finish(nullptr);
}

} // namespace collate
