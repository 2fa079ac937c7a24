#include "picture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using purrdial::CATHEIGHT;
using purrdial::catpicture;
using purrdial::CATROWBYTES;
using purrdial::CATWIDTH;

int pixel(int x, int y) {
    return catpicture[y * CATROWBYTES + x / 8] >> (7 - x % 8) & 1;
}

std::vector<unsigned char> hexbytes(const char *s) {
    std::vector<unsigned char> v;
    for (unsigned b; sscanf(s, " %2x", &b) == 1; s += 3) v.push_back(b);
    return v;
}

TEST(CatPicture, SampleRows) {
    struct {
        int row;
        const char *bytes;
    } rows[] = {
        {10, "00 00 00 00 00 80 00 00 00 00 00 00 00 01 00 00 00 00 00"},
        {35, "00 00 00 00 00 ff c0 00 01 ff 80 00 03 ff 00 00 00 00 00"},
        {150, "00 00 00 ff ff f0 20 00 00 e0 00 00 09 ff ff f8 00 00 00"},
        {210, "00 00 00 01 ff ff ff ff ff ff ff ff ff ff fe 00 00 00 00"},
    };
    for (auto &r : rows) {
        std::vector<unsigned char> want = hexbytes(r.bytes);
        ASSERT_EQ(want.size(), (size_t)CATROWBYTES);
        EXPECT_EQ(memcmp(catpicture + r.row * CATROWBYTES, want.data(), CATROWBYTES), 0)
            << "row " << r.row;
    }
}

// Nothing outside rows 10 to 210 and columns 24 to 124: the band below is
// the tail's, and the two bits after each row are padding.
TEST(CatPicture, StaysInItsBounds) {
    for (int y = 0; y < CATHEIGHT; y++) {
        for (int x = 0; x < CATROWBYTES * 8; x++) {
            if (y < 10 || y > 210 || x < 24 || x > 124) {
                ASSERT_EQ(pixel(x, y), 0) << "(" << x << "," << y << ")";
            }
        }
    }
}

// The eye poses are copied over (49,30)-(103,53); only the sample row that
// crosses it has black there.
TEST(CatPicture, EyeSocketsAreWhite) {
    for (int y = 30; y < 53; y++) {
        for (int x = 49; x < 103; x++) {
            if (y != 35) {
                ASSERT_EQ(pixel(x, y), 0) << "(" << x << "," << y << ")";
            }
        }
    }
}

TEST(CatPicture, ClockFace) {
    // The centre mark where the hands pivot, on white the hands sweep.
    for (int y = 130; y < 170; y++) {
        for (int x = 53; x < 93; x++) {
            bool mark = x >= 72 && x < 75 && y >= 148 && y < 151;
            double dx = x - 73.5, dy = y - 149.5;
            if (mark) {
                EXPECT_EQ(pixel(x, y), 1) << "(" << x << "," << y << ")";
            } else if (dx * dx + dy * dy < 17 * 17) {
                EXPECT_EQ(pixel(x, y), 0) << "(" << x << "," << y << ")";
            }
        }
    }
    // Each numeral is black within white: its box has black pixels and a
    // white margin all round.
    struct {
        const char *numeral;
        int x0, y0, x1, y1;
    } numerals[] = {
        {"12", 68, 124, 78, 133},
        {"3", 96, 145, 101, 154},
        {"6", 71, 168, 76, 177},
        {"9", 46, 145, 51, 154},
    };
    for (auto &n : numerals) {
        int black = 0;
        for (int y = n.y0 - 1; y <= n.y1; y++) {
            for (int x = n.x0 - 1; x <= n.x1; x++) {
                bool inside = x >= n.x0 && x < n.x1 && y >= n.y0 && y < n.y1;
                if (inside) {
                    black += pixel(x, y);
                } else {
                    EXPECT_EQ(pixel(x, y), 0) << n.numeral << " (" << x << "," << y << ")";
                }
            }
        }
        EXPECT_GE(black, 10) << n.numeral;
    }
}

// The table is the text picture, bit for bit.
TEST(CatPicture, MatchesItsText) {
    std::ifstream in(CAT_TXT);
    ASSERT_TRUE(in) << CAT_TXT;
    std::string row;
    for (int y = 0; y < CATHEIGHT; y++) {
        ASSERT_TRUE(std::getline(in, row)) << "row " << y;
        ASSERT_EQ(row.size(), (size_t)CATWIDTH) << "row " << y;
        for (int x = 0; x < CATWIDTH; x++)
            ASSERT_EQ(pixel(x, y), row[x] == '#') << "(" << x << "," << y << ")";
    }
}

} // namespace
