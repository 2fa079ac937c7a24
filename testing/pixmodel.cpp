// The per-pixel model: slow and direct on purpose.
#include "testing/pixmodel.h"

namespace vytest {

using libg::Bitmap;
using libg::Point;

namespace {

// Rounds down where / rounds toward zero, so that pixels left of x = 0 land in the byte before:
// floordiv(-1, 8) is -1, not 0.
int64_t floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

// Coordinates count from (0, 0), not from r.min, and zero is the word offset of that origin.
// Leftmost pixels take the high bits of a byte: at ldepth 1, x = 5 starts at bit 10, so it is in
// byte 1 with shift 8 - 2 - 2 = 4. Nothing is checked against r, so callers pass points inside the
// bitmap.
uint8_t *pixbyte(const Bitmap *b, Point p, int *shift) {
    int bpp = 1 << b->ldepth;
    int64_t bit = (int64_t)p.x * bpp;
    int64_t off = 4 * ((int64_t)b->zero + (int64_t)p.y * b->rowwords) + floordiv(bit, 8);
    *shift = 8 - bpp - (int)(bit - floordiv(bit, 8) * 8);
    return (uint8_t *)b->base + off;
}

bool inclip(const Bitmap *b, Point p) {
    return libg::ptinside(p, b->clipr) != 0;
}

void apply(Bitmap *b, Point p, int value, int op) {
    int bpp = 1 << b->ldepth;
    pixset(b, p, pixop(op, value & ((1 << bpp) - 1), pixget(b, p), bpp));
}

} // namespace

int pixget(const Bitmap *b, Point p) {
    int shift;
    uint8_t *q = pixbyte(b, p, &shift);
    return (*q >> shift) & ((1 << (1 << b->ldepth)) - 1);
}

void pixset(Bitmap *b, Point p, int v) {
    int shift;
    uint8_t *q = pixbyte(b, p, &shift);
    int m = ((1 << (1 << b->ldepth)) - 1) << shift;
    *q = (uint8_t)((*q & ~m) | ((v << shift) & m));
}

// op serves as a truth table: 0xC has bits 2 and 3 set, so the result is s whatever d is, and 0x6
// gives s xor d.
int pixop(int op, int s, int d, int bpp) {
    int out = 0;
    for (int i = 0; i < bpp; i++) {
        int sb = (s >> i) & 1, db = (d >> i) & 1;
        out |= ((op >> (2 * sb + db)) & 1) << i;
    }
    return out;
}

std::vector<uint8_t> pixels(const Bitmap *b) {
    std::vector<uint8_t> v;
    for (int y = b->r.min.y; y < b->r.max.y; y++)
        for (int x = b->r.min.x; x < b->r.max.x; x++) v.push_back(pixget(b, Point{x, y}));
    return v;
}

std::vector<Point> segment(Point p0, Point p1) {
    std::vector<Point> out;
    if (p0.x == p1.x && p0.y == p1.y) return out;
    int64_t dx = (int64_t)p1.x - p0.x, dy = (int64_t)p1.y - p0.y;
    bool xmajor = (dy < 0 ? -dy : dy) <= (dx < 0 ? -dx : dx);
    int64_t a0 = xmajor ? p0.x : p0.y, b0 = xmajor ? p0.y : p0.x;
    int64_t a1 = xmajor ? p1.x : p1.y, b1 = xmajor ? p1.y : p1.x;
    // The reference end has the smaller major coordinate.
    int64_t refa = a0 < a1 ? a0 : a1, refb = a0 < a1 ? b0 : b1;
    int64_t dmajor = a0 < a1 ? a1 - a0 : a0 - a1;
    int64_t dminor = a0 < a1 ? b1 - b0 : b0 - b1;
    int64_t sign = dminor < 0 ? -1 : 1;
    dminor *= sign;
    int64_t step = a1 > a0 ? 1 : -1;
    for (int64_t a = a0; a != a1; a += step) {
        // Rounds to the nearest minor coordinate, halves going away from the reference end. From
        // (0, 0) to (4, 2), x = 1 gives (4 + 4) / 8 = 1, and x = 0 to 3 give y = 0, 1, 1, 2.
        // Measuring from the same end in both directions makes a segment and its reverse agree on
        // the pixels they share.
        int64_t m = refb + sign * floordiv(2 * (a - refa) * dminor + dmajor, 2 * dmajor);
        out.push_back(xmajor ? Point{(int32_t)a, (int32_t)m} : Point{(int32_t)m, (int32_t)a});
    }
    return out;
}

void modelline(Bitmap *b, Point p0, Point p1, int value, int op) {
    for (Point p : segment(p0, p1))
        if (inclip(b, p)) apply(b, p, value, op);
}

void modelpolyfill(Bitmap *b, const Point *pts, int n, int mask, int value, int op) {
    struct Crossing {
        int64_t x;
        int dir;
    };
    for (int y = b->r.min.y; y < b->r.max.y; y++) {
        std::vector<Crossing> cs;
        for (int i = 0; i < n; i++) {
            Point prev = pts[(i + n - 1) % n], cur = pts[i];
            if (prev.y == cur.y) continue;
            Point top = cur.y < prev.y ? cur : prev, bottom = cur.y < prev.y ? prev : cur;
            // The bottom end is left out so that a vertex where one side ends and the next goes on
            // downward counts once, not twice.
            if (y < top.y || y >= bottom.y) continue;
            int64_t t = (int64_t)(bottom.x - top.x) * (y - top.y) / (bottom.y - top.y);
            cs.push_back({top.x + t, cur.y > prev.y ? 1 : -1});
        }
        for (int x = b->r.min.x; x < b->r.max.x; x++) {
            int w = 0;
            // A crossing counts from its own pixel on, so crossings at 2 and 5 with opposite
            // directions fill pixels 2, 3 and 4.
            for (const Crossing &c : cs)
                if (c.x <= x) w += c.dir;
            if ((w & mask) != 0 && inclip(b, Point{x, y})) apply(b, Point{x, y}, value, op);
        }
    }
}

} // namespace vytest
