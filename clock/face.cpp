// The clock's face: the eye picture and the tail's outline, the tail and eye
// poses drawn once at start-up, and the hands.
#include "clock.h"

#include <cmath>
#include <numbers>

namespace purrdial {

using libg::Bitmap;
using libg::Point;
using libg::Rect;
using libg::screen;

// clang-format off
const uint8_t eyepicture[EYEBYTES] = {
    0xff, 0x01, 0xff, 0xff, 0xfe, 0x03, 0xfc,
    0xf8, 0x00, 0x3f, 0xff, 0xf0, 0x00, 0x7c,
    0xf0, 0x00, 0x1f, 0xff, 0xe0, 0x00, 0x3c,
    0xe0, 0x00, 0x0f, 0xff, 0xc0, 0x00, 0x1c,
    0xc0, 0x00, 0x07, 0xff, 0x80, 0x00, 0x0c,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04,
    0xc0, 0x00, 0x07, 0xff, 0x80, 0x00, 0x0c,
    0xe0, 0x00, 0x0f, 0xff, 0xc0, 0x00, 0x1c,
    0xf0, 0x00, 0x1f, 0xff, 0xe0, 0x00, 0x3c,
    0xf8, 0x00, 0x3f, 0x57, 0xf0, 0x00, 0x7c,
    0xff, 0x01, 0xfe, 0xab, 0xfe, 0x03, 0xfc,
};
// clang-format on

const Point tailpoly[NTAILPOLY] = {{0, 0},   {0, 76},  {3, 82}, {10, 84},
                                   {18, 82}, {21, 76}, {21, 70}};

namespace {

constexpr double PI = std::numbers::pi;
constexpr double HALFPI = PI / 2;
constexpr double SEVENTHPI = PI / 7;
constexpr double THREEHALFPI = 3 * PI / 2;
constexpr double TWOPI = 2 * PI;

const char NOBITMAP[] = "purrdial: can't allocate bitmap\n";

enum {
    WHITE = 0,
    BLACK = -1,   // all ones at any depth
    NONZERO = -1, // the fill's winding mask
};

// Where the tail's pivot lies in a tail pose: above its top edge, so that
// the root is cut off there.
constexpr Point TAILPIVOT = {74, -15};
constexpr Point EYECENTRE = {12, 11}; // of the left eye in the eye picture

Bitmap *eyesource; // the eye picture at 1 bit, made with the first eye pose

// A fill that cannot get its working memory would leave a pose or a hand
// out without a word; ordinary use never gets there.
void fill(Bitmap *b, const Point *pts, int n, int value) {
    if (!libg::bpolyfill(b, pts, n, NONZERO, value, libg::OPCOPY)) vyr::fatal("polygon fill: %r");
}

// The outline of the left pupil: a lune between two meridians of a unit
// ball seen in perspective, the ball turned to b.
void lune(Point p[NLUNE], double b) {
    int n = 0;
    auto add = [&](double t, double g) {
        double d = std::cos(t) * std::sin(g) + 2;
        p[n++] = Point{(int32_t)std::trunc(23 * std::cos(t) * std::cos(g) / d + EYECENTRE.x),
                       (int32_t)std::trunc(23 * std::sin(t) / d + EYECENTRE.y)};
    };
    for (double t = -HALFPI; t < HALFPI; t += 0.25) add(t, b + SEVENTHPI);
    for (double t = HALFPI; t > -HALFPI; t -= 0.25) add(t, b - SEVENTHPI);
}

// How far the eyeballs are turned at phase phi: from about 0.87 through
// pi/2, straight ahead, to about 2.27.
double eyeturn(double phi) {
    return std::sin(phi + THREEHALFPI) * 0.7 + HALFPI;
}

} // namespace

Bitmap *clockballoc(Rect r, int ldepth) {
    Bitmap *b = libg::balloc(r, ldepth);
    if (b == nullptr) {
        vyr::fprint(2, NOBITMAP);
        vyr::exits("balloc");
    }
    return b;
}

Bitmap *tailframe(double phi) {
    double a = std::sin(phi + THREEHALFPI) * 0.4 - 0.08;
    double c = std::cos(a), s = std::sin(a);
    Bitmap *b = clockballoc(libg::rectmake(0, 0, CATWIDTH, TAILHEIGHT), screen.ldepth);
    Point p[NTAILPOLY];
    for (int i = 0; i < NTAILPOLY; i++) {
        double x = tailpoly[i].x, y = tailpoly[i].y;
        p[i] = Point{(int32_t)std::trunc(x * c + y * s) + TAILPIVOT.x,
                     (int32_t)std::trunc(y * c - x * s) + TAILPIVOT.y};
    }
    fill(b, p, NTAILPOLY, BLACK);
    return b;
}

Bitmap *eyeframe(double phi) {
    if (eyesource == nullptr) {
        eyesource = clockballoc(libg::rectmake(0, 0, EYEWIDTH, EYEHEIGHT), 0);
        libg::bloadrows(eyesource, 0, EYEHEIGHT, eyepicture);
    }
    Bitmap *b = clockballoc(eyesource->r, screen.ldepth);
    libg::bblit(b, b->r.min, eyesource, eyesource->r, libg::OPCOPY);

    Point p[NLUNE];
    lune(p, eyeturn(phi));
    fill(b, p, NLUNE, BLACK);
    // Crossed, the right eye takes the opposite phase: it turns the other way.
    if (crosseyed != 0) lune(p, eyeturn(PI - phi));
    for (Point &q : p) q.x += EYESHIFT;
    fill(b, p, NLUNE, BLACK);
    return b;
}

Rect changedrect(Bitmap *a, Bitmap *b) {
    Bitmap *d = clockballoc(a->r, a->ldepth);
    libg::bblit(d, d->r.min, a, a->r, libg::OPCOPY);
    libg::bblit(d, d->r.min, b, b->r, libg::OPXOR);
    Rect c = {a->r.min, a->r.min};
    bool any = false;
    for (int32_t y = d->r.min.y; y < d->r.max.y; y++)
        for (int32_t x = d->r.min.x; x < d->r.max.x; x++) {
            if (libg::bpixel(d, x, y) == 0) continue;
            Rect px = libg::rectmake(x, y, x + 1, y + 1);
            c = any ? libg::rectunion(c, px) : px;
            any = true;
        }
    libg::bfree(d);
    return c;
}

void drawhand(int length, int width, double angle) {
    double s = std::sin(angle), c = std::cos(angle);
    double l = length, w = width;
    Point pivot = libg::ptadd(catorigin, PIVOT);
    Point p[3] = {
        libg::ptadd(pivot, Point{(int32_t)std::round(l * s), -(int32_t)std::round(l * c)}),
        libg::ptadd(pivot,
                    Point{-(int32_t)std::round(w * c + w * s), (int32_t)std::round(w * c - w * s)}),
        libg::ptadd(pivot,
                    Point{-(int32_t)std::round(w * s - w * c), (int32_t)std::round(w * c + w * s)}),
    };
    // White inside a black outline, so a later hand covers an earlier one.
    fill(&screen, p, 3, WHITE);
    libg::bpoly(&screen, p, 3, BLACK, libg::OPCOPY);
}

void drawhands(int hour, int min) {
    drawhand(MINUTELEN, HANDWIDTH, min * TWOPI / 60);
    drawhand(HOURLEN, HANDWIDTH, (min / 60.0 + hour) * TWOPI / 12);
}

} // namespace purrdial
