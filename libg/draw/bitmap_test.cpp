#include "arena.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::uniform;

using libgtest::databytes;

std::string errstring() {
    return libgtest::fmt("%r");
}

uint64_t datasum(const Bitmap *b) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < databytes(b) / 4; i++) h = (h ^ b->base[i]) * 1099511628211ULL;
    return h;
}

uint32_t *header(const Bitmap *b) {
    return b->base - HDRWORDS;
}

// The arenas hold exactly the live bitmaps, each block's header names its
// arena and owner, and no arena is kept empty.
void checkarenas(const std::vector<Bitmap *> &live) {
    std::set<Bitmap *> seen;
    for (int32_t i = 0; i < narenas; i++) {
        Arena *a = arenas[i];
        int32_t count = 0;
        uint32_t *h = a->memory;
        while (h < a->next) {
            Bitmap *owner = blockowner(h);
            if (owner != nullptr) {
                EXPECT_EQ(owner->base, h + HDRWORDS);
                EXPECT_EQ(blockarena(h), a);
                EXPECT_TRUE(seen.insert(owner).second) << "a bitmap owns two blocks";
                count++;
            }
            h += HDRWORDS + blockn(h);
        }
        EXPECT_EQ(h, a->next) << "blocks end exactly at next";
        EXPECT_LE(a->next, a->memory + a->size);
        EXPECT_EQ(a->live, count);
        EXPECT_GT(a->live, 0) << "an empty arena was kept";
    }
    EXPECT_EQ(seen, std::set<Bitmap *>(live.begin(), live.end()));
}

TEST(Bitmap, InvalidRequestsFailWithTheirReason) {
    for (int ld : {4, -1}) {
        EXPECT_EQ(balloc(rectmake(0, 0, 10, 10), ld), nullptr);
        EXPECT_EQ(errstring(), "balloc: invalid ldepth");
    }
    // Beyond what the 32-bit word counts can describe.
    EXPECT_EQ(balloc(rectmake(0, 0, 100000, 100000), 3), nullptr);
    EXPECT_EQ(errstring(), "balloc: bitmap too large");
    EXPECT_EQ(balloc(rectmake(0, 10, 10, 0), 0), nullptr);
    EXPECT_EQ(errstring(), "balloc: bad rectangle");
    EXPECT_EQ(narenas, 0);
}

TEST(Bitmap, LayoutOfTheRecord) {
    struct {
        Rect r;
        int ld;
        int32_t rowwords, zero;
    } cases[] = {
        {rectmake(0, 0, 150, 300), 0, 5, 0},
        {rectmake(0, 0, 150, 300), 1, 10, 0},
        {rectmake(0, 0, 150, 300), 3, 38, 0},
        {rectmake(-40, 0, -10, 5), 0, 2, 2},
        {rectmake(31, 2, 33, 4), 0, 2, -(2 * 2 + 0)},
        {rectmake(-1, -1, 0, 0), 2, 1, -(-1 * 1 + -1)},
        {rectmake(5, 0, 5, 10), 3, 0, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(libgtest::fmt("%R at ldepth %d", c.r, c.ld));
        Bitmap *b = balloc(c.r, c.ld);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->rowwords, c.rowwords);
        EXPECT_EQ(b->zero, c.zero);
        EXPECT_EQ(b->ldepth, c.ld);
        EXPECT_TRUE(recteq(b->clipr, c.r) && recteq(b->dirtyr, c.r));
        EXPECT_EQ(b->dirtywaste, 0);
        int64_t n = (int64_t)c.rowwords * (c.r.max.y - c.r.min.y);
        ASSERT_EQ(narenas, 1);
        EXPECT_EQ(b->base, arenas[0]->memory + HDRWORDS);
        EXPECT_EQ(arenas[0]->next, b->base + n);
        EXPECT_EQ(blockn(header(b)), (uint32_t)n);
        if (n > 0) {
            // The corner pixels land in the first and last words of the data.
            Point first = c.r.min, last = ptsub(c.r.max, ptmake(1, 1));
            vytest::pixset(b, first, 1);
            vytest::pixset(b, last, 1);
            EXPECT_NE(b->base[0], 0u);
            EXPECT_NE(b->base[n - 1], 0u);
            EXPECT_EQ(vytest::pixget(b, first), 1);
        }
        bfree(b);
        EXPECT_EQ(narenas, 0) << "the only bitmap gone, its arena goes too";
    }
}

// The layout helpers against the model, at every depth, on a rectangle
// that starts left of and above zero and ends inside a word: each pixel
// the model sets lands in the byte pixbyte names, and bpixel reads back
// what the model wrote.
TEST(Bitmap, LayoutHelpersAgreeWithTheModel) {
    Rng rng(7);
    for (int ld = 0; ld <= MAXLDEPTH; ld++) {
        SCOPED_TRACE(ld);
        Bitmap *b = balloc(rectmake(-37, -3, 29, 4), ld);
        ASSERT_NE(b, nullptr);
        uint8_t *data = (uint8_t *)b->base;
        size_t n = databytes(b);
        int ones = (1 << pixbits(ld)) - 1;
        for (int32_t y = b->r.min.y; y < b->r.max.y; y++)
            for (int32_t x = b->r.min.x; x < b->r.max.x; x++) {
                memset(data, 0, n);
                vytest::pixset(b, ptmake(x, y), ones);
                uint8_t *at = pixbyte(b, x, y);
                ASSERT_TRUE(at >= data && at < data + n) << x << "," << y;
                ASSERT_NE(*at, 0) << x << "," << y;
                EXPECT_EQ(std::count(data, data + n, 0), (long)n - 1) << x << "," << y;
            }
        libgtest::scramble(b, rng);
        for (int32_t y = b->r.min.y; y < b->r.max.y; y++)
            for (int32_t x = b->r.min.x; x < b->r.max.x; x++)
                ASSERT_EQ(bpixel(b, x, y), vytest::pixget(b, ptmake(x, y))) << x << "," << y;
        bfree(b);
    }
}

TEST(Bitmap, StackOrderReleaseGivesSpaceBack) {
    Bitmap *a = balloc(rectmake(0, 0, 64, 10), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(narenas, 1);
    Arena *arena = arenas[0];
    uint32_t *mark = arena->next;
    Bitmap *b = balloc(rectmake(0, 0, 64, 10), 1);
    EXPECT_EQ(header(b), mark);
    EXPECT_EQ(arena->live, 2);
    bfree(b);
    EXPECT_EQ(arena->next, mark);
    EXPECT_EQ(arena->live, 1);
    // Freed out of stack order, the space stays until compaction.
    Bitmap *c = balloc(rectmake(0, 0, 64, 10), 1);
    Bitmap *d = balloc(rectmake(0, 0, 64, 10), 1);
    uint32_t *end = arena->next, *dstart = header(d);
    bfree(c);
    EXPECT_EQ(arena->next, end);
    bfree(d);
    EXPECT_EQ(arena->next, dstart) << "only the last block's space comes back";
    bfree(a);
    EXPECT_EQ(narenas, 0);
}

TEST(Bitmap, OnlyLargeBitmapsCompactWhenFreed) {
    struct {
        Rect r;
        bool compacts;
    } cases[] = {
        {rectmake(0, 0, 101, 101), true},
        {rectmake(0, 0, 100, 500), false},
        {rectmake(0, 0, 500, 100), false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(libgtest::str(c.r));
        Bitmap *hole = balloc(rectmake(0, 0, 8, 8), 3);
        Bitmap *big = balloc(c.r, 0);
        Bitmap *after = balloc(rectmake(0, 0, 8, 8), 3);
        vytest::pixset(after, ptmake(3, 3), 0xA5);
        uint32_t *base = after->base;
        bfree(hole);
        bfree(big);
        EXPECT_EQ(after->base != base, c.compacts);
        EXPECT_EQ(vytest::pixget(after, ptmake(3, 3)), 0xA5);
        if (c.compacts) {
            EXPECT_EQ(after->base, arenas[0]->memory + HDRWORDS);
        }
        checkarenas({after});
        bfree(after);
    }
}

// A later arena's only block moves into an earlier arena's free room when it
// fits, to the last word, and the emptied arena goes; one word too long, it
// stays where it is.
TEST(Bitmap, CompactionFillsAnEarlierArenaToTheLastWord) {
    // The first bitmap leaves room words free in the first arena; the freed
    // one, large enough to compact, kept the later block out of that room.
    const int32_t room = 50000;
    struct {
        int32_t block; // words of the later arena's block, header included
        bool moves;
    } cases[] = {
        {room, true},
        {room - 1, true},
        {room + 1, false},
    };
    Rng rng(2020);
    for (auto &c : cases) {
        SCOPED_TRACE(libgtest::fmt("a block of %d words into %d", c.block, room));
        // At ldepth 0 a row 32 pixels wide is one word.
        Bitmap *first = balloc(rectmake(0, 0, 32, ARENAWORDS - HDRWORDS - room), 0);
        Bitmap *hole = balloc(rectmake(0, 0, 128, 101), 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(hole, nullptr);
        Bitmap *later = balloc(rectmake(0, 0, 32, c.block - HDRWORDS), 0);
        ASSERT_NE(later, nullptr);
        ASSERT_EQ(narenas, 2);
        ASSERT_EQ(blockarena(header(later)), arenas[1]);
        libgtest::scramble(first, rng);
        libgtest::scramble(later, rng);
        uint64_t firstsum = datasum(first), latersum = datasum(later);
        bfree(hole);
        EXPECT_EQ(narenas, c.moves ? 1 : 2);
        EXPECT_EQ(blockarena(header(later)), arenas[c.moves ? 0 : 1]);
        EXPECT_EQ(arenas[0]->next, arenas[0]->memory + ARENAWORDS - room + (c.moves ? c.block : 0));
        EXPECT_EQ(datasum(first), firstsum);
        EXPECT_EQ(datasum(later), latersum);
        checkarenas({first, later});
        bfree(later);
        bfree(first);
        ASSERT_EQ(narenas, 0);
    }
}

TEST(Bitmap, RequestsBeyondAnArenaGetTheirOwnExactSize) {
    // 131020 data words fill a smallest arena exactly; one more word does not.
    Bitmap *fits = balloc(rectmake(0, 0, 32, 131020), 0);
    ASSERT_NE(fits, nullptr);
    ASSERT_EQ(narenas, 1);
    EXPECT_EQ(arenas[0]->size, ARENAWORDS);
    EXPECT_EQ(arenas[0]->next, arenas[0]->memory + arenas[0]->size);
    Bitmap *big = balloc(rectmake(0, 0, 64, 70000), 0); // 140000 words
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(narenas, 2);
    EXPECT_EQ(arenas[1]->size, 140000 + HDRWORDS);
    bfree(fits);
    bfree(big);
    EXPECT_EQ(narenas, 0);
}

TEST(Bitmap, ReleasingAMissingArenaAborts) {
    Arena stray{};
    EXPECT_DEATH(arenafree(&stray), "arenafree: can't find arena");
}

// Random allocations and releases at every depth, with bitmaps large enough
// to need several arenas and to trigger compaction: every live bitmap keeps
// its own pixels and the arenas stay consistent.
TEST(Bitmap, RandomSequenceKeepsPixelsAndInvariants) {
    Rng rng(20261);
    std::vector<Bitmap *> live;
    std::map<Bitmap *, uint64_t> sums;
    int moved = 0, crossed = 0, maxarenas = 0;
    for (int step = 0; step < 500; step++) {
        std::map<Bitmap *, uint32_t *> bases;
        std::map<Bitmap *, Arena *> homes;
        for (Bitmap *b : live) bases[b] = b->base, homes[b] = blockarena(header(b));
        if (live.size() < 4 || (live.size() < 24 && uniform(rng, 0, 2) != 0)) {
            int ld = uniform(rng, 0, 3);
            // Up to 60 KiB each, and now and then one that needs its own arena.
            int w = uniform(rng, 0, 2400 >> ld), h = uniform(rng, 0, 400);
            if (uniform(rng, 0, 40) == 0) w = 1200, h = 480 << (3 - ld);
            Point o = ptmake(uniform(rng, -300, 300), uniform(rng, -300, 300));
            Bitmap *b = balloc(rectaddpt(rectmake(0, 0, w, h), o), ld);
            ASSERT_NE(b, nullptr);
            libgtest::scramble(b, rng);
            live.push_back(b);
            sums[b] = datasum(b);
        } else {
            size_t i = uniform(rng, 0, live.size() - 1);
            if (uniform(rng, 0, 1)) i = live.size() - 1; // often in stack order
            Bitmap *b = live[i];
            live.erase(live.begin() + i);
            sums.erase(b);
            bfree(b);
        }
        maxarenas = std::max(maxarenas, (int)narenas);
        for (Bitmap *b : live) {
            ASSERT_EQ(datasum(b), sums[b]) << "step " << step;
            if (bases.count(b) && bases[b] != b->base) moved++;
            if (homes.count(b) && homes[b] != blockarena(header(b))) crossed++;
        }
        checkarenas(live);
        if (HasFailure()) return;
    }
    EXPECT_GT(moved, 0) << "compaction never moved a block";
    EXPECT_GT(crossed, 0) << "compaction never filled an arena from a later one";
    EXPECT_GT(maxarenas, 2);
    for (Bitmap *b : live) bfree(b);
    EXPECT_EQ(narenas, 0);
}

TEST(Bitmap, DataFreeKeepsTheRecord) {
    Bitmap rec{};
    ASSERT_EQ(ballocinto(&rec, rectmake(10, 10, 50, 20), 1), &rec);
    EXPECT_EQ(narenas, 1);
    bdatafree(&rec);
    EXPECT_EQ(rec.base, nullptr);
    EXPECT_EQ(narenas, 0);
    bdatafree(&rec); // nothing left to release
    ASSERT_EQ(ballocinto(&rec, rectmake(0, 0, 5, 5), 1), &rec);
    EXPECT_EQ(vytest::pixget(&rec, ptmake(4, 4)), 0) << "new pixels are white";
    bdatafree(&rec);
}

} // namespace
