// The merge: the heads of its sources kept in a list sorted by their keys,
// the head written until a later head is smaller. The rules of the order
// live here once, for a group merged into a run, for the runs merged into
// the output and for a batch sorted in memory: the heads are sorted by
// insertion, so that of equal keys the source that comes first goes first
// (and a head stays the head while its key equals the next), and -u drops
// a line whose key is the last written's, so that of equal lines the first
// read is kept. Lines compare as keycmp compares their keys, mostly by the
// first eight bytes of each, held beside the source in the list.
#include "collate/engine.h"

namespace collate {

namespace {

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

// A source in the list, with its head's lead at hand.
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

// After the head changed: the list is sorted but for its head, and
// insertion sort's whole work on it is to move the head down past every
// head whose key is smaller.
void sinkhead(Head *list, int n) {
    Head h = list[0];
    int j = 0;
    for (; j + 1 < n && headcmp(&h, &list[j + 1]) > 0; j++) list[j] = list[j + 1];
    list[j] = h;
}

inline void emit(const Opts *o, Sink sink, const Rec *r) {
    if (sink.run != nullptr)
        runline(o, sink.run, r->text, r->len, r->key, r->keylen);
    else
        emittext(o, sink.out, r->text, r->len);
}

} // namespace

void merge(const Opts *o, Source *src, int n, Sink sink, uint8_t **last) {
    Head list[MERGEWAY];
    int nlist = 0;
    for (int j = 0; j < n; j++) {
        Head h{0, 0, &src[j]};
        if (!firstrec(h.s)) continue;
        sethead(&h);
        int i = nlist++;
        for (; i > 0 && headcmp(&list[i - 1], &h) > 0; i--) list[i] = list[i - 1];
        list[i] = h;
    }
    int lastlen = 0, lastcap = 0;
    bool havelast = false;
    while (nlist > 0) {
        for (;;) {
            Head *h = &list[0];
            const Rec *r = h->s->r;
            if (!(o->uniqmode && havelast && samebytes(o, *last, lastlen, r->key, r->keylen))) {
                emit(o, sink, r);
                if (o->uniqmode) {
                    if (r->keylen > lastcap) {
                        lastcap = r->keylen * 2;
                        vyr::free(*last);
                        *last = (uint8_t *)getmem(nullptr, lastcap);
                    }
                    memcpy(*last, r->key, r->keylen);
                    lastlen = r->keylen;
                    havelast = true;
                }
            }
            if (!nextrec(h->s)) {
                list[0] = list[--nlist];
                break;
            }
            sethead(h);
            if (nlist > 1 && headcmp(h, &list[1]) > 0) break;
        }
        sinkhead(list, nlist);
    }
}

} // namespace collate
