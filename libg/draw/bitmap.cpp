// Bitmaps and the arenas that hold their pixels: bump allocation, release in
// stack order, and compaction that slides live blocks down and fills arenas
// from later ones so that emptied arenas can go.
#include "arena.h"
#include "libg/draw/screen.h"

#include <climits>

namespace libg {

// The table is replaced by a copy one slot longer for each new arena; removal only closes the gap,
// so the table itself stays allocated when narenas falls to 0.
Arena **arenas;
int32_t narenas;

namespace {

enum {
    BIGBITMAP = 100,    // freeing one wider and taller than this compacts
    SZEROBYTES = 16384, // arenas this large are cleared before release
};

// Counts only the words past next; dead blocks below it add nothing until compaction.
int64_t room(const Arena *a) {
    return a->memory + a->size - a->next;
}

Arena *findarena(int64_t words) {
    for (int32_t i = 0; i < narenas; i++)
        if (room(arenas[i]) >= words) return arenas[i];
    return nullptr;
}

Arena *newarena(int64_t words) {
    if (words < ARENAWORDS) words = ARENAWORDS;
    Arena *a = (Arena *)vyr::mallocz(sizeof(Arena), 1);
    uint32_t *mem = a != nullptr ? (uint32_t *)vyr::mallocz(words * 4, 0) : nullptr;
    Arena **tab =
        mem != nullptr ? (Arena **)vyr::mallocz((narenas + 1) * sizeof(Arena *), 1) : nullptr;
    // Each allocation is tried only if the one before succeeded, so this test covers all three,
    // and the globals are still untouched on failure.
    if (tab == nullptr) {
        vyr::free(mem);
        vyr::free(a);
        return nullptr;
    }
    if (narenas > 0) memcpy(tab, arenas, narenas * sizeof(Arena *));
    vyr::free(arenas);
    arenas = tab;
    arenas[narenas++] = a;
    a->memory = mem;
    a->next = mem;
    a->size = (int32_t)words;
    a->live = 0;
    return a;
}

} // namespace

// Allocation and release compact the arenas, which moves screen's pixels
// too: each holds scrlock.

Bitmap *ballocinto(Bitmap *b, Rect r, int ldepth) {
    Scrhold hold;
    if (ldepth < 0 || ldepth > MAXLDEPTH) {
        vyr::werrstr("balloc: %s", "invalid ldepth");
        return nullptr;
    }
    if (r.max.x < r.min.x || r.max.y < r.min.y) {
        vyr::werrstr("balloc: %s", "bad rectangle");
        return nullptr;
    }
    int32_t ppw = 32 >> ldepth;
    int32_t rowwords = 0;
    // Counts the words a row touches, not its width: x from 31 to 33 at ldepth 0 spans words 0 and
    // 1, so 2. An empty row needs the guard, as the formula can give 1 for it.
    if (r.max.x > r.min.x)
        rowwords = (int32_t)(floordiv(r.max.x - 1, ppw) - floordiv(r.min.x, ppw) + 1);
    int64_t n = (int64_t)(r.max.y - r.min.y) * rowwords;
    if (n > INT32_MAX - HDRWORDS) {
        vyr::werrstr("balloc: %s", "bitmap too large");
        return nullptr;
    }
    int64_t words = n + HDRWORDS;

    Arena *a = findarena(words);
    // Compacting may rewrite the base of any live bitmap, so a pixel pointer kept across an
    // allocation can go stale.
    if (a == nullptr) {
        arenacompact();
        a = findarena(words);
    }
    if (a == nullptr) {
        a = newarena(words);
        if (a == nullptr) {
            vyr::werrstr("balloc: %r");
            return nullptr;
        }
    }
    // A record passed in must not still own a block: both headers would name it, and compaction
    // would set base from each in turn.
    if (b == nullptr) {
        b = (Bitmap *)vyr::mallocz(sizeof(Bitmap), 1);
        if (b == nullptr) {
            vyr::werrstr("balloc: %r");
            if (a->live == 0) arenafree(a);
            return nullptr;
        }
    }

    uint32_t *h = a->next;
    h[0] = (uint32_t)n;
    setblockarena(h, a);
    setblockowner(h, b);
    a->next += HDRWORDS;
    memset(a->next, 0, n * 4);
    b->base = a->next;
    a->next += n;
    a->live++;

    // Chosen so that base[zero + y * rowwords + floordiv(x, ppw)] holds pixel (x, y). For
    // (31,2)-(33,4) at ldepth 0 zero is -4, and (32,3) gives -4 + 6 + 1 = 3, the last of 4 words.
    b->zero = -(int32_t)(r.min.y * rowwords + floordiv(r.min.x, ppw));
    b->rowwords = rowwords;
    b->ldepth = ldepth;
    b->r = r;
    b->clipr = r;
    b->dirtyr = r;
    b->dirtywaste = 0;
    return b;
}

Bitmap *balloc(Rect r, int ldepth) {
    return ballocinto(nullptr, r, ldepth);
}

void bdatafree(Bitmap *b) {
    Scrhold hold;
    if (b->base == nullptr) return;
    uint32_t *h = b->base - HDRWORDS;
    Arena *a = blockarena(h);
    // The null owner marks the block dead; its length stays, since walks over the arena still step
    // by it.
    setblockowner(h, nullptr);
    b->base = nullptr;
    // Only the topmost block gives its space back at once. A dead block just beneath it stays
    // until compaction.
    if (h + HDRWORDS + blockn(h) == a->next) a->next = h;
    if (--a->live == 0) arenafree(a);
}

void bfree(Bitmap *b) {
    if (b == nullptr) return;
    Scrhold hold;
    Rect r = b->r;
    bdatafree(b);
    if (r.max.x - r.min.x > BIGBITMAP && r.max.y - r.min.y > BIGBITMAP) arenacompact();
    vyr::free(b);
}

void arenafree(Arena *a) {
    Scrhold hold;
    int32_t i = 0;
    while (i < narenas && arenas[i] != a) i++;
    if (i == narenas) {
        vyr::fprint(2, "arenafree: can't find arena\n");
        vyr::abort();
    }
    size_t bytes = (size_t)a->size * 4;
    if (bytes >= SZEROBYTES) vyr::szero(a->memory, bytes);
    vyr::free(a->memory);
    vyr::free(a);
    // Keeps creation order and puts the next arena at index i, which the last loop of arenacompact
    // relies on.
    memmove(arenas + i, arenas + i + 1, (narenas - i - 1) * sizeof(Arena *));
    narenas--;
}

void arenacompact() {
    Scrhold hold;
    for (int32_t i = 0; i < narenas; i++) {
        Arena *a = arenas[i];
        uint32_t *w = a->memory;
        uint32_t *end = a->memory + a->size;
        // Slide the live blocks down over the dead ones.
        for (uint32_t *h = a->memory; h < a->next;) {
            int64_t len = HDRWORDS + blockn(h);
            // Length and owner are read before the move, which may overwrite this header when the
            // ranges overlap.
            Bitmap *owner = blockowner(h);
            if (owner != nullptr) {
                if (w != h) memmove(w, h, len * 4);
                owner->base = w + HDRWORDS;
                w += len;
            }
            h += len;
        }
        // Fill what is left from later arenas, whatever fits.
        for (int32_t j = i + 1; j < narenas && w < end; j++) {
            Arena *from = arenas[j];
            for (uint32_t *h = from->memory; h < from->next && w < end;) {
                int64_t len = HDRWORDS + blockn(h);
                Bitmap *owner = blockowner(h);
                // A block may end exactly at end; one that is too long is passed over and smaller
                // ones after it are still tried.
                if (owner != nullptr && len <= end - w) {
                    memcpy(w, h, len * 4);
                    // The copied header still names the old arena, and bdatafree would lower the
                    // wrong live count.
                    setblockarena(w, a);
                    owner->base = w + HDRWORDS;
                    a->live++;
                    from->live--;
                    // Marked dead here, the old copy is dropped when the outer loop reaches its
                    // arena.
                    setblockowner(h, nullptr);
                    w += len;
                }
                h += len;
            }
        }
        a->next = w;
    }
    // Emptied arenas go only now, as removal shifts the table the loops above index.
    for (int32_t i = 0; i < narenas;) {
        if (arenas[i]->live == 0)
            arenafree(arenas[i]);
        else
            i++;
    }
}

} // namespace libg
