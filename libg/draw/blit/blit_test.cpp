#include "blit.h"
#include "libg/draw/screen.h"
#include "testing/blitmodel.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"
#include "testing/wait.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::clone;
using libgtest::data;
using libgtest::databytes;
using libgtest::Rng;
using libgtest::str;
using libgtest::uniform;
using vytest::blitrect;
using vytest::modelblit;

// A rectangle inside r (or equal to it), cutting any of its sides.
Rect cut(Rng &rng, Rect r) {
    if (uniform(rng, 0, 3) == 0) return r;
    int w = r.max.x - r.min.x, h = r.max.y - r.min.y;
    int x0 = r.min.x + uniform(rng, 0, w / 3), x1 = r.max.x - uniform(rng, 0, w / 3);
    int y0 = r.min.y + uniform(rng, 0, h / 3), y1 = r.max.y - uniform(rng, 0, h / 3);
    return rectmake(x0, y0, x1, y1);
}

// A scrambled bitmap of random size and place (negative coordinates too),
// mostly narrow enough to be quick, sometimes with rows long enough for
// every loop of the routines.
Bitmap *randbitmap(Rng &rng, int ldepth) {
    int w = uniform(rng, 0, 5) == 0 ? uniform(rng, 100, 260) : uniform(rng, 1, 60);
    int h = uniform(rng, 1, 7);
    int x = uniform(rng, -70, 40), y = uniform(rng, -9, 9);
    Bitmap *b = balloc(rectmake(x, y, x + w, y + h), ldepth);
    libgtest::scramble(b, rng);
    b->clipr = cut(rng, b->r);
    return b;
}

// A source rectangle around b's: sometimes inside, sometimes hanging over
// any side.
Rect randsrc(Rng &rng, const Bitmap *b) {
    Rect r = b->r;
    int w = r.max.x - r.min.x, h = r.max.y - r.min.y;
    int x0 = uniform(rng, r.min.x - 6, r.max.x - 1), y0 = uniform(rng, r.min.y - 2, r.max.y - 1);
    int x1 = uniform(rng, x0, x0 + w + 6), y1 = uniform(rng, y0, y0 + h + 2);
    return rectmake(x0, y0, x1, y1);
}

// Held for the whole run, as a program holds its screen, so that the arena
// is not made and released again for every transfer.
const Bitmap *keep = balloc(rectmake(0, 0, 1, 1), 0);

// The ways of carrying a transfer out: the generated routines with 16- and
// with 32-byte vectors for long runs, and the C++ path.
enum {
    GEN16,
    GEN32,
    CPP,
};

const char *pathname(int path) {
    return path == GEN16 ? "gen16" : path == GEN32 ? "gen32" : "cpp";
}

// The case the planner chooses for a transfer, for messages.
std::string casename(Bitmap *dst, Point p, Bitmap *src, Rect sr, int op) {
    Blitplan pl;
    return blitplan(&pl, dst, p, src, sr, op) ? blitcases[pl.kase].name : "nothing to draw";
}

// Every test runs with each.
class Blit : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        bblitinit();
        if (GetParam() != CPP && ring.kind == RINGNONE) GTEST_SKIP() << "no executable memory";
        if (GetParam() == GEN32 && widest() < WIDE32) GTEST_SKIP() << "no AVX2 here";
        blitpath = GetParam() == CPP ? PATHCPP : PATHGEN;
        blitwide = GetParam() == GEN32 ? WIDE32 : WIDE16;
    }
    void TearDown() override { bblitinit(); }

    // bblit and the model from the same start; the whole of dst's data
    // (padding included) must agree and src must be untouched.
    void check(Bitmap *dst, Point p, Bitmap *src, Rect sr, int op, bool srcdata = true) {
        Bitmap *want = clone(dst);
        std::vector<uint8_t> before;
        if (srcdata) before = data(src);
        bool same = dst == src;
        modelblit(want, p, same ? want : src, sr, op);
        bblit(dst, p, src, sr, op);
        ASSERT_EQ(data(dst), data(want))
            << "case " << casename(dst, p, src, sr, op) << " op " << op << " depths " << src->ldepth
            << "->" << dst->ldepth << " p " << p.x << "," << p.y << " sr " << str(sr) << " src r "
            << str(src->r) << " clip " << str(src->clipr) << " dst r " << str(dst->r) << " clip "
            << str(dst->clipr) << (same ? " same bitmap" : "");
        if (!same && srcdata) {
            ASSERT_EQ(data(src), before) << "the source changed";
        }
        bfree(want);
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, Blit, testing::Values(GEN16, GEN32, CPP),
                         [](const testing::TestParamInfo<int> &i) { return pathname(i.param); });

TEST_P(Blit, RandomTransfersAgreeWithTheModel) {
    Rng rng(GetParam() * 1000 + 1);
    for (int i = 0; i < 8000; i++) {
        int sd = i % 4, dd = i / 4 % 4, op = i / 16 % 16;
        Bitmap *src = randbitmap(rng, sd), *dst = randbitmap(rng, dd);
        Rect sr = randsrc(rng, src);
        Point p = libgtest::randpt(rng, rectinset(dst->r, -8));
        check(dst, p, src, sr, op);
        bfree(dst);
        bfree(src);
        if (HasFatalFailure()) return;
    }
}

// The same bitmap as source and destination, moved by up to a byte and a
// few rows in every direction.
TEST_P(Blit, OverlappingCopiesOntoItselfAgreeWithTheModel) {
    Rng rng(GetParam() * 1000 + 2);
    for (int i = 0; i < 6000; i++) {
        int ld = i % 4, op = i / 4 % 16;
        Bitmap *b = randbitmap(rng, ld);
        Rect sr = randsrc(rng, b);
        int ppb = 8 >> ld;
        Point p = ptadd(sr.min, ptmake(uniform(rng, -ppb - 2, ppb + 2), uniform(rng, -3, 3)));
        check(b, p, b, sr, op);
        bfree(b);
        if (HasFatalFailure()) return;
    }
}

// Rows of 1 to 8 bytes at every bit offset at 1 bit per pixel: each case
// and each edge-mask combination, exhaustively.
TEST_P(Blit, EveryOffsetAndShortWidth) {
    Rng rng(GetParam() * 1000 + 3);
    Bitmap *src = balloc(rectmake(0, 0, 80, 3), 0);
    Bitmap *dst = balloc(rectmake(0, 0, 80, 3), 0);
    for (int op : {OPCOPY, OPXOR, OPSORND})
        for (int sx = 0; sx < 8; sx++)
            for (int dx = 0; dx < 8; dx++)
                for (int w = 1; w <= 64; w++) {
                    libgtest::scramble(src, rng);
                    libgtest::scramble(dst, rng);
                    check(dst, ptmake(dx, 0), src, rectmake(sx, 0, sx + w, 3), op);
                    check(dst, ptmake(dx + 1, 0), dst, rectmake(sx, 0, sx + w, 3), op);
                    if (HasFatalFailure()) return;
                }
    bfree(src);
    bfree(dst);
}

// Rows long enough for every loop of the vector moves, at 1 bit per pixel so
// that every pair of bit offsets (and so every shift, both ways) comes up
// under every operation: into another bitmap, and onto itself moved by less
// than a vector and by more, along the row or to the next or previous one.
// Rows of 14 to 330 bytes end their runs in every way (whole passes, a
// vector, halves, single bytes), and rows starting at any byte of a word
// take every number of single bytes before the vectors.
TEST_P(Blit, LongRowsAtEveryOffsetAndShift) {
    Rng rng(GetParam() * 1000 + 9);
    Bitmap *src = balloc(rectmake(0, 0, 3400, 3), 0);
    Bitmap *dst = balloc(rectmake(0, 0, 3400, 3), 0);
    for (int sx = 0; sx < 8; sx++)
        for (int dx = 0; dx < 8; dx++)
            for (int op = 0; op < 16; op++) {
                libgtest::scramble(src, rng);
                libgtest::scramble(dst, rng);
                int w = uniform(rng, 8 * 14, 8 * 330), x = sx + 8 * uniform(rng, 0, 3);
                Rect sr = rectmake(x, uniform(rng, 0, 1), x + w, 3);
                check(dst, ptmake(dx + 8 * uniform(rng, 0, 3), 0), src, sr, op);
                // Onto itself, by up to 40 bytes either way.
                int by = uniform(rng, 0, 1) ? uniform(rng, -3, 3) : uniform(rng, -40, 40);
                int dy = uniform(rng, -1, 1);
                Rect self = rectmake(8 * 41 + sx, dy < 0, 8 * 41 + sx + w, 2 + (dy < 0));
                check(dst, ptmake(8 * 41 + 8 * by + dx, self.min.y + dy), dst, self, op);
                if (HasFatalFailure()) return;
            }
    bfree(src);
    bfree(dst);
}

// ---- the listed edge cases ----

TEST_P(Blit, NothingToDrawDoesNotReportAChange) {
    ASSERT_EQ(ballocinto(&screen, rectmake(0, 0, 64, 32), 1), &screen);
    Bitmap *src = balloc(rectmake(0, 0, 20, 20), 1);
    memset(src->base, 0xFF, databytes(src));
    src->clipr = rectmake(0, 0, 10, 10);
    screen.dirtyr = Rect{};
    std::vector<uint8_t> before = data(&screen);
    struct {
        Point p;
        Rect sr;
        Rect dirty; // empty: nothing drawn
    } cases[] = {
        {{5, 5}, {{10, 0}, {20, 10}}, {}},                    // right of the source clip
        {{5, 5}, {{0, 10}, {10, 20}}, {}},                    // below it
        {{70, 0}, {{0, 0}, {10, 10}}, {}},                    // right of the screen
        {{-10, 0}, {{0, 0}, {10, 10}}, {}},                   // left of it
        {{5, 5}, {{3, 3}, {3, 9}}, {}},                       // no width
        {{60, 28}, {{0, 0}, {10, 10}}, {{60, 28}, {64, 32}}}, // clipped to the corner
        {{-2, 3}, {{5, 5}, {15, 15}}, {{0, 3}, {3, 8}}},      // both clips
    };
    for (auto &c : cases) {
        SCOPED_TRACE(libgtest::fmt("%P %R", c.p, c.sr));
        screen.dirtyr = Rect{};
        bblit(&screen, c.p, src, c.sr, OPCOPY);
        EXPECT_EQ(str(screen.dirtyr), str(c.dirty));
        EXPECT_EQ(str(blitrect(&screen, c.p, src, c.sr)), str(c.dirty)) << "the model";
        if (c.dirty.min.x == c.dirty.max.x) {
            EXPECT_EQ(data(&screen), before);
        }
    }
    bfree(src);
    bdatafree(&screen);
    screen = Bitmap{};
}

TEST_P(Blit, EightBitsAreNarrowNineAreWide) {
    Bitmap *src = balloc(rectmake(0, 0, 16, 2), 0);
    Bitmap *dst = balloc(rectmake(0, 0, 16, 2), 0);
    memset(src->base, 0xFF, databytes(src));
    Blitplan pl;
    ASSERT_TRUE(blitplan(&pl, dst, ptmake(0, 0), src, rectmake(0, 0, 8, 2), OPCOPY));
    EXPECT_EQ(pl.kase, CASENARROW);
    EXPECT_EQ(pl.ml & pl.mr, 255);
    ASSERT_TRUE(blitplan(&pl, dst, ptmake(0, 0), src, rectmake(0, 0, 9, 2), OPCOPY));
    EXPECT_EQ(pl.kase, CASEFWD);
    EXPECT_EQ(pl.ml, 255);
    EXPECT_EQ(pl.mr, 128);
    EXPECT_EQ(pl.n, 0);
    EXPECT_TRUE(pl.lastedge);
    bblit(dst, ptmake(0, 0), src, rectmake(0, 0, 9, 2), OPCOPY);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(vytest::pixget(dst, ptmake(x, y)), x < 9) << x;
    bfree(src);
    bfree(dst);
}

// A source whose pixel data cannot be read at all: codes that do not read
// the source must not touch it.
TEST_P(Blit, ConstantAndDestinationCodesNeverReadTheSource) {
    size_t page = sysconf(_SC_PAGESIZE);
    void *none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    Bitmap src{};
    src.r = src.clipr = rectmake(0, 0, 100, 20);
    src.ldepth = 1;
    src.base = (uint32_t *)none;
    src.rowwords = 7;
    Rng rng(GetParam() * 1000 + 4);
    for (int dd = 0; dd < 4; dd++) {
        Bitmap *dst = balloc(rectmake(-5, -3, 90, 20), dd);
        libgtest::scramble(dst, rng);
        std::vector<uint8_t> before = data(dst);
        int all = (1 << (1 << dd)) - 1;
        struct {
            int op;
            int (*want)(int d, int all);
        } cases[] = {
            {OPCLR, [](int, int) { return 0; }},
            {OPSET, [](int, int all) { return all; }},
            {OPNOTD, [](int d, int all) { return d ^ all; }},
            {OPKEEP, [](int d, int) { return d; }},
        };
        for (auto &c : cases) {
            memcpy(dst->base, before.data(), before.size());
            Rect sr = rectmake(3, 2, 80, 13);
            bblit(dst, ptmake(-1, 1), &src, sr, c.op);
            Rect in = rectaddpt(rectsubpt(sr, sr.min), ptmake(-1, 1));
            Bitmap old = *dst;
            old.base = (uint32_t *)before.data();
            for (int y = dst->r.min.y; y < dst->r.max.y; y++)
                for (int x = dst->r.min.x; x < dst->r.max.x; x++) {
                    int d = vytest::pixget(&old, ptmake(x, y));
                    int want = ptinside(ptmake(x, y), in) ? c.want(d, all) : d;
                    ASSERT_EQ(vytest::pixget(dst, ptmake(x, y)), want)
                        << "op " << c.op << " depth " << dd << " at " << x << "," << y;
                }
        }
        bfree(dst);
    }
    munmap(none, page);
}

TEST_P(Blit, DepthConversionValues) {
    // 1 bit to 2: 1 becomes 3 and 0 stays 0.
    Bitmap *one = balloc(rectmake(0, 0, 12, 1), 0);
    Bitmap *two = balloc(rectmake(0, 0, 12, 1), 1);
    const int bits[12] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0};
    for (int x = 0; x < 12; x++) vytest::pixset(one, ptmake(x, 0), bits[x]);
    memset(two->base, 0x55, databytes(two)); // every pixel 1, to see each is written
    bblit(two, ptmake(0, 0), one, one->r, OPCOPY);
    for (int x = 0; x < 12; x++) EXPECT_EQ(vytest::pixget(two, ptmake(x, 0)), 3 * bits[x]) << x;

    // 2 bits to 1: 0, 1, 2, 3 become 0, 0, 1, 1.
    for (int x = 0; x < 12; x++) vytest::pixset(two, ptmake(x, 0), x % 4);
    bblit(one, ptmake(0, 0), two, two->r, OPCOPY);
    for (int x = 0; x < 12; x++) EXPECT_EQ(vytest::pixget(one, ptmake(x, 0)), x % 4 >= 2) << x;
    bfree(one);
    bfree(two);
}

TEST_P(Blit, XorTwiceRestores) {
    Rng rng(GetParam() * 1000 + 5);
    for (int i = 0; i < 64; i++) {
        Bitmap *src = randbitmap(rng, i % 4), *dst = randbitmap(rng, i / 4 % 4);
        std::vector<uint8_t> before = data(dst);
        Rect sr = randsrc(rng, src);
        Point p = libgtest::randpt(rng, dst->r);
        bblit(dst, p, src, sr, OPXOR);
        bblit(dst, p, src, sr, OPXOR);
        EXPECT_EQ(data(dst), before) << i;
        bfree(src);
        bfree(dst);
    }
}

TEST_P(Blit, OntoItselfInPlaceWithCopyChangesNothing) {
    Rng rng(GetParam() * 1000 + 6);
    for (int i = 0; i < 64; i++) {
        Bitmap *b = randbitmap(rng, i % 4);
        std::vector<uint8_t> before = data(b);
        Rect sr = randsrc(rng, b);
        bblit(b, sr.min, b, sr, OPCOPY);
        EXPECT_EQ(data(b), before) << i;
        bfree(b);
    }
}

TEST_P(Blit, ClippedLeftEdgeKeepsSourceAndDestinationInStep) {
    Bitmap *src = balloc(rectmake(0, 0, 40, 2), 2);
    Bitmap *dst = balloc(rectmake(0, 0, 40, 2), 2);
    for (int x = 0; x < 40; x++) vytest::pixset(src, ptmake(x, 0), x % 16);
    dst->clipr = rectmake(10, 0, 40, 2);
    bblit(dst, ptmake(7, 0), src, rectmake(3, 0, 20, 1), OPCOPY);
    // The pixel on the clip edge (x 10) is the source's 3 + (10 - 7).
    for (int x = 10; x < 24; x++) EXPECT_EQ(vytest::pixget(dst, ptmake(x, 0)), (x - 4) % 16) << x;
    EXPECT_EQ(vytest::pixget(dst, ptmake(9, 0)), 0);
    EXPECT_EQ(vytest::pixget(dst, ptmake(24, 0)), 0);
    bfree(src);
    bfree(dst);
}

// ---- source bytes outside the rectangle are never read ----

// Each row of the source on its own page between inaccessible ones, with
// the rectangle's bytes starting at the page's first byte or ending at its
// last: a read past either end faults.
struct Guarded {
    size_t page;
    uint8_t *mem = nullptr;
    size_t size = 0;
    Bitmap b{};

    Guarded(Rng &rng, Rect sr, int ldepth, bool atend) : page(sysconf(_SC_PAGESIZE)) {
        int h = sr.max.y - sr.min.y;
        size = (2 * h + 1) * page;
        mem = (uint8_t *)mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        for (int y = 0; y < h; y++) {
            uint8_t *row = mem + (2 * y + 1) * page;
            mprotect(row, page, PROT_READ | PROT_WRITE);
            for (size_t i = 0; i < page; i++) row[i] = rng();
        }
        int bpp = 1 << ldepth;
        int64_t first = ((int64_t)sr.min.x * bpp) >> 3, last = ((int64_t)sr.max.x * bpp - 1) >> 3;
        // Byte (x * bpp) >> 3 of row y lies at base + 4 * zero + 2 * page * y + that; the
        // rectangle is placed so that its first (or last) byte is a page's first (or last).
        int64_t want = atend ? (int64_t)page - 1 - last : -first;
        b.base = (uint32_t *)(mem + page);
        b.rowwords = (int32_t)(2 * page / 4);
        b.zero = (int32_t)(-(int64_t)sr.min.y * b.rowwords + want / 4);
        b.r = b.clipr = sr;
        b.ldepth = ldepth;
        b.dirtyr = sr;
    }
    ~Guarded() { munmap(mem, size); }
};

TEST_P(Blit, SourceReadsStayInsideTheRectanglesBytes) {
    Rng rng(GetParam() * 1000 + 7);
    int64_t page = sysconf(_SC_PAGESIZE);
    for (int i = 0; i < 3000; i++) {
        int sd = i % 4, dd = i / 4 % 4, op = i / 16 % 16;
        bool atend = i / 256 % 2;
        int ppb = 8 >> sd;
        // Now and then rows long enough for the loops of vectors.
        int w = uniform(rng, 1, uniform(rng, 0, 3) == 0 ? 330 * ppb : 40), h = uniform(rng, 1, 3);
        // The byte offset of the rectangle's first (or last) byte must be
        // word-aligned against the page: move it by whole bytes until it is.
        int x = uniform(rng, -40, 40);
        for (int k = 0; k < 4; k++) {
            int64_t first = ((int64_t)x << sd) >> 3, last = (((int64_t)x + w) * (1 << sd) - 1) >> 3;
            int64_t off = atend ? page - 1 - last : -first;
            if (((off % 4) + 4) % 4 == 0) break;
            x += ppb;
        }
        Rect sr = rectmake(x, 0, x + w, h);
        Guarded g(rng, sr, sd, atend);
        Bitmap *dst = balloc(rectmake(-8, 0, 2700, 3), dd);
        libgtest::scramble(dst, rng);
        check(dst, ptmake(uniform(rng, -3, 8), 0), &g.b, sr, op, false);
        bfree(dst);
        if (HasFatalFailure()) return;
    }
}

// The same bitmap as source and destination, the source rectangle at the
// left or right end of the readable bytes: the backward cases are checked
// for reads past either end as well.
TEST_P(Blit, OverlappingReadsStayInsideTheRectanglesBytes) {
    Rng rng(GetParam() * 1000 + 8);
    int64_t page = sysconf(_SC_PAGESIZE);
    for (int i = 0; i < 3000; i++) {
        int ld = i % 4, op = i / 4 % 16;
        bool atend = i / 64 % 2;
        int ppb = 8 >> ld;
        int w = uniform(rng, 2, uniform(rng, 0, 3) == 0 ? 330 * ppb : 40);
        int x = uniform(rng, -40, 40);
        for (int k = 0; k < 4; k++) {
            int64_t first = ((int64_t)x << ld) >> 3, last = (((int64_t)x + w) * (1 << ld) - 1) >> 3;
            int64_t off = atend ? page - 1 - last : -first;
            if (((off % 4) + 4) % 4 == 0) break;
            x += ppb;
        }
        Rect all = rectmake(x, 0, x + w, 3);
        Guarded g(rng, all, ld, atend);
        Bitmap *want = balloc(all, ld);
        for (int y = 0; y < 3; y++)
            for (int xx = all.min.x; xx < all.max.x; xx++)
                vytest::pixset(want, ptmake(xx, y), vytest::pixget(&g.b, ptmake(xx, y)));
        int sw = uniform(rng, 1, w);
        Rect sr = atend ? rectmake(all.max.x - sw, 0, all.max.x, 2) : rectmake(x, 0, x + sw, 2);
        int by = uniform(rng, 0, 3) == 0 ? 40 * ppb : ppb + 2; // more than a vector too
        Point p = ptadd(sr.min, ptmake(uniform(rng, -by, by), uniform(rng, 0, 1)));
        modelblit(want, p, want, sr, op);
        bblit(&g.b, p, &g.b, sr, op);
        for (int y = 0; y < 3; y++)
            for (int xx = all.min.x; xx < all.max.x; xx++)
                ASSERT_EQ(vytest::pixget(&g.b, ptmake(xx, y)), vytest::pixget(want, ptmake(xx, y)))
                    << "op " << op << " depth " << ld << " sr " << str(sr) << " p " << p.x << ","
                    << p.y << " at " << xx << "," << y;
        bfree(want);
    }
}

// ---- the ring ----

struct Routine {
    int32_t start;
    int len;
};
std::vector<Routine> runs;

void recordrun(void *start, int len) {
    runs.push_back(Routine{(int32_t)((uint8_t *)start - ring.rx), len});
    bblitrun(start, len);
}

TEST(BlitRing, InitInstallsTheRunner) {
    bblitinit();
    EXPECT_EQ(blitrunner, &bblitrun);
}

// Transfers enough to go round the ring several times, each checked, under
// both ways of mapping it.
TEST(BlitRing, WrapsAndReuses) {
    bblitinit();
    if (ring.kind == RINGNONE) GTEST_SKIP() << "no executable memory";
    for (int kind : {RINGWX, RINGRWX}) {
        SCOPED_TRACE(kind == RINGWX ? "two mappings" : "one mapping");
        if (!ringmap(kind)) continue; // refused here; the other way is checked
        blitpath = PATHGEN;
        blitrunner = recordrun;
        runs.clear();
        Rng rng(kind);
        for (int i = 0; i < 5000; i++) {
            int32_t free = ring.free;
            Bitmap *src = randbitmap(rng, i % 4), *dst = randbitmap(rng, i / 4 % 4);
            Bitmap *want = clone(dst);
            Rect sr = randsrc(rng, src);
            Point p = libgtest::randpt(rng, dst->r);
            size_t before = runs.size();
            modelblit(want, p, src, sr, i / 16 % 16);
            bblit(dst, p, src, sr, i / 16 % 16);
            ASSERT_EQ(data(dst), data(want)) << i;
            if (runs.size() > before) {
                Routine r = runs.back();
                // The reservation starts at the free position unless that
                // would pass the end; the next starts 64 bytes past the routine.
                ASSERT_EQ(r.start, free + RESERVEBYTES <= RINGBYTES ? free : 0);
                ASSERT_EQ(ring.last, r.start);
                ASSERT_LE(r.len + CODESLOP, RESERVEBYTES);
                ASSERT_EQ(ring.free, r.start + r.len + RINGGAP);
            }
            bfree(want);
            bfree(src);
            bfree(dst);
        }
        int wraps = 0;
        for (size_t i = 1; i < runs.size(); i++) wraps += runs[i].start < runs[i - 1].start;
        EXPECT_GE(wraps, 2) << runs.size() << " routines";
    }
    if (!ringmap(RINGWX)) ringmap(RINGRWX);
    bblitinit();
}

TEST(BlitRing, AReservationThatWouldPassTheEndStartsAtTheBeginning) {
    bblitinit();
    if (ring.kind == RINGNONE) GTEST_SKIP() << "no executable memory";
    for (int32_t free : {RINGBYTES - RESERVEBYTES, RINGBYTES - RESERVEBYTES + 4}) {
        ring.free = free;
        uint8_t *at = ringreserve();
        int32_t want = free + RESERVEBYTES <= RINGBYTES ? free : 0;
        EXPECT_EQ(at - ring.rw, want);
        EXPECT_EQ(ring.last, want);
        EXPECT_EQ(ring.free, want + RESERVEBYTES);
    }
}

// The writable mapping of the ring is shared memory: a child process must
// not build its routines in its parent's ring.
TEST(BlitRing, AChildProcessDoesNotWriteItsParentsRing) {
    bblitinit();
    if (ring.kind != RINGWX) GTEST_SKIP() << "the ring is not shared memory here";
    Bitmap *src = balloc(rectmake(0, 0, 64, 8), 1), *dst = balloc(rectmake(0, 0, 64, 8), 1);
    memset(src->base, 0xE4, databytes(src));
    std::vector<uint8_t> before(ring.rw, ring.rw + RINGBYTES);
    pid_t pid = fork();
    if (pid == 0) {
        bblit(dst, ptmake(3, 1), src, rectmake(0, 0, 40, 6), OPCOPY);
        _exit(vytest::pixget(dst, ptmake(3, 1)) == 3 && vytest::pixget(dst, ptmake(4, 1)) == 2 ? 0
                                                                                               : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(vytest::waitexit(pid, &status, "the child's transfer"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's transfer";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ring.rw)) << "the child wrote the ring";
    bfree(src);
    bfree(dst);
}

// Every shape a routine's length depends on, with rows long enough for
// every loop and for the longest runs of vectors without one, under both
// widths of vector: no routine may pass its reservation. The longest come
// from 1-bit to 8-bit expansion under the longest operation sequences.
TEST(BlitRing, NoRoutinePassesItsReservation) {
    std::vector<uint8_t> code(4 * RESERVEBYTES);
    Bitmap *b[4];
    for (int d = 0; d < 4; d++) b[d] = balloc(rectmake(0, 0, 1100, 3), d);
    auto nextw = [](int w) { return w == 40 ? 100 : w == 140 ? 500 : w == 520 ? 1000 : w + 1; };
    Blitplan pl;
    for (int wide : {WIDE16, WIDE32}) {
        blitwide = wide;
        int longest = 0;
        std::string at;
        for (int sd = 0; sd < 4; sd++)
            for (int dd = 0; dd < 4; dd++)
                for (int op = 0; op < 16; op++)
                    for (int sx = 0; sx < 8 >> sd; sx++)
                        for (int dx = 0; dx < 8 >> dd; dx++)
                            for (int w = 1; w < 1040; w = nextw(w)) {
                                Bitmap *s = b[sd], *d = b[dd];
                                int sx0 = sx, dx0 = dx;
                                if (sd == dd && op % 3 == 0) s = d, dx0 += 8 >> dd; // backward too
                                if (!blitplan(&pl, d, ptmake(dx0, 0), s,
                                              rectmake(sx0, 0, sx0 + w, 2), op))
                                    continue;
                                int len = blitgen(pl, code.data());
                                ASSERT_LE(len + CODESLOP, RESERVEBYTES)
                                    << "depths " << sd << "->" << dd << " op " << op << " w " << w
                                    << " vectors of " << wide;
                                if (len > longest)
                                    longest = len,
                                    at = libgtest::fmt("%d->%d op %d w %d", sd, dd, op, w);
                            }
        RecordProperty(wide == WIDE16 ? "longest16" : "longest32", longest);
        printf("longest routine with %d-byte vectors: %d bytes (%s)\n", wide, longest, at.c_str());
    }
    bblitinit();
    for (Bitmap *x : b) bfree(x);
}

// bblitinit takes 32-byte vectors exactly where the processor has AVX2.
TEST(BlitRing, InitTakesTheWidestVectorsThisProcessorHas) {
    bblitinit();
    EXPECT_EQ(blitwide, __builtin_cpu_supports("avx2") ? WIDE32 : WIDE16);
}

} // namespace
