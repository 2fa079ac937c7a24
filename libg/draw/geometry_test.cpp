/*
 * Checks the rectangle, point and rounding functions by turning their results into text and
 * comparing it with a literal. A table pairs a description with a closure and the expected text,
 * and one loop runs the closures in table order. Return codes are printed as digits next to the
 * rectangles, so a single string pins both what a call returned and what it left behind. Since
 * rectangles and points are printed with %R and %P, a fault in those verbs shows up in geometry
 * cases too.
 */
#include "libg/draw/geometry.h"
#include "testing/libgutil.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace libg;
using libgtest::fmt;
using libgtest::str;

struct Case {
    const char *what;
    // Runs only when the loop calls it, not while the table is built.
    std::function<std::string()> got;
    const char *want;
};

TEST(Geometry, EdgeCases) {
    Rect a = rectmake(0, 0, 10, 10);
    // Negative and odd on purpose, to tell shifting from dividing: -3 shifted right by 1 gives -2,
    // while -3 / 2 gives -1.
    Rect odd = rectmake(-3, 4, 5, 8);
    // The closures capture a and odd by reference, so no case may modify them; the clipping cases
    // work on a local r.
    const Case cases[] = {
        {"ptinside of the max corner", [&] { return fmt("%d", ptinside(a.max, a)); }, "0"},
        {"ptinside of the min corner", [&] { return fmt("%d", ptinside(a.min, a)); }, "1"},
        {"ptinside of the last pixel", [&] { return fmt("%d", ptinside(ptmake(9, 9), a)); }, "1"},
        {"rectoverlap sharing an edge",
         [&] { return fmt("%d", rectoverlap(a, rectmake(10, 0, 20, 10))); }, "0"},
        {"rectoverlap with an empty rectangle inside",
         [&] {
             // Comparing edges alone would report an overlap for these three, e.g. 5 < 10 and 0 <
             // 5 in x for the first, so emptiness has to count separately.
             return fmt("%d%d%d", rectoverlap(rectmake(5, 5, 5, 6), a),
                        rectoverlap(a, rectmake(2, 3, 8, 3)), rectoverlap(rectmake(6, 6, 4, 4), a));
         },
         "000"},
        {"rectclip of an empty rectangle inside",
         [&] {
             Rect r = rectmake(4, 0, 4, 10);
             int ok = rectclip(&r, a);
             return fmt("%d %R", ok, r);
         },
         "0 [4 0] [4 10]"},
        {"rectclip by a rectangle sharing an edge",
         [&] {
             // Clipping coordinates blindly would leave [10 0] [10 10]; the expected text shows r
             // unchanged when the result is 0.
             Rect r = a;
             int ok = rectclip(&r, rectmake(10, 0, 20, 10));
             return fmt("%d %R", ok, r);
         },
         "0 [0 0] [10 10]"},
        {"rectclip of a corner overlap",
         [&] {
             Rect r = rectmake(-5, -5, 5, 5);
             // A statement of its own, because the order in which call arguments are evaluated is
             // unspecified: inside fmt, r might be copied while still [-5 -5] [5 5].
             int ok = rectclip(&r, a);
             return fmt("%d %R", ok, r);
         },
         "1 [0 0] [5 5]"},
        {"rectclip inside keeps it",
         [&] {
             Rect r = rectmake(2, 3, 4, 5);
             int ok = rectclip(&r, a);
             return fmt("%d %R", ok, r);
         },
         "1 [2 3] [4 5]"},
        {"rectinside of itself", [&] { return fmt("%d", rectinside(a, a)); }, "1"},
        {"rectinside of an empty rectangle and itself",
         [&] { return fmt("%d", rectinside(rectmake(3, 3, 1, 1), rectmake(3, 3, 1, 1))); }, "1"},
        {"rectinside reaching out", [&] { return fmt("%d", rectinside(rectmake(1, 1, 11, 5), a)); },
         "0"},
        {"rectempty: no width, no height, or turned round; a pixel is not empty",
         [&] {
             // The fourth has both extents negative; the last covers just the pixel (-1, -1).
             return fmt("%d%d%d%d%d", rectempty(rectmake(0, 0, 10, 0)),
                        rectempty(rectmake(4, 0, 4, 10)), rectempty(rectmake(0, 5, 10, 2)),
                        rectempty(rectmake(6, 6, 4, 4)), rectempty(rectmake(-1, -1, 0, 0)));
         },
         "11110"},
        {"rectunion takes the outer coordinates, either way round",
         [&] { return fmt("%R; %R", rectunion(a, odd), rectunion(odd, a)); },
         "[-3 0] [10 10]; [-3 0] [10 10]"},
        {"rectunion with an empty rectangle still reaches it",
         [&] { return str(rectunion(a, rectmake(20, 5, 20, 6))); }, "[0 0] [20 10]"},
        {"floordiv and ceildiv round toward -inf and +inf",
         [&] {
             // The casts match %lld whatever type int64_t is. -7 / 2 truncates to -3 with a
             // remainder, so floordiv steps down to -4 and ceildiv keeps -3; exact quotients such
             // as -8 / 4 stay put.
             return fmt("%lld %lld %lld %lld; %lld %lld %lld %lld", (long long)floordiv(-7, 2),
                        (long long)floordiv(7, 2), (long long)floordiv(-8, 4),
                        (long long)floordiv(-1, 8), (long long)ceildiv(-7, 2),
                        (long long)ceildiv(7, 2), (long long)ceildiv(8, 4),
                        (long long)ceildiv(1, 8));
         },
         "-4 3 -2 -1; -3 4 2 1"},
        {"rectcanon of (5,1) and (2,7)", [&] { return str(rectcanon(ptmake(5, 1), ptmake(2, 7))); },
         "[2 1] [5 7]"},
        {"rectmake does not reorder", [&] { return str(rectmake(5, 7, 2, 1)); }, "[5 7] [2 1]"},
        {"rectinset by -3", [&] { return str(rectinset(a, -3)); }, "[-3 -3] [13 13]"},
        {"rectinset by 2", [&] { return str(rectinset(a, 2)); }, "[2 2] [8 8]"},
        {"rectshift by -1 rounds down", [&] { return str(rectshift(odd, -1)); }, "[-2 2] [2 4]"},
        {"rectshift by 2", [&] { return str(rectshift(odd, 2)); }, "[-12 16] [20 32]"},
        {"rectshift by 0", [&] { return str(rectshift(odd, 0)); }, "[-3 4] [5 8]"},
        {"rectdiv by 2 truncates", [&] { return str(rectdiv(odd, 2)); }, "[-1 2] [2 4]"},
        {"rectmul by -2", [&] { return str(rectmul(odd, -2)); }, "[6 -8] [-10 -16]"},
        {"ptdiv truncates", [&] { return fmt("%P", ptdiv(ptmake(-7, 7), 2)); }, "[-3 3]"},
        {"ptmul", [&] { return fmt("%P", ptmul(ptmake(-7, 3), 3)); }, "[-21 9]"},
        {"ptadd and ptsub",
         [&] {
             return fmt("%P %P", ptadd(ptmake(1, 2), ptmake(3, -4)),
                        ptsub(ptmake(1, 2), ptmake(3, -4)));
         },
         "[4 -2] [-2 6]"},
        {"rectaddpt and rectsubpt",
         [&] { return fmt("%R; %R", rectaddpt(a, ptmake(-1, 2)), rectsubpt(a, ptmake(-1, 2))); },
         "[-1 2] [9 12]; [1 -2] [11 8]"},
        {"pteq and recteq",
         [&] {
             // The swapped pair must differ, which catches a comparison that mixes up x and y.
             return fmt("%d%d%d%d", pteq(ptmake(1, 2), ptmake(1, 2)),
                        pteq(ptmake(1, 2), ptmake(2, 1)),
                        recteq(a, rectpts(ptmake(0, 0), ptmake(10, 10))), recteq(a, odd));
         },
         "1010"},
        {"%R of (0,0)-(150,300)", [&] { return str(rectmake(0, 0, 150, 300)); }, "[0 0] [150 300]"},
        {"%R under width and flags",
         [&] {
             // Width and precision apply to the whole printed value: the 11 characters of the
             // rectangle get 7 spaces in front, the 6 of the point get 6 behind, and .4 cuts [10
             // 20] after its fourth character.
             return fmt("<%18R><%-12P><%.4P>", rectmake(0, 0, 1, 2), ptmake(-1, 5), ptmake(10, 20));
         },
         "<       [0 0] [1 2]><[-1 5]      ><[10 >"},
        {"%P moves past the point",
         [&] { return fmt("%P %d", ptmake(2147483647, -2147483647 - 1), 7); },
         "[2147483647 -2147483648] 7"},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing case by its
    // description.
    for (const Case &c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

} // namespace
