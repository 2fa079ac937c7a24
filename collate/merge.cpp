// The merge: the runs read back ten at a time, each group's lines written in
// order into a new run or, for the last group, into the output, the heads
// of the runs held in a list kept sorted by their keys.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cstring>

namespace collate {

using vyr::fprint;

namespace {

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

} // namespace

// Merges runs first to first + n - 1 into out, a run or the output.
void mergegroup(const Opts *o, int first, int n, Bstream *out, bool torun) {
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
        m->line = nextrunline(o, m->stream);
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
            if (o->uniqmode && last != nullptr && samekey(o, last->key, h->key)) {
                freeline(h->line);
            } else {
                emitline(o, out, h->line, torun);
                freeline(last);
                last = h->line;
            }
            h->line = nextrunline(o, h->stream);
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
int mergedown(const Opts *o) {
    int i = 0;
    while (nruns - i > MERGEWAY) {
        int fd = createrun(o);
        Bstream b;
        Battach(&b, fd, 1);
        mergegroup(o, i, MERGEWAY, &b, true);
        for (int k = i; k < i + MERGEWAY; k++) removerun(k);
        closewrite(&b, fd);
        i += MERGEWAY;
    }
    return i;
}

} // namespace collate
