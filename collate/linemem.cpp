// Memory for lines and their keys, in two kinds. The lines of one batch (up
// to 100000 read for sorting in memory) and their keys are carved from an
// arena and all released together once the batch is written; elsewhere
// (check mode, merging) each line and key is a block of its own, allocated
// and freed one at a time. Each thread has an arena and blocks of its own:
// a batch is made, sorted and released by one thread.
#include "collate/collate.h"

#include "vyr/vyr.h"

namespace collate {

namespace {

// ---- the batch's arena ----

enum {
    CHUNK = 1 << 20, // the arena's unit
    BIGLINE = CHUNK / 8,
};

struct Chunk {
    Chunk *next;
    size_t size;
};

thread_local Chunk *chunks;   // the arena's chunks, kept from batch to batch
thread_local Chunk *curchunk; // the chunk being filled
thread_local char *cur, *curend;
thread_local Chunk *bigchunks; // blocks of single long lines, freed with the batch

char *chunkdata(Chunk *c) {
    return (char *)(c + 1);
}

void *batchalloc(size_t n) {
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

// ---- blocks ----
//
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

thread_local Block *freeblocks[MAXCLASS + 1];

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

void *alloc(size_t n, Mem m) {
    return m == Mbatch ? batchalloc(n) : blockalloc(n);
}

} // namespace

Line *newline(int len, Mem m) {
    Line *l = (Line *)alloc(sizeof(Line) + len, m);
    l->key = nullptr;
    l->len = len;
    return l;
}

Key *newkey(int len, Mem m) {
    Key *k = (Key *)alloc(sizeof(Key) + len, m);
    k->len = len;
    return k;
}

void freekey(Key *k) {
    blockfree(k);
}

void freeline(Line *l) {
    if (l == nullptr) return;
    if (!keyinplace(l)) blockfree(l->key);
    blockfree(l);
}

void batchreset() {
    while (bigchunks != nullptr) {
        Chunk *c = bigchunks;
        bigchunks = c->next;
        vyr::free(c);
    }
    curchunk = nullptr;
    cur = curend = nullptr;
}

} // namespace collate
