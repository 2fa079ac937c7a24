// Points, rectangles and their print verbs.
#include "libg/draw/geometry.h"

namespace libg {

int rectempty(Rect r) {
    return r.min.x >= r.max.x || r.min.y >= r.max.y;
}

Rect rectunion(Rect a, Rect b) {
    return Rect{{a.min.x < b.min.x ? a.min.x : b.min.x, a.min.y < b.min.y ? a.min.y : b.min.y},
                {a.max.x > b.max.x ? a.max.x : b.max.x, a.max.y > b.max.y ? a.max.y : b.max.y}};
}

Point ptmake(int32_t x, int32_t y) {
    return Point{x, y};
}

Rect rectmake(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Rect{{x0, y0}, {x1, y1}};
}

Rect rectpts(Point min, Point max) {
    return Rect{min, max};
}

// Each axis is ordered on its own, so p and q may be any two opposite corners: (5,1) and (2,7)
// give (2,1)-(5,7). The larger coordinates become the exclusive max, so the pixel there lies
// outside the result.
Rect rectcanon(Point p, Point q) {
    Rect r;
    r.min.x = p.x < q.x ? p.x : q.x;
    r.max.x = p.x < q.x ? q.x : p.x;
    r.min.y = p.y < q.y ? p.y : q.y;
    r.max.y = p.y < q.y ? q.y : p.y;
    return r;
}

Point ptadd(Point a, Point b) {
    return Point{a.x + b.x, a.y + b.y};
}

Point ptsub(Point a, Point b) {
    return Point{a.x - b.x, a.y - b.y};
}

Point ptmul(Point p, int32_t n) {
    return Point{p.x * n, p.y * n};
}

// Integer division drops the fraction towards zero, so -7 / 2 is -3; n must not be 0.
Point ptdiv(Point p, int32_t n) {
    return Point{p.x / n, p.y / n};
}

Rect rectaddpt(Rect r, Point p) {
    return Rect{ptadd(r.min, p), ptadd(r.max, p)};
}

Rect rectsubpt(Rect r, Point p) {
    return Rect{ptsub(r.min, p), ptsub(r.max, p)};
}

// A negative n grows the rectangle. An inset of more than half the width or height is not clamped:
// min passes max and the result counts as empty.
Rect rectinset(Rect r, int32_t n) {
    return Rect{{r.min.x + n, r.min.y + n}, {r.max.x - n, r.max.y - n}};
}

// A negative n leaves min above max, since the corners are scaled but not reordered.
Rect rectmul(Rect r, int32_t n) {
    if (n == 1) return r;
    return Rect{ptmul(r.min, n), ptmul(r.max, n)};
}

Rect rectdiv(Rect r, int32_t n) {
    if (n == 1) return r;
    return Rect{ptdiv(r.min, n), ptdiv(r.max, n)};
}

Rect rectshift(Rect r, int n) {
    if (n > 0) return Rect{{r.min.x << n, r.min.y << n}, {r.max.x << n, r.max.y << n}};
    if (n < 0) {
        // A right shift rounds down where rectdiv truncates: -3 becomes -2 here, but -1 when
        // divided by 2.
        n = -n;
        return Rect{{r.min.x >> n, r.min.y >> n}, {r.max.x >> n, r.max.y >> n}};
    }
    return r;
}

int pteq(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

int recteq(Rect a, Rect b) {
    return pteq(a.min, b.min) && pteq(a.max, b.max);
}

int ptinside(Point p, Rect r) {
    return r.min.x <= p.x && p.x < r.max.x && r.min.y <= p.y && p.y < r.max.y;
}

// Both max corners are exclusive, so they may coincide. Emptiness is not tested: an empty a passes
// or fails by its corners alone.
int rectinside(Rect a, Rect b) {
    return b.min.x <= a.min.x && a.max.x <= b.max.x && b.min.y <= a.min.y && a.max.y <= b.max.y;
}

// Sharing an edge is not overlapping, and an empty rectangle (which the four
// comparisons alone would let through when it lies inside the other)
// overlaps nothing.
int rectoverlap(Rect a, Rect b) {
    if (rectempty(a) || rectempty(b)) return 0;
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

int rectclip(Rect *r, Rect b) {
    // Testing first keeps *r untouched on failure and ensures that the clipped result is never
    // empty.
    if (!rectoverlap(*r, b)) return 0;
    if (r->min.x < b.min.x) r->min.x = b.min.x;
    if (r->min.y < b.min.y) r->min.y = b.min.y;
    if (r->max.x > b.max.x) r->max.x = b.max.x;
    if (r->max.y > b.max.y) r->max.y = b.max.y;
    return 1;
}

namespace {

// The longest point, two coordinates of -2147483648, takes 25 characters, and a rectangle of two
// such points 51, so both fit with their terminator.
enum {
    PTBUF = 64,
    RECTBUF = 128,
};

// The text of a point, shared by both verbs.
void ptformat(char *buf, int n, Point p) {
    vyr::snprint(buf, n, "[%ld %ld]", (long)p.x, (long)p.y);
}

} // namespace

// Taking the Point through the pointer f->args advances the caller's list, so the next verb reads
// the argument after it.
int Pconv(vyr::Fmt *f) {
    Point p = va_arg(*f->args, Point);
    char buf[PTBUF];
    ptformat(buf, sizeof buf, p);
    vyr::strconv(f, buf);
    return 0;
}

int Rconv(vyr::Fmt *f) {
    Rect r = va_arg(*f->args, Rect);
    char min[PTBUF], max[PTBUF], buf[RECTBUF];
    ptformat(min, sizeof min, r.min);
    ptformat(max, sizeof max, r.max);
    // Both corners are joined before the one strconv call, so a width or precision applies to the
    // whole text and not to each corner.
    vyr::snprint(buf, sizeof buf, "%s %s", min, max);
    vyr::strconv(f, buf);
    return 0;
}

} // namespace libg
