// The sources of a merge: a run read back in blocks, each block's lines
// found and their keys built (as a line read from a run has them) by a job
// of its own while the block before is merged, so that a merge reads,
// parses and writes at once; or the sorted lines of a batch in memory. A
// block ends after its last whole line; a line longer than the block makes
// the block grow until the line fits.
#include "collate/engine.h"

namespace collate {

namespace {

void growtext(Block *b, long need) {
    growarray(&b->text, &b->cap, need, BLOCKSIZE);
}

void freeblock(Block *b) {
    vyr::free(b->text);
    vyr::free(b->recs);
    vyr::free(b->keys);
    *b = Block{};
}

inline void setlead(Rec *r) {
    uint64_t v = 0;
    memcpy(&v, r->key, r->keylen < 8 ? r->keylen : 8);
    r->lead = __builtin_bswap64(v);
}

enum {
    MAXRECS = 8192, // lines parsed into one block: the rest begins the next
};

// The lines of text[0..used) as records; of very short lines only the first
// MAXRECS, used then ending after them, so that a block's records take no
// more memory than its text.
void parse(const Opts *o, Block *b) {
    const char eol = o->eol;
    const bool inplace = plainlines(o), seq = o->seqkeys;
    char *p = b->text, *end = b->text + b->used;
    long nkey = 0;
    int n = 0;
    uint8_t zero[SEQLEN];
    putseq(zero, 0);
    while (p < end && n < MAXRECS) {
        char *e = (char *)memchr(p, eol, end - p);
        long len = e - p + 1;
        growarray(&b->recs, &b->reccap, n + 1, 1024);
        Rec *r = &b->recs[n++];
        const char *text = p;
        const uint8_t *sq = nullptr;
        if (seq) {
            // Under -s a run's line begins with its sequence number; a line
            // too short for one is nothing collate wrote, read as it is.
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
    b->used = p - b->text;
    for (int i = 0; i < n; i++) {
        Rec *r = &b->recs[i];
        if (r->key == nullptr) r->key = b->keys + r->lead;
        setlead(r);
    }
}

// Reads the next block of a source: what the block before left of its last
// lines, then as much as makes a block, cut after the last whole line. Nothing of the
// source changes but the block until the block is complete, so that a
// thread out of memory can leave the job to another.
void fillsource(Job *j) {
    Source *s = (Source *)j;
    Block *b = &s->blk[s->filling], *prev = &s->blk[1 - s->filling];
    long tail = prev->len - prev->used;
    long want = tail > s->blocksize ? tail : s->blocksize; // the bytes it holds
    growtext(b, want);
    if (tail > 0) memcpy(b->text, prev->text + prev->used, tail);
    b->len = tail;
    b->nrecs = 0;
    int64_t off = s->off;
    bool eof = false;
    for (;;) {
        while (!eof && b->len < want) {
            long n = vyr::readx(s->fd, b->text + b->len, want - b->len, off);
            if (n < 0) failrun("read", "read", s->run);
            eof = n == 0;
            b->len += n;
            off += n;
        }
        const char *last = (const char *)memrchr(b->text, s->o->eol, b->len);
        b->used = last ? last - b->text + 1 : 0;
        if (b->used > 0 || eof) break;
        want *= 2; // a line longer than the block
        growtext(b, want);
    }
    if (eof && b->used < b->len) {
        // Not a run this program wrote: its last line gets its end.
        growtext(b, b->len + 1);
        b->text[b->len++] = s->o->eol;
        b->used = b->len;
    }
    parse(s->o, b);
    b->end = eof && b->used == b->len;
    s->off = off;
    s->eof = eof;
    // Lines so short that a block holds more than it parses: the blocks that
    // follow read no more than one parses, so that little is left over to
    // be carried from block to block.
    if (b->nrecs == MAXRECS && b->used < s->blocksize)
        s->blocksize = b->used > 4096 ? b->used : 4096;
}

void setrecs(Source *s) {
    Block *b = &s->blk[s->cur];
    s->r = b->recs;
    s->rend = b->recs + b->nrecs;
}

void setone(Source *s) {
    Line *l = (Line *)s->lines[s->at];
    Rec *r = &s->one;
    r->key = l->key->bytes;
    r->keylen = l->key->len;
    r->text = l->text;
    r->len = l->len;
    setlead(r);
    s->r = r;
    s->rend = r + 1;
}

// With -v, a line read back from a run is listed as every line read is,
// when the merge comes to it.
void listrec(Source *s) {
    const Rec *r = s->r;
    const Opts *o = s->o;
    freeline(makeline(o, r->text, r->len, o->seqkeys ? r->key + r->keylen - SEQLEN : nullptr));
}

} // namespace

void opensource(Source *s, const Opts *o, int fd, int run, long blocksize) {
    s->fill.run = fillsource;
    s->blocksize = blocksize;
    s->o = o;
    s->fd = fd;
    s->run = run;
    s->off = 0;
    s->cur = 0;
    s->filling = 0;
    s->eof = false;
    s->list = o->verbose;
    s->lines = nullptr;
    post(&s->fill, true);
}

void memsource(Source *s, const Opts *o, void **lines, int n) {
    s->o = o;
    s->lines = lines;
    s->list = false;
    s->nlines = n;
    s->at = 0;
    s->fill.state.store(Jdone, std::memory_order_relaxed);
}

bool firstrec(Source *s) {
    if (s->lines != nullptr) {
        if (s->nlines == 0) return false;
        setone(s);
        return true;
    }
    await(&s->fill);
    setrecs(s);
    if (!s->blk[0].end) {
        s->filling = 1;
        post(&s->fill, true);
    }
    if (s->blk[0].nrecs == 0) return false;
    if (s->list) listrec(s);
    return true;
}

bool nextrec(Source *s) {
    if (++s->r < s->rend) {
        // Each source comes to the head again a few lines on: its next
        // records and their texts are fetched meanwhile.
        __builtin_prefetch(s->r + 4);
        if (s->r + 2 < s->rend) {
            __builtin_prefetch(s->r[2].text);
            __builtin_prefetch(s->r[2].key);
        }
        if (s->list) listrec(s);
        return true;
    }
    if (s->lines != nullptr) {
        if (++s->at == s->nlines) return false;
        setone(s);
        return true;
    }
    if (s->blk[s->cur].end) return false;
    await(&s->fill);
    s->cur = s->filling;
    setrecs(s);
    Block *b = &s->blk[s->cur];
    if (!b->end) {
        s->filling = 1 - s->cur;
        post(&s->fill, true);
    }
    if (b->nrecs == 0) return false;
    if (s->list) listrec(s);
    return true;
}

void closesources(Source *src, int n) {
    for (int j = 0; j < n; j++) {
        Source *s = &src[j];
        if (s->lines != nullptr) continue;
        cancel(&s->fill);
        freeblock(&s->blk[0]);
        freeblock(&s->blk[1]);
    }
}

} // namespace collate
