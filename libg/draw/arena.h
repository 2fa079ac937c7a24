// Inside the allocator: the arena table and the block layout, for the
// allocator itself and for the checks in its tests.
#pragma once

#include "libg/draw/bitmap.h"

#include <cstring>

namespace libg {

enum {
    HDRWORDS = 52,       // words of a block header before its data
    ARENAWORDS = 131072, // the smallest arena, in words
};

struct Arena {
    uint32_t *memory;
    uint32_t *next; // first free word
    int32_t size;   // words
    int32_t live;   // blocks with an owner
};

// In creation order.
extern Arena **arenas;
extern int32_t narenas;

// A block header holds its data length in word 0 and, because pointers take
// two words here, the arena in words 1-2 and the owner (null once dead) in
// words 3-4. Blocks need not be 8-byte aligned, hence the copies.
inline uint32_t blockn(const uint32_t *h) {
    return h[0];
}

inline Arena *blockarena(const uint32_t *h) {
    Arena *a;
    memcpy(&a, h + 1, sizeof a);
    return a;
}

inline Bitmap *blockowner(const uint32_t *h) {
    Bitmap *b;
    memcpy(&b, h + 3, sizeof b);
    return b;
}

inline void setblockarena(uint32_t *h, Arena *a) {
    memcpy(h + 1, &a, sizeof a);
}

inline void setblockowner(uint32_t *h, Bitmap *b) {
    memcpy(h + 3, &b, sizeof b);
}

} // namespace libg
