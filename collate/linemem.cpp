// Memory for lines and their keys, in two kinds. The lines of one batch (up
// to 100000 read for sorting in memory) and their keys are carved from an
// arena and all released together once the batch is written; elsewhere
// (check mode, merging) each line and key is a block of its own, allocated
// and freed one at a time. Each thread has an arena and blocks of its own:
// a batch is made, sorted and released by one thread.
#include "collate/engine.h"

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

struct Block;

enum {
    MINCLASS = 5,  // 32 bytes
    MAXCLASS = 16, // blocks up to 64 KB are kept
};

// A thread's arena and kept blocks, freed when the thread ends.
struct Store {
    Chunk *chunks;   // the arena's chunks, kept from batch to batch
    Chunk *curchunk; // the chunk being filled
    char *cur, *curend;
    Chunk *bigchunks; // blocks of single long lines, freed with the batch
    Block *freeblocks[MAXCLASS + 1];
    ~Store();
};

thread_local Store store;

char *chunkdata(Chunk *c) {
    return (char *)(c + 1);
}

void *batchalloc(size_t n) {
    Store &m = store;
    n = (n + 7) & ~(size_t)7;
    if (n > BIGLINE) {
        Chunk *c = (Chunk *)getmem(nullptr, sizeof(Chunk) + n);
        c->next = m.bigchunks;
        c->size = n;
        m.bigchunks = c;
        return chunkdata(c);
    }
    if (m.cur == nullptr || (size_t)(m.curend - m.cur) < n) {
        Chunk *c = m.curchunk ? m.curchunk->next : m.chunks;
        if (c == nullptr) {
            c = (Chunk *)getmem(nullptr, sizeof(Chunk) + CHUNK);
            c->next = nullptr;
            c->size = CHUNK;
            if (m.curchunk)
                m.curchunk->next = c;
            else
                m.chunks = c;
        }
        m.curchunk = c;
        m.cur = chunkdata(c);
        m.curend = m.cur + c->size;
    }
    void *p = m.cur;
    m.cur += n;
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

Store::~Store() {
    for (Chunk *c = bigchunks; c != nullptr;) {
        Chunk *next = c->next;
        vyr::free(c);
        c = next;
    }
    for (Chunk *c = chunks; c != nullptr;) {
        Chunk *next = c->next;
        vyr::free(c);
        c = next;
    }
    for (Block *&list : freeblocks)
        while (list != nullptr) {
            Block *b = list;
            list = b->next;
            vyr::free(b);
        }
}

void *blockalloc(size_t n) {
    Store &m = store;
    // The smallest power of two that holds the block, at least 1 << MINCLASS.
    size_t need = n + sizeof(Block) - 1;
    int cls = need < ((size_t)1 << MINCLASS) ? MINCLASS : 64 - __builtin_clzll(need);
    Block *b;
    if (cls <= MAXCLASS && m.freeblocks[cls] != nullptr) {
        b = m.freeblocks[cls];
        m.freeblocks[cls] = b->next;
    } else {
        b = (Block *)getmem(nullptr, (size_t)1 << cls);
        b->cls = cls;
    }
    return b + 1;
}

void blockfree(void *p) {
    Store &m = store;
    if (p == nullptr) return;
    Block *b = (Block *)p - 1;
    if (b->cls > MAXCLASS) {
        vyr::free(b);
        return;
    }
    b->next = m.freeblocks[b->cls];
    m.freeblocks[b->cls] = b;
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

void batchrelease() {
    batchreset();
    Store &m = store;
    while (m.chunks != nullptr) {
        Chunk *c = m.chunks;
        m.chunks = c->next;
        vyr::free(c);
    }
}

void batchreset() {
    Store &m = store;
    while (m.bigchunks != nullptr) {
        Chunk *c = m.bigchunks;
        m.bigchunks = c->next;
        vyr::free(c);
    }
    m.curchunk = nullptr;
    m.cur = m.curend = nullptr;
}

} // namespace collate
