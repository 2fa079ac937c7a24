#include "libg/draw/blit.h"
#include "libg/draw/border.h"
#include "libg/draw/screen.h"
#include "testing/blitmodel.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::clone;
using libgtest::data;
using libgtest::databytes;
using libgtest::Rng;
using libgtest::str;
using libgtest::uniform;

// Held for the whole run so that the arena is not made and released again
// for every case.
const Bitmap *keep = balloc(rectmake(0, 0, 1, 1), 0);

Rect randrect(Rng &rng, Rect around, int most) {
    int x0 = uniform(rng, around.min.x - 10, around.max.x),
        y0 = uniform(rng, around.min.y - 10, around.max.y);
    return rectmake(x0, y0, x0 + uniform(rng, 0, most), y0 + uniform(rng, 0, most));
}

TEST(Border, InsideAndOutsideFrames) {
    Bitmap *b = balloc(rectmake(-10, -10, 170, 320), 1);
    struct {
        int w;
        Rect outer, inner; // black: inside outer, outside inner
    } cases[] = {
        {4, {{0, 0}, {150, 300}}, {{4, 4}, {146, 296}}},
        {-4, {{-4, -4}, {154, 304}}, {{0, 0}, {150, 300}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.w);
        memset(b->base, 0, databytes(b));
        bborder(b, rectmake(0, 0, 150, 300), c.w, OPSET);
        for (int y = b->r.min.y; y < b->r.max.y; y++)
            for (int x = b->r.min.x; x < b->r.max.x; x++) {
                Point p = ptmake(x, y);
                int want = ptinside(p, c.outer) && !ptinside(p, c.inner) ? 3 : 0;
                ASSERT_EQ(vytest::pixget(b, p), want) << x << "," << y;
            }
    }
    bfree(b);
}

// Random frames of both signs, widths past half the rectangle included,
// under every code and a cut clip rectangle: each frame pixel is changed
// exactly once, nothing else at all.
TEST(Border, AgreesWithTheModel) {
    Rng rng(11);
    for (int i = 0; i < 1500; i++) {
        Bitmap *b = balloc(rectmake(-20, -12, 60, 30), i % 4);
        libgtest::scramble(b, rng);
        b->clipr = rectmake(uniform(rng, -20, 0), uniform(rng, -12, 0), uniform(rng, 30, 60),
                            uniform(rng, 10, 30));
        Bitmap *want = clone(b);
        Rect r = randrect(rng, rectmake(-15, -8, 40, 20), 40);
        int w = uniform(rng, -6, 12), op = i / 4 % 16;
        bborder(b, r, w, op);
        vytest::modelborder(want, r, w, op);
        ASSERT_EQ(data(b), data(want)) << "r " << str(r) << " w " << w << " op " << op;
        bfree(b);
        bfree(want);
    }
}

TEST(Texture, TilesFromTheClipRectangle) {
    // A 16x16 tile held at (3, 2) inside a larger texture bitmap.
    Bitmap *t = balloc(rectmake(0, 0, 24, 20), 1);
    Rng rng(12);
    libgtest::scramble(t, rng);
    t->clipr = rectmake(3, 2, 19, 18);
    Bitmap *b = balloc(rectmake(0, 0, 110, 80), 1);
    libgtest::scramble(b, rng);
    std::vector<uint8_t> before = data(b);
    Rect r = rectmake(5, 5, 100, 70);
    btexture(b, r, t, OPCOPY);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 110; x++) {
            Point p = ptmake(x, y);
            int want = ptinside(p, r) ? vytest::pixget(t, ptmake(3 + x % 16, 2 + y % 16)) : -1;
            if (want >= 0) {
                ASSERT_EQ(vytest::pixget(b, p), want) << x << "," << y;
            }
        }
    // Code 6 over the result combines each pixel with its tile pixel once:
    // the rectangle becomes white and the rest is as it was.
    btexture(b, r, t, OPXOR);
    Bitmap old = *b;
    old.base = (uint32_t *)before.data();
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 110; x++) {
            Point p = ptmake(x, y);
            ASSERT_EQ(vytest::pixget(b, p), ptinside(p, r) ? 0 : vytest::pixget(&old, p))
                << x << "," << y;
        }
    EXPECT_EQ(str(t->clipr), "[3 2] [19 18]");
    EXPECT_EQ(str(b->clipr), str(b->r));
    bfree(t);
    bfree(b);
}

// Random tiles (depths differing from the destination's too), rectangles
// with negative corners and cut clip rectangles, under every code: the
// doubling codes (12, 3, 0, 15) and the per-tile ones alike.
TEST(Texture, AgreesWithTheModel) {
    Rng rng(13);
    for (int i = 0; i < 1200; i++) {
        int op = i % 16, bd = i / 16 % 4, td = uniform(rng, 0, 5) == 0 ? uniform(rng, 0, 3) : bd;
        int tw = uniform(rng, 1, 20), th = uniform(rng, 1, 12);
        Bitmap *t = balloc(rectmake(-3, -2, tw + 3, th + 2), td);
        libgtest::scramble(t, rng);
        t->clipr = rectmake(uniform(rng, -3, 2), uniform(rng, -2, 1), 0, 0);
        t->clipr.max = ptadd(t->clipr.min, ptmake(tw, th));
        Bitmap *b = balloc(rectmake(-50, -30, 90, 40), bd);
        libgtest::scramble(b, rng);
        b->clipr = rectmake(uniform(rng, -50, -20), uniform(rng, -30, -10), uniform(rng, 40, 90),
                            uniform(rng, 10, 40));
        Rect clipr = b->clipr;
        Bitmap *want = clone(b);
        Rect r = randrect(rng, rectmake(-45, -25, 60, 30), 90);
        btexture(b, r, t, op);
        vytest::modeltexture(want, r, t, op);
        ASSERT_EQ(data(b), data(want)) << "r " << str(r) << " tile " << str(t->clipr) << " op "
                                       << op << " depths " << td << "->" << bd;
        ASSERT_EQ(str(b->clipr), str(clipr));
        bfree(t);
        bfree(b);
        bfree(want);
    }
}

TEST(Texture, ReportsTheClippedRectangleOnce) {
    ASSERT_EQ(ballocinto(&screen, rectmake(0, 0, 64, 48), 1), &screen);
    Bitmap *t = balloc(rectmake(0, 0, 8, 8), 1);
    memset(t->base, 0xFF, databytes(t));
    screen.dirtyr = Rect{};
    btexture(&screen, rectmake(-5, 40, 30, 60), t, OPCOPY);
    EXPECT_EQ(str(screen.dirtyr), "[0 40] [30 48]");
    screen.dirtyr = Rect{};
    btexture(&screen, rectmake(70, 0, 90, 10), t, OPCOPY); // outside: nothing
    t->clipr = rectmake(0, 0, 0, 8);                       // an empty tile: nothing
    btexture(&screen, rectmake(0, 0, 10, 10), t, OPCOPY);
    EXPECT_EQ(str(screen.dirtyr), str(Rect{}));
    bfree(t);
    bdatafree(&screen);
    screen = Bitmap{};
}

} // namespace
