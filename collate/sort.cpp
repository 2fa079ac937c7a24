// The in-memory sort: a most-significant-byte-first radix sort that permutes
// the array of record references in place, bucket by bucket, with insertion
// sort for short arrays and small buckets. It allocates nothing.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cstring>

namespace collate {

namespace {

enum {
    NBUCKET = 257, // one per byte value, and one for keys with no byte left
    EXHAUSTED = 256,
};

// All zero whenever no pass runs; shared by every pass of a thread, which
// finishes its counting and permutation before any other pass starts.
thread_local int bucketcount[NBUCKET];

// The bucket of the record at each position of the current pass. Sized for
// the most lines held in memory; a larger array is sorted without it.
enum {
    NCACHE = NLINES,
    PREFETCH = 32, // records fetched ahead while counting (keys half as far)
};
// Each thread's, made on its first pass (it does not go in the memory a
// thread starts with) and freed when the thread ends.
struct Bytecache {
    uint16_t *p = nullptr;
    ~Bytecache() { vyr::free(p); }
};
thread_local Bytecache cache;

inline const Key *keyof(void *record) {
    return *(Key **)record;
}

inline int bucketof(void *record, int d) {
    const Key *k = keyof(record);
    return k->len > d ? (int)k->bytes[d] : (int)EXHAUSTED;
}

// The length of the prefix, from depth d, that all n keys share (all have at
// least one byte there).
int commonprefix(void **a, int n, int d) {
    const Key *first = keyof(a[0]);
    int common = first->len - d;
    for (int i = 1; i < n && common > 0; i++) {
        const Key *k = keyof(a[i]);
        int m = k->len - d < common ? k->len - d : common;
        const uint8_t *x = first->bytes + d, *y = k->bytes + d;
        int j = 0;
        // Eight bytes at a time while they agree; identical long lines are
        // the case this is for.
        while (j + 8 <= m) {
            uint64_t u, v;
            memcpy(&u, x + j, 8);
            memcpy(&v, y + j, 8);
            if (u != v) break;
            j += 8;
        }
        while (j < m && x[j] == y[j]) j++;
        common = j;
    }
    return common;
}

} // namespace

void sortlines(void **records, int count) {
    if (count <= INSERTMAX)
        insertsort(records, count, 0);
    else
        radixsort(records, count, 0);
}

// Whether x's key is greater than y's from depth d on: the record moving
// down stops at a key that is not greater, equal or a prefix included.
inline bool greater(const Key *x, const Key *y, int d) {
    int m = (x->len < y->len ? x->len : y->len) - d;
    if (m <= 0) return false;
    const uint8_t *p = x->bytes + d, *q = y->bytes + d;
    if (*p != *q) return *p > *q;
    for (; m >= 8; m -= 8, p += 8, q += 8) {
        uint64_t u, v;
        memcpy(&u, p, 8);
        memcpy(&v, q, 8);
        if (u != v) return __builtin_bswap64(u) > __builtin_bswap64(v);
    }
    for (; m > 0; m--, p++, q++)
        if (*p != *q) return *p > *q;
    return false;
}

void insertsort(void **a, int n, int d) {
    for (int i = 1; i < n; i++) {
        void *y = a[i];
        const Key *ky = keyof(y);
        int j = i - 1;
        for (; j >= 0 && greater(keyof(a[j]), ky, d); j--) a[j + 1] = a[j];
        a[j + 1] = y;
    }
}

// Moves the records of one pass into their buckets, cycle by cycle: a record
// taken from the next free slot of bucket b goes to the next free slot of its
// own bucket, displacing the record there, until the cycle comes back to b.
// With a byte cache, each record's bucket is read from the cache slot of its
// position, so the cycles never touch the keys; the cache entries travel
// with the records. A bucket is full when its next slot reaches its end.
template <bool Cached>
void permute(void **a, int next[], const int end[], const int buckets[], int nbuckets, int d,
             const uint16_t *bytecache) {
    for (int l = 0; l < nbuckets; l++) {
        int b = buckets[l];
        while (next[b] < end[b]) {
            int p = next[b];
            void *r = a[p];
            int e = Cached ? bytecache[p] : bucketof(r, d);
            for (;;) {
                int q = next[e]++;
                void *s = a[q];
                int se = Cached ? bytecache[q] : 0;
                a[q] = r;
                if (e == b) break;
                r = s;
                e = Cached ? se : bucketof(r, d);
            }
        }
    }
}

// The descent by depth is a loop, not nesting: after a pass, every bucket
// but the largest is sorted by a nested call, and the largest by the next
// turn of the loop. A nested call thus holds at most half of its caller's
// records and the nesting stays below the logarithm of the count, however
// long the keys. Where all records still share the byte at the current
// depth, the pass skips their whole common prefix at once.
void radixsort(void **a, int n, int d) {
    for (;;) {
        if (n <= INSERTMAX) {
            if (n > 1) insertsort(a, n, d);
            return;
        }
        if (cache.p == nullptr) cache.p = (uint16_t *)vyr::malloc(NCACHE * sizeof(uint16_t));
        uint16_t *bytecache = cache.p;
        bool cached = n <= NCACHE && bytecache != nullptr;
        // Count.
        int lo = 256, hi = 0;
        for (int i = 0; i < n; i++) {
            if (i + PREFETCH < n) {
                __builtin_prefetch(a[i + PREFETCH]);
                if (i + PREFETCH / 2 < n) __builtin_prefetch(keyof(a[i + PREFETCH / 2]));
            }
            int b = bucketof(a[i], d);
            if (cached) bytecache[i] = b;
            if (b != EXHAUSTED && bucketcount[b] == 0) {
                if (b < lo) lo = b;
                if (b > hi) hi = b;
            }
            bucketcount[b]++;
        }
        if (lo == hi && bucketcount[lo] == n) {
            // One byte bucket holds every record: nothing moves at this depth.
            bucketcount[lo] = 0;
            d += commonprefix(a, n, d);
            continue;
        }
        // Layout: the exhausted keys first, then the byte buckets in order.
        // The counters are all zero again once laid out.
        int next[NBUCKET], end[NBUCKET];
        int counts[256], bytes[256];
        int nlist = 0;
        int nexhausted = bucketcount[EXHAUSTED];
        bucketcount[EXHAUSTED] = 0;
        next[EXHAUSTED] = 0;
        end[EXHAUSTED] = nexhausted;
        int pos = nexhausted;
        for (int b = lo; b <= hi; b++) {
            int c = bucketcount[b];
            if (c == 0) continue;
            bucketcount[b] = 0;
            next[b] = pos;
            pos += c;
            end[b] = pos;
            counts[nlist] = c;
            bytes[nlist] = b;
            nlist++;
        }
        if (cached)
            permute<true>(a, next, end, bytes, nlist, d, bytecache);
        else
            permute<false>(a, next, end, bytes, nlist, d, nullptr);
        // Descend; the exhausted keys are equal and need nothing more.
        if (nlist == 0) return;
        int largest = 0;
        for (int l = 1; l < nlist; l++)
            if (counts[l] > counts[largest]) largest = l;
        void **start = a + nexhausted;
        void **big = nullptr;
        for (int l = 0; l < nlist; l++) {
            int c = counts[l];
            if (l == largest)
                big = start;
            else if (c > INSERTMAX)
                radixsort(start, c, d + 1);
            else if (c > 1)
                insertsort(start, c, d + 1);
            start += c;
        }
        a = big;
        n = counts[largest];
        d++;
    }
}

} // namespace collate
