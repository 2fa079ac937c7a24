/*
 * Checks that bload and bloadrows put each data bit at its pixel and leave all bits around the
 * rectangle alone. Data rows are whole bytes aligned to the bitmap's x coordinates, so a rectangle
 * that starts inside a byte has unused bits at the row's ends. The tests fill those bits too and
 * compare the bitmap before and after. For random rectangles datapixel works out the expected
 * value on its own, without masks or byte copies.
 */
#include "libg/draw/load.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::uniform;

// Rounds down for negative a as well: -1 over 8 gives -((1 + 7) / 8) = -1, where plain division
// gives 0. b must be positive.
int floordiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The value data holds for pixel (x, y) of r at the given depth.
int datapixel(const std::vector<uint8_t> &data, Rect r, int ld, int x, int y) {
    int bpp = 1 << ld, ppb = 8 >> ld;
    // Bytes per data row, from the byte holding min.x to the one holding max.x - 1. At depth 0, x
    // from -3 to 9 touches bytes -1, 0 and 1, so len is 2 - (-1) = 3.
    int len = -floordiv(-r.max.x, ppb) - floordiv(r.min.x, ppb);
    int byte = floordiv(x, ppb) - floordiv(r.min.x, ppb);
    // The leftmost pixel sits in the highest bits. At depth 1, x = -3 is pixel 1 of byte -1, so
    // the shift is 8 - 2 - 2 = 4.
    int shift = 8 - bpp - (x - floordiv(x, ppb) * ppb) * bpp;
    return (data[(y - r.min.y) * len + byte] >> shift) & ((1 << bpp) - 1);
}

TEST(Load, FullRowsOfAOneBitBitmap) {
    Bitmap *b = balloc(rectmake(0, 0, 150, 300), 0);
    Rng rng(5);
    // 150 pixels need 19 bytes, and the last byte holds only pixels 144 to 149.
    std::vector<uint8_t> data(19 * 300);
    for (uint8_t &v : data) v = rng();
    for (int y = 0; y < 300; y++) data[y * 19 + 18] |= 0x3; // beyond x = 150
    bloadrows(b, 0, 300, data.data());
    for (int y = 0; y < 300; y++) {
        for (int x = 0; x < 150; x++)
            ASSERT_EQ(vytest::pixget(b, ptmake(x, y)), (data[y * 19 + x / 8] >> (7 - x % 8)) & 1);
        const uint8_t *row = (const uint8_t *)b->base + 4 * (b->zero + y * b->rowwords);
        ASSERT_EQ(row[18] & 0x03, 0) << "the bitmap keeps its own bits from x = 150 on";
    }
    bfree(b);
}

TEST(Load, NarrowRectangleTouchesOnlyItsBits) {
    Bitmap *b = balloc(rectmake(0, 0, 16, 4), 0);
    Rng rng(6);
    libgtest::scramble(b, rng);
    // A row of 16 one-bit pixels takes one 32-bit word, so four words hold the whole bitmap.
    std::vector<uint32_t> before(b->base, b->base + 4);
    uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    bload(b, rectmake(3, 0, 5, 4), ones);
    for (int y = 0; y < 4; y++) {
        uint8_t was = ((uint8_t *)before.data())[4 * y], now = ((uint8_t *)b->base)[4 * y];
        // Both ends fall in one byte, so bload joins two masks: 0x1F from x = 3 on and 0x07 from x
        // = 5 on give 0x1F ^ 0x07 = 0x18.
        EXPECT_EQ(now, was | 0x18) << "bits 3 and 4 of the row's first byte";
        EXPECT_EQ(memcmp((uint8_t *)before.data() + 4 * y + 1, (uint8_t *)b->base + 4 * y + 1, 3),
                  0);
    }
    bfree(b);
}

// Random rectangles at every depth, negative coordinates included: inside
// the rectangle every pixel comes from the data, outside nothing changes.
TEST(Load, RandomRectanglesMatchTheData) {
    Rng rng(77);
    for (int iter = 0; iter < 400; iter++) {
        int ld = iter % 4;
        Rect br = rectaddpt(rectmake(0, 0, uniform(rng, 1, 80), uniform(rng, 1, 12)),
                            ptmake(uniform(rng, -50, 50), uniform(rng, -5, 5)));
        Rect r = rectcanon(libgtest::randpt(rng, br), libgtest::randpt(rng, br));
        Bitmap *b = balloc(br, ld);
        libgtest::scramble(b, rng);
        std::vector<uint8_t> before = vytest::pixels(b);
        int ppb = 8 >> ld;
        int len = -floordiv(-r.max.x, ppb) - floordiv(r.min.x, ppb);
        // An empty rectangle may need no bytes; one is kept so that the data pointer is still
        // valid.
        std::vector<uint8_t> data(std::max(1, len * (r.max.y - r.min.y)));
        for (uint8_t &v : data) v = rng();
        bload(b, r, data.data());
        std::vector<uint8_t> after = vytest::pixels(b);
        size_t i = 0;
        for (int y = br.min.y; y < br.max.y; y++)
            for (int x = br.min.x; x < br.max.x; x++, i++) {
                int want = ptinside(ptmake(x, y), r) ? datapixel(data, r, ld, x, y) : before[i];
                ASSERT_EQ(after[i], want)
                    << libgtest::fmt("ldepth %d %R in %R at %d,%d", ld, r, br, x, y);
            }
        bfree(b);
    }
}

TEST(Load, RectangleOutsideTheBitmapEndsTheProgram) {
    Bitmap *b = balloc(rectmake(0, 0, 150, 300), 0);
    uint8_t data[64] = {};
    // The call runs in a child process, so b is still there to free afterwards. The message names
    // the bitmap's rectangle first, then the rejected one.
    EXPECT_EXIT(bload(b, rectmake(-1, 0, 10, 10), data), testing::ExitedWithCode(2),
                "bload: bad rectangle \\[0 0\\] \\[150 300\\]; \\[-1 0\\] \\[10 10\\]\n");
    bfree(b);
}

} // namespace
