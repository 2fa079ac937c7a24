/*
 * Draws a clock with a cat's body, swinging tail and turning eyes on a 2-bit bitmap, pixel by
 * pixel, from a time and a pose number. The point functions work out the shapes, and the draw
 * functions fill them. drawclock paints from back to front, and later parts overwrite earlier
 * ones, so its order matters. Tail and eyes are built on temporary bitmaps and copied whole, white
 * pixels included; tailarea and eyearea give the rectangles those copies cover.
 */
#include "testing/clockmodel.h"

#include "picture.h"
#include "testing/blitmodel.h"
#include "testing/pixmodel.h"

#include <cmath>

namespace clockmodel {

using libg::Bitmap;
using libg::Point;
using libg::Rect;

namespace {

const double pi = 3.14159265358979323846;

enum {
    BLACK = 3,
    TAILW = 150,
    TAILH = 89,
    EYEW = 54,
    EYEH = 23,
};

// The eye picture as its rows are listed: a row, and how many times it
// repeats.
struct Eyerow {
    int times;
    uint8_t bytes[7];
};
const Eyerow eyerows[] = {
    {1, {0xff, 0x01, 0xff, 0xff, 0xfe, 0x03, 0xfc}},
    {1, {0xf8, 0x00, 0x3f, 0xff, 0xf0, 0x00, 0x7c}},
    {1, {0xf0, 0x00, 0x1f, 0xff, 0xe0, 0x00, 0x3c}},
    {1, {0xe0, 0x00, 0x0f, 0xff, 0xc0, 0x00, 0x1c}},
    {1, {0xc0, 0x00, 0x07, 0xff, 0x80, 0x00, 0x0c}},
    {3, {0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04}},
    {7, {0x00, 0x00, 0x01, 0xfe, 0x00, 0x00, 0x00}},
    {3, {0x80, 0x00, 0x03, 0xff, 0x00, 0x00, 0x04}},
    {1, {0xc0, 0x00, 0x07, 0xff, 0x80, 0x00, 0x0c}},
    {1, {0xe0, 0x00, 0x0f, 0xff, 0xc0, 0x00, 0x1c}},
    {1, {0xf0, 0x00, 0x1f, 0xff, 0xe0, 0x00, 0x3c}},
    {1, {0xf8, 0x00, 0x3f, 0x57, 0xf0, 0x00, 0x7c}},
    {1, {0xff, 0x01, 0xfe, 0xab, 0xfe, 0x03, 0xfc}},
};

const Point tail[] = {{0, 0}, {0, 76}, {3, 82}, {10, 84}, {18, 82}, {21, 76}, {21, 70}};

// Sixteen poses make half a turn, so the motion repeats every 32.
double phase(int pose) {
    return pose * pi / 16;
}

// Goes along one edge at b + pi/7 and back along the other at b - pi/7, 13 points each, forming
// one closed outline. The divisor d stays between 1 and 3, so it is never zero.
std::vector<Point> lune(double b) {
    std::vector<Point> p;
    auto add = [&](double t, double g) {
        double d = std::cos(t) * std::sin(g) + 2;
        p.push_back(Point{(int)std::trunc(23 * std::cos(t) * std::cos(g) / d + 12),
                          (int)std::trunc(23 * std::sin(t) / d + 11)});
    };
    for (double t = -pi / 2; t < pi / 2; t += 0.25) add(t, b + pi / 7);
    for (double t = pi / 2; t > -pi / 2; t -= 0.25) add(t, b - pi / 7);
    return p;
}

double eyeturn(double phi) {
    // The sine equals -cos(phi), so the angle swings 0.7 either side of pi/2: about 0.87 at pose 0
    // and 2.27 at pose 16.
    return std::sin(phi + 3 * pi / 2) * 0.7 + pi / 2;
}

// A w by h bitmap at 2 bits, white.
Bitmap *blank(int w, int h) {
    return libg::balloc(libg::rectmake(0, 0, w, h), 1);
}

// Every pixel of src, at p on b where b lets it.
void put(Bitmap *b, Point p, const Bitmap *src) {
    // Counts from 0, 0, so src's rectangle must start there, as those from blank do.
    for (int y = 0; y < src->r.max.y; y++)
        for (int x = 0; x < src->r.max.x; x++) {
            Point q{p.x + x, p.y + y};
            if (libg::ptinside(q, b->clipr)) vytest::pixset(b, q, vytest::pixget(src, Point{x, y}));
        }
}

std::vector<Point> moved(std::vector<Point> v, Point d) {
    for (Point &p : v) p = libg::ptadd(p, d);
    return v;
}

void outline(Bitmap *b, const std::vector<Point> &p) {
    // Joins each point to the one before it. Adding p.size() first keeps the unsigned index from
    // wrapping below zero: for three points, point 0 joins point 2.
    for (size_t i = 0; i < p.size(); i++)
        vytest::modelline(b, p[i], p[(i + p.size() - 1) % p.size()], BLACK, libg::OPCOPY);
}

} // namespace

// Rotates the tail about its first point, which lands on 74, -15 in every pose. Truncation comes
// before the offset: at pose 8, {0, 76} gives x = -6.07, cut to -6, so 68.
std::vector<Point> tailpoints(int pose) {
    // Swings from -0.48 at pose 0 to 0.32 at pose 16.
    double a = std::sin(phase(pose) + 3 * pi / 2) * 0.4 - 0.08;
    std::vector<Point> p;
    for (Point t : tail)
        p.push_back(Point{(int)std::trunc(t.x * std::cos(a) + t.y * std::sin(a)) + 74,
                          (int)std::trunc(t.y * std::cos(a) - t.x * std::sin(a)) - 15});
    return p;
}

std::vector<Point> lunepoints(int pose) {
    return lune(eyeturn(phase(pose)));
}

// Angles run clockwise from straight up about o + (75, 150). At angle 0 with l = 27 and w = 4 the
// tip is at 75, 123 and the base corners at 71, 154 and 79, 154, relative to o.
std::vector<Point> handpoints(Point o, int l, int w, double angle) {
    double s = std::sin(angle), c = std::cos(angle);
    auto r = [](double v) { return (int)std::round(v); };
    return {Point{o.x + 75 + r(l * s), o.y + 150 - r(l * c)},
            Point{o.x + 75 - r(w * c + w * s), o.y + 150 + r(w * c - w * s)},
            Point{o.x + 75 - r(w * s - w * c), o.y + 150 + r(w * c + w * s)}};
}

void drawtail(Bitmap *b, Point p, int pose) {
    Bitmap *t = blank(TAILW, TAILH);
    std::vector<Point> pts = tailpoints(pose);
    vytest::modelpolyfill(t, pts.data(), (int)pts.size(), -1, BLACK, libg::OPCOPY);
    put(b, p, t);
    libg::bfree(t);
}

void draweyes(Bitmap *b, Point p, int pose, bool crossed) {
    Bitmap *e = blank(EYEW, EYEH);
    // Runs on through the repeats, whose counts add up to 23, the height EYEH.
    int y = 0;
    for (const Eyerow &row : eyerows)
        for (int k = 0; k < row.times; k++, y++)
            for (int x = 0; x < EYEW; x++)
                if (row.bytes[x / 8] >> (7 - x % 8) & 1) vytest::pixset(e, Point{x, y}, BLACK);
    std::vector<Point> left = lunepoints(pose);
    vytest::modelpolyfill(e, left.data(), (int)left.size(), -1, BLACK, libg::OPCOPY);
    // When crossed, the right eye takes the half turn minus the phase, which mirrors its angle
    // about pi/2, so the eyes turn opposite ways.
    std::vector<Point> right =
        moved(crossed ? lune(eyeturn(pi - phase(pose))) : left, Point{31, 0});
    vytest::modelpolyfill(e, right.data(), (int)right.size(), -1, BLACK, libg::OPCOPY);
    put(b, p, e);
    libg::bfree(e);
}

void drawbody(Bitmap *b, Point o) {
    for (int y = 0; y < CATH; y++)
        for (int x = 0; x < CATW; x++) {
            Point q{o.x + x, o.y + y};
            if (!libg::ptinside(q, b->clipr)) continue;
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the row's second byte.
            int bit = purrdial::catpicture[y * purrdial::CATROWBYTES + x / 8] >> (7 - x % 8) & 1;
            vytest::pixset(b, q, bit != 0 ? BLACK : 0);
        }
}

void drawhands(Bitmap *b, Point o, int hour, int min) {
    // Minutes carry the hour hand on: 3:30 puts it at 3.5 twelfths of a turn. Hour 15 falls on the
    // same angle as 3.
    for (auto h : {handpoints(o, 27, 4, min * 2 * pi / 60),
                   handpoints(o, 15, 4, (min / 60.0 + hour) * 2 * pi / 12)}) {
        // Filled white first, then outlined, as the fill would otherwise cover the edge.
        vytest::modelpolyfill(b, h.data(), 3, -1, 0, libg::OPCOPY);
        outline(b, h);
    }
}

void drawclock(Bitmap *b, Point o, int hour, int min, int pose, bool crossed) {
    for (int y = b->r.min.y; y < b->r.max.y; y++)
        for (int x = b->r.min.x; x < b->r.max.x; x++) vytest::pixset(b, Point{x, y}, 0);
    vytest::modelborder(b, b->r, 4, libg::OPSET);
    drawbody(b, o);
    drawhands(b, o, hour, min);
    drawtail(b, libg::ptadd(o, Point{0, 211}), pose);
    draweyes(b, libg::ptadd(o, Point{49, 30}), pose, crossed);
}

Rect tailarea(Point o) {
    return libg::rectaddpt(libg::rectmake(0, 211, TAILW, 211 + TAILH), o);
}

Rect eyearea(Point o) {
    return libg::rectaddpt(libg::rectmake(49, 30, 49 + EYEW, 30 + EYEH), o);
}

// Value 0 is white and 3, the BLACK used above, is black; the mask keeps the index within the
// table.
uint32_t rgb(int value) {
    static const uint32_t colours[4] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
    return colours[value & 3];
}

} // namespace clockmodel
