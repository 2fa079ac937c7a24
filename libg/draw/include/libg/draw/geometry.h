// Points and rectangles: the integer values every drawing operation works
// in, and their print verbs for messages.
#pragma once

#include "vyr/vyr.h"

#include <cstdint>

namespace libg {

// Plain values; a rectangle is half-open, empty when its width or height is
// 0 or less, and nothing here normalises one.

struct Point {
    int32_t x;
    int32_t y;
};

struct Rect {
    Point min;
    Point max;
};

// 1 when r holds no point: its width or its height is 0 or less.
int rectempty(Rect r);
// The smallest rectangle holding both: the smaller min and the larger max
// coordinates, whether or not either is empty.
Rect rectunion(Rect a, Rect b);

// Division rounding toward minus infinity (floordiv) or plus infinity
// (ceildiv), for a positive divisor: pixels, words and blocks left of or
// above zero count as whole ones.
inline int64_t floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return a % b != 0 && a < 0 ? q - 1 : q;
}

inline int64_t ceildiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return a % b != 0 && a > 0 ? q + 1 : q;
}

Point ptmake(int32_t x, int32_t y);
Rect rectmake(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
Rect rectpts(Point min, Point max);
Rect rectcanon(Point p, Point q);
Point ptadd(Point a, Point b);
Point ptsub(Point a, Point b);
Point ptmul(Point p, int32_t n);
Point ptdiv(Point p, int32_t n);
Rect rectaddpt(Rect r, Point p);
Rect rectsubpt(Rect r, Point p);
Rect rectinset(Rect r, int32_t n);
Rect rectmul(Rect r, int32_t n);
Rect rectdiv(Rect r, int32_t n);
Rect rectshift(Rect r, int n); // n in -31..31
int pteq(Point a, Point b);
int recteq(Rect a, Rect b);
int ptinside(Point p, Rect r);
int rectinside(Rect a, Rect b);
int rectoverlap(Rect a, Rect b);
// Limits *r to b; 0 (and *r untouched) when they do not overlap.
int rectclip(Rect *r, Rect b);

// The print verbs for fmtinstall: "%P" takes a Point, "%R" a Rect, by value.
int Pconv(vyr::Fmt *f);
int Rconv(vyr::Fmt *f);

} // namespace libg
