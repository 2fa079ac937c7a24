/*
 * Checks bline pixel by pixel, first against sets written out by hand and then against the
 * reference model in vytest. The same sets are applied to the model, so the random test can lean
 * on it for segments with no written answer. Clipping is tested by setting clipr before drawing
 * and comparing with an unclipped drawing. The last test draws on the global screen, because
 * bdirty ignores other bitmaps, and has to leave it empty again.
 */
#include "libg/draw/blit.h"
#include "libg/draw/line.h"
#include "libg/draw/screen.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::uniform;

using Pixels = std::set<std::pair<int, int>>;

// Scans the whole of b->r and not just clipr, so a pixel drawn outside the clip rectangle shows up
// too.
Pixels drawn(const Bitmap *b) {
    Pixels s;
    for (int y = b->r.min.y; y < b->r.max.y; y++)
        for (int x = b->r.min.x; x < b->r.max.x; x++)
            if (vytest::pixget(b, ptmake(x, y)) != 0) s.insert({x, y});
    return s;
}

// Both ends are included, unlike the second end of a line: the line from x = 3 to x = 10 is row(y,
// 3, 9).
Pixels row(int y, int x0, int x1) {
    Pixels s;
    for (int x = x0; x <= x1; x++) s.insert({x, y});
    return s;
}

TEST(Line, EdgeCases) {
    // One pixel per column, at 3x/10 rounded: x = 4 gives 1.2 and row 1, x = 5 gives 1.5 and row
    // 2. The second end, (10,3), is left out.
    Pixels slope = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}};
    Pixels back = slope;
    // Drawn from the other end, the line leaves out (0,0) instead. The pixels between stay the
    // same, with x = 5 still in row 2.
    back.erase({0, 0});
    back.insert({10, 3});
    struct {
        Point p0, p1;
        Pixels want;
    } cases[] = {
        {{0, 0}, {1, 0}, {{0, 0}}},
        {{0, 0}, {0, 0}, {}},
        {{3, 5}, {10, 5}, row(5, 3, 9)},
        {{10, 5}, {3, 5}, row(5, 4, 10)},
        {{0, 0}, {10, 3}, slope},
        {{10, 3}, {0, 0}, back},
        {{2, 7}, {2, 3}, {{2, 7}, {2, 6}, {2, 5}, {2, 4}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}}, // 45 degrees is x-major
        {{0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}}},
        {{1, 2}, {0, 0}, {{1, 2}, {1, 1}}}, // the exact half moves away from (0,0)
    };
    for (auto &c : cases) {
        SCOPED_TRACE(libgtest::fmt("%P to %P", c.p0, c.p1));
        // The bitmap reaches at least four pixels past the cases on every side, so a stray pixel
        // near an end is caught.
        Bitmap *b = balloc(rectmake(-4, -4, 16, 12), 0);
        bline(b, c.p0, c.p1, 1, OPCOPY);
        EXPECT_EQ(drawn(b), c.want);
        Pixels model;
        for (Point p : vytest::segment(c.p0, c.p1)) model.insert({p.x, p.y});
        EXPECT_EQ(model, c.want) << "the reference model";
        bfree(b);
    }
}

TEST(Line, ValueBitsChooseTheFunction) {
    // At 2 bits per pixel value 1 under code 12 copies each bit of the value:
    // the low bit is set (function 3), the high bit cleared (function 0).
    Bitmap *b = balloc(rectmake(0, 0, 16, 2), 1);
    // Value 2 is the complement of the value drawn, so both bits of each pixel have to change.
    for (int x = 0; x < 16; x++) vytest::pixset(b, ptmake(x, 0), 2);
    bline(b, ptmake(0, 0), ptmake(16, 0), 1, OPCOPY);
    for (int x = 0; x < 16; x++) EXPECT_EQ(vytest::pixget(b, ptmake(x, 0)), 1) << x;
    // Code 6 with value 3 inverts both bits; drawing again restores.
    bline(b, ptmake(3, 0), ptmake(9, 0), 3, OPXOR);
    // Pixels 2 and 9 frame the line: 9 is its second end and stays 1, while 3 to 8 become 1 ^ 3 =
    // 2.
    EXPECT_EQ(vytest::pixget(b, ptmake(2, 0)), 1);
    EXPECT_EQ(vytest::pixget(b, ptmake(3, 0)), 2);
    EXPECT_EQ(vytest::pixget(b, ptmake(8, 0)), 2);
    EXPECT_EQ(vytest::pixget(b, ptmake(9, 0)), 1);
    bline(b, ptmake(3, 0), ptmake(9, 0), 3, OPXOR);
    for (int x = 0; x < 16; x++) EXPECT_EQ(vytest::pixget(b, ptmake(x, 0)), 1) << x;
    bfree(b);
}

TEST(Line, LongSegmentClippedToASmallRectangle) {
    Bitmap *full = balloc(rectmake(0, 0, 400, 300), 0);
    Bitmap *clipped = balloc(rectmake(0, 0, 400, 300), 0);
    clipped->clipr = rectmake(180, 120, 190, 131);
    // Both ends lie outside the bitmap. The slope is 1737/2399, so the line crosses columns 180 to
    // 189 of the clip rectangle in rows 121 to 128. Clipping must keep the rounding of the full
    // line; starting afresh at the clip edge could shift pixels by a row.
    Point p0 = ptmake(-1000, -733), p1 = ptmake(1399, 1004);
    bline(full, p0, p1, 1, OPCOPY);
    bline(clipped, p0, p1, 1, OPCOPY);
    Pixels inside;
    for (auto [x, y] : drawn(full))
        if (ptinside(ptmake(x, y), clipped->clipr)) inside.insert({x, y});
    // Without this the comparison below would also pass if both drawings were empty.
    EXPECT_FALSE(inside.empty());
    EXPECT_EQ(drawn(clipped), inside);
    bfree(clipped);
    bfree(full);
}

// Random segments, clip rectangles, values and operations at every depth:
// the drawing equals the reference model, and drawing clipped equals drawing
// unclipped and keeping only what lies inside the clip rectangle.
TEST(Line, RandomSegmentsMatchTheModelClippedAndNot) {
    Rng rng(7331);
    for (int ld = 0; ld <= 3; ld++) {
        for (int iter = 0; iter < 400; iter++) {
            Rect r = rectaddpt(rectmake(0, 0, uniform(rng, 1, 70), uniform(rng, 1, 50)),
                               ptmake(uniform(rng, -40, 40), uniform(rng, -40, 40)));
            // Two corners that share an x or y give an empty clip rectangle, in which nothing may
            // change.
            Point c0 = libgtest::randpt(rng, r), c1 = libgtest::randpt(rng, r);
            Rect clip = rectcanon(c0, c1);
            if (uniform(rng, 0, 5) == 0) clip = r;
            // Ends near the bitmap, or far away now and then.
            Rect around = rectinset(r, uniform(rng, 0, 3) == 0 ? -3000 : -15);
            Point p0 = libgtest::randpt(rng, around), p1 = libgtest::randpt(rng, around);
            // Very short lines, down to a single point that draws nothing, would hardly occur
            // among the random ends.
            if (uniform(rng, 0, 4) == 0)
                p1 = ptadd(p0, ptmake(uniform(rng, -3, 3), uniform(rng, -3, 3)));
            // All sixteen operation codes are covered. Values go beyond what the depth can hold,
            // and -1 has every bit set.
            int value = uniform(rng, -1, 255), op = uniform(rng, 0, 15);
            SCOPED_TRACE(libgtest::fmt("ldepth %d: %P to %P, clip %R in %R, value %d op %d", ld, p0,
                                       p1, clip, r, value, op));

            Bitmap *got = balloc(r, ld), *model = balloc(r, ld), *whole = balloc(r, ld);
            // Random contents matter because many operations combine with the old pixel, and a
            // blank bitmap would hide mistakes in them.
            libgtest::scramble(got, rng);
            // The raw copy works because bitmaps of equal rectangle and depth have the same row
            // layout, with rowwords counted in 4-byte words.
            memcpy(model->base, got->base, (size_t)got->rowwords * 4 * (r.max.y - r.min.y));
            memcpy(whole->base, got->base, (size_t)got->rowwords * 4 * (r.max.y - r.min.y));
            std::vector<uint8_t> before = vytest::pixels(got);
            got->clipr = model->clipr = clip;

            bline(got, p0, p1, value, op);
            vytest::modelline(model, p0, p1, value, op);
            std::vector<uint8_t> g = vytest::pixels(got);
            ASSERT_EQ(g, vytest::pixels(model));

            bline(whole, p0, p1, value, op);
            std::vector<uint8_t> w = vytest::pixels(whole);
            // The index i follows the order of vytest::pixels, row by row from r.min, so w[i] and
            // before[i] belong to (x, y).
            size_t i = 0;
            for (int y = r.min.y; y < r.max.y; y++)
                for (int x = r.min.x; x < r.max.x; x++, i++)
                    if (!ptinside(ptmake(x, y), clip)) w[i] = before[i];
            ASSERT_EQ(g, w);
            bfree(whole);
            bfree(model);
            bfree(got);
        }
    }
}

TEST(Line, ReportsOnlyWhatItMayChange) {
    ASSERT_EQ(ballocinto(&screen, rectmake(100, 50, 300, 200), 1), &screen);
    // Starts from an empty record; otherwise bdirty would merge the line's rectangle into an old
    // one and the check below would not show what bline reported.
    screen.dirtyr = Rect{};
    screen.clipr = rectmake(150, 60, 250, 190);
    // Outside the clip rectangle: nothing drawn, nothing reported.
    bline(&screen, ptmake(100, 55), ptmake(299, 59), 3, OPCOPY);
    bline(&screen, ptmake(140, 50), ptmake(149, 199), 3, OPCOPY);
    EXPECT_EQ(libgtest::str(screen.dirtyr), "[0 0] [0 0]");
    for (uint8_t v : vytest::pixels(&screen)) ASSERT_EQ(v, 0);
    // The clipped ends, canonical and grown by one.
    bline(&screen, ptmake(100, 100), ptmake(300, 102), 3, OPCOPY);
    // Column 150 is at y = 100.5 and column 249 at 101.49, and both round to 101. The ends
    // (150,101) and (249,101) grown by one give this rectangle.
    EXPECT_EQ(libgtest::str(screen.dirtyr), "[149 100] [250 102]");
    bdatafree(&screen);
    // The global is shared with other tests, so no freed pixels or narrowed clip rectangle may
    // stay behind in it.
    screen = Bitmap{};
}

} // namespace
