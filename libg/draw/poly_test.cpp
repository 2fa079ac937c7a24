/*
 * Checks bpolyfill and bpoly against small shapes with known pixels and against the models in
 * vytest. Each comparison draws the same points into two bitmaps with equal contents, one through
 * libg and one through the model, and then compares all pixels. The hand-made shapes settle the
 * rules for edges, masks and horizontal sides, and the random polygons apply them at every depth.
 * The outline test uses an inverting operation, so a pixel drawn twice gives itself away.
 */
#include "libg/draw/blit.h"
#include "libg/draw/poly.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::uniform;

// Counts pixels of any nonzero value, so it gives the filled area only on a bitmap that started
// blank.
int count(const Bitmap *b) {
    int n = 0;
    for (uint8_t v : vytest::pixels(b)) n += v != 0;
    return n;
}

// The five points of a star on a circle, in drawing order 0, 2, 4, 1, 3.
std::vector<Point> star(Point c, int radius) {
    std::vector<Point> pts;
    for (int k = 0; k < 5; k++) {
        // y grows downwards, so -90 degrees is the top point. Steps of 144 degrees skip one point
        // each time, which makes the sides cross and wind twice around the centre.
        double a = (-90 + 144 * k) * M_PI / 180;
        pts.push_back(
            ptmake(c.x + (int)lround(radius * cos(a)), c.y + (int)lround(radius * sin(a))));
    }
    return pts;
}

TEST(Poly, SquareFillsItsHalfOpenInterior) {
    Bitmap *b = balloc(rectmake(-2, -2, 8, 8), 0);
    // The horizontal sides are skipped. The sides at x = 0 and x = 4 bound a span in rows 0 to 3,
    // and bline leaves out x = 4.
    Point sq[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(bpolyfill(b, sq, 4, -1, 1, OPCOPY), 1);
    // The exact count shows that nothing outside was filled, and the loop below shows that the 16
    // pixels are the right ones.
    EXPECT_EQ(count(b), 16);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(vytest::pixget(b, ptmake(x, y)), 1);
    bfree(b);
}

TEST(Poly, StarMiddleDependsOnTheMask) {
    std::vector<Point> pts = star(ptmake(50, 50), 40);
    for (int mask : {-1, 1}) {
        SCOPED_TRACE(mask);
        Bitmap *b = balloc(rectmake(0, 0, 100, 100), 0);
        Bitmap *m = balloc(rectmake(0, 0, 100, 100), 0);
        bpolyfill(b, pts.data(), 5, mask, 1, OPCOPY);
        vytest::modelpolyfill(m, pts.data(), 5, mask, 1, OPCOPY);
        // The winding number at the centre is 2 or -2. Mask -1 keeps it nonzero and fills; mask 1
        // tests only the lowest bit, finds 0 and leaves a hole.
        EXPECT_EQ(vytest::pixget(b, ptmake(50, 50)), mask == -1 ? 1 : 0);
        // The tips are wound around only once, so both masks fill them.
        EXPECT_EQ(vytest::pixget(b, ptmake(50, 17)), 1) << "a point of the star";
        EXPECT_EQ(vytest::pixels(b), vytest::pixels(m));
        bfree(m);
        bfree(b);
    }
}

TEST(Poly, PartlyOutsideFillsAsTheWholePolygonWould) {
    // The same polygon into a bitmap that holds all of it and one that
    // starts lower and narrower: where both have pixels they agree.
    Point pts[] = {{-37, -61}, {75, -9}, {41, 77}, {12, 20}, {-20, 53}};
    Bitmap *whole = balloc(rectmake(-40, -70, 80, 80), 1);
    Bitmap *part = balloc(rectmake(-10, 0, 50, 40), 1);
    bpolyfill(whole, pts, 5, -1, 2, OPCOPY);
    // Sides that start above row 0 are moved down in one step. The side from (75,-9) to (41,77)
    // has 9 rows to skip: 34 * 9 = 306, and 306 / 86 is 3 with 48 left, so it enters at x = 72
    // with err 48, just as if stepped row by row.
    bpolyfill(part, pts, 5, -1, 2, OPCOPY);
    int n = 0;
    for (int y = part->r.min.y; y < part->r.max.y; y++)
        for (int x = part->r.min.x; x < part->r.max.x; x++) {
            ASSERT_EQ(vytest::pixget(part, ptmake(x, y)), vytest::pixget(whole, ptmake(x, y)))
                << x << "," << y;
            n += vytest::pixget(part, ptmake(x, y)) != 0;
        }
    // Two blank bitmaps would agree as well, so some pixels must have been filled.
    EXPECT_GT(n, 0);
    bfree(part);
    bfree(whole);
}

TEST(Poly, HorizontalSidesAddNothing) {
    Bitmap *b = balloc(rectmake(0, 0, 20, 20), 0);
    Point flat[] = {{1, 5}, {9, 5}, {15, 5}, {3, 5}};
    EXPECT_EQ(bpolyfill(b, flat, 4, -1, 1, OPCOPY), 1);
    EXPECT_EQ(count(b), 0);
    Point trapezoid[] = {{4, 2}, {12, 2}, {17, 9}, {1, 9}};
    // The flat shape left b blank, so b can be compared with a new bitmap.
    Bitmap *m = balloc(rectmake(0, 0, 20, 20), 0);
    bpolyfill(b, trapezoid, 4, -1, 1, OPCOPY);
    vytest::modelpolyfill(m, trapezoid, 4, -1, 1, OPCOPY);
    EXPECT_EQ(vytest::pixels(b), vytest::pixels(m));
    // The top row is filled although its horizontal side is skipped, because both slanted sides
    // already start at y = 2.
    EXPECT_EQ(vytest::pixget(b, ptmake(4, 2)), 1);
    EXPECT_EQ(vytest::pixget(b, ptmake(12, 2)), 0) << "the right edge is excluded";
    EXPECT_EQ(vytest::pixget(b, ptmake(8, 9)), 0) << "the bottom side is excluded";
    bfree(m);
    bfree(b);
}

// Random polygons, self-crossing ones included, with vertices around and
// outside the bitmap, under random masks, values, operations, depths and
// clip rectangles, equal the reference model.
TEST(Poly, RandomPolygonsMatchTheModel) {
    Rng rng(4242);
    for (int iter = 0; iter < 600; iter++) {
        int ld = iter % 4;
        Rect r = rectaddpt(rectmake(0, 0, uniform(rng, 1, 60), uniform(rng, 1, 60)),
                           ptmake(uniform(rng, -30, 30), uniform(rng, -30, 30)));
        Rect around = rectinset(r, -uniform(rng, 0, 30));
        // One point gives no edge at all. Two points give two edges in the same place with
        // opposite directions, whose spans are empty.
        int n = uniform(rng, 1, 9);
        std::vector<Point> pts;
        for (int i = 0; i < n; i++) pts.push_back(libgtest::randpt(rng, around));
        // Mask 2 makes the drawing direction count: winding 1 has that bit clear and stays empty,
        // while -1 has it set and fills.
        const int masks[] = {-1, 1, 2};
        int mask = masks[uniform(rng, 0, 2)];
        int value = uniform(rng, 0, 255), op = uniform(rng, 0, 15);
        Bitmap *b = balloc(r, ld), *m = balloc(r, ld);
        // With random contents and operations that invert, a pixel covered by two spans of a row
        // would differ from the model.
        libgtest::scramble(b, rng);
        memcpy(m->base, b->base, (size_t)b->rowwords * 4 * (r.max.y - r.min.y));
        if (uniform(rng, 0, 2) == 0)
            b->clipr = m->clipr = rectcanon(libgtest::randpt(rng, r), libgtest::randpt(rng, r));
        EXPECT_EQ(bpolyfill(b, pts.data(), n, mask, value, op), 1);
        vytest::modelpolyfill(m, pts.data(), n, mask, value, op);
        std::string what =
            libgtest::fmt("ldepth %d mask %d value %d op %d in %R:", ld, mask, value, op, r);
        // The message lists every vertex, so a failing polygon can be drawn again on its own.
        for (Point p : pts) what += libgtest::fmt(" %P", p);
        ASSERT_EQ(vytest::pixels(b), vytest::pixels(m)) << what;
        bfree(m);
        bfree(b);
    }
}

TEST(Poly, OutlineInvertsEveryVertexOnce) {
    std::vector<std::vector<Point>> shapes = {
        {{2, 2}, {17, 6}, {8, 14}},
        {{10, 1}, {18, 7}, {15, 17}, {5, 17}, {1, 7}},
        star(ptmake(10, 10), 9),
    };
    for (auto &pts : shapes) {
        Bitmap *b = balloc(rectmake(0, 0, 20, 20), 0);
        Bitmap *m = balloc(rectmake(0, 0, 20, 20), 0);
        bpoly(b, pts.data(), pts.size(), 1, OPXOR);
        // Follows the same order and direction as bpoly, from each vertex back to the one before.
        // Swapping the ends would leave out the other vertex of each side.
        Point prev = pts.back();
        for (Point p : pts) {
            vytest::modelline(m, p, prev, 1, OPXOR);
            prev = p;
        }
        // Where sides of the star cross, a pixel may be inverted twice and end at 0, so away from
        // the vertices the model decides.
        EXPECT_EQ(vytest::pixels(b), vytest::pixels(m));
        // Two sides meet at each vertex, and only one of them draws it.
        for (Point p : pts) EXPECT_EQ(vytest::pixget(b, p), 1) << libgtest::fmt("%P", p);
        bfree(m);
        bfree(b);
    }
}

} // namespace
