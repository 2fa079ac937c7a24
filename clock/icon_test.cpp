// The clock's icon as the build makes it, read back through ImageMagick: one
// PNG of each size of the icon theme, the cat cut out of its white and
// standing in the middle of a transparent square.
#include "testing/image.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool opaque(uint32_t p) {
    return p >> 24 == 0xFF;
}

TEST(Icon, EverySizeIsTheCatOnTransparency) {
    for (int n : {48, 128, 256}) {
        std::string size = std::to_string(n) + "x" + std::to_string(n);
        vytest::Picture p;
        std::string why;
        ASSERT_TRUE(
            vytest::readpicture(std::string(ICONDIR) + "/" + size + "/apps/purrdial.png", &p, &why))
            << why;
        EXPECT_EQ(p.format, "PNG");
        ASSERT_EQ(p.w, n);
        ASSERT_EQ(p.h, n);

        // Grey everywhere; black and white both opaque somewhere (the cat
        // and its face); where the cat is not, nothing at all.
        int x0 = n, y0 = n, x1 = 0, y1 = 0;
        bool black = false, white = false;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                uint32_t c = p.at(x, y);
                uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
                ASSERT_TRUE(r == g && g == b) << size << " (" << x << "," << y << ")";
                if (c >> 24 == 0) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
                black |= opaque(c) && r == 0;
                white |= opaque(c) && r == 0xFF;
            }
        EXPECT_TRUE(black && white) << size;
        for (uint32_t corner : {p.at(0, 0), p.at(n - 1, 0), p.at(0, n - 1), p.at(n - 1, n - 1)})
            EXPECT_EQ(corner, 0u) << size;
        // Upright and whole, between two and three times as tall as it is
        // wide, in the middle with a narrow margin above and below.
        EXPECT_GE(y0, 1) << size;
        EXPECT_LE(n - y1, y0 + 1) << size;
        EXPECT_GE(y1 - y0, n * 11 / 12 - 1) << size;
        EXPECT_NEAR(x0 + x1, n, 2) << size;
        EXPECT_LT(2 * (x1 - x0), y1 - y0) << size;
        EXPECT_GT(3 * (x1 - x0), y1 - y0) << size;
    }
}

} // namespace
