/*
 * Draws small 8-bit images into bare windows and compares the stored pixels with colours worked
 * out from a ramp palette, whose entries differ enough to show which index was used. The drawing
 * tests also check the reported damage, including that refused calls leave none. A last test
 * follows a palette from creation through selection and realisation into the system palette.
 */
#include "win32/gdi.h"
#include "win32/store.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A palette of n entries whose entry i is (i, 2i, 3i).
HPALETTE rampalette(int n) {
    // Header and entries share one block, which can go on return because CreatePalette copies the
    // entries.
    std::vector<BYTE> buf(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
    LOGPALETTE *lp = (LOGPALETTE *)buf.data();
    lp->palVersion = 0x300;
    lp->palNumEntries = n;
    for (int i = 0; i < n; i++) lp->palPalEntry[i] = {(BYTE)i, (BYTE)(2 * i), (BYTE)(3 * i), 0};
    return CreatePalette(lp);
}

// Masked because the palette holds bytes: entry 200 is (200, 144, 88).
uint32_t ramp(int i) {
    return (uint32_t)i << 16 | (uint32_t)(2 * i & 255) << 8 | (uint32_t)(3 * i & 255);
}

// A header for 8-bit rows whose index table maps byte v to palette entry 255 - v.
struct Dib {
    // Points into block, so a copied Dib would still refer to the original's storage.
    BITMAPINFO *bmi;
    std::vector<BYTE> block;
    Dib(int width, int height) : block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)) {
        bmi = (BITMAPINFO *)block.data();
        // The colour count of 0 makes StretchDIBits read a full table of 256.
        bmi->bmiHeader = {40, width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        WORD *index = (WORD *)(block.data() + 40);
        // Reversed so that using a byte directly as a palette index would show: byte 7 has to give
        // entry 248.
        for (int v = 0; v < 256; v++) index[v] = 255 - v;
    }
};

TEST(Gdi, StretchDIBitsMapsIndicesThroughPaletteBothRowOrders) {
    HWND w = win32_barewindow(6, 4);
    // Static because the callback captures nothing and can reach only such variables.
    static RECT seen;
    static int calls;
    w->changed = [](HWND, const RECT *r) {
        seen = *r;
        calls++;
    };
    HPALETTE pal = rampalette(256);
    // Rows of 5 bytes are padded to 8; row k holds 10k + column.
    std::vector<BYTE> bits(8 * 3);
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 5; c++) bits[8 * k + c] = 10 * k + c;
    for (bool topdown : {true, false}) {
        SCOPED_TRACE(topdown ? "top-down" : "bottom-up");
        // The same bytes serve both passes; only the sign of the height changes which row is drawn
        // first.
        Dib dib(5, topdown ? -3 : 3);
        HDC dc = GetDC(w);
        ASSERT_NE(SelectPalette(dc, pal, FALSE), nullptr);
        // Source (1, 0) size 4x2 lands at client (3, 1): columns 6 and up are
        // outside the window.
        EXPECT_EQ(StretchDIBits(dc, 3, 1, 4, 2, 1, 0, 4, 2, bits.data(), dib.bmi, DIB_PAL_COLORS,
                                SRCCOPY),
                  2);
        ReleaseDC(w, dc);
        for (int j = 0; j < 2; j++) {
            // Top-down: source row j is memory row j. Bottom-up: the source
            // rectangle starts at the image's last row and goes up.
            int row = topdown ? j : 1 - j;
            // Three columns, as the fourth is clipped. Top-down with j = 1 and i = 2, the byte is
            // 13 and the colour that of entry 242.
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(win32_getpixel(w, 3 + i, 1 + j), ramp(255 - (10 * row + 1 + i)))
                    << "client " << 3 + i << "," << 1 + j;
        }
        // The callback gets the clipped rectangle: 3 + 4 would end at 7, but the window ends at 6.
        EXPECT_EQ(seen.left, 3);
        EXPECT_EQ(seen.top, 1);
        EXPECT_EQ(seen.right, 6);
        EXPECT_EQ(seen.bottom, 3);
    }
    EXPECT_EQ(win32_getpixel(w, 2, 1), 0u) << "left of the destination stays undrawn";
    EXPECT_EQ(win32_getpixel(w, 3, 0), 0u);
    RECT d;
    // Both passes drew the same place, so one take covers them and the next finds nothing.
    EXPECT_TRUE(win32_takedamage(w, &d));
    EXPECT_EQ(d.left, 3);
    EXPECT_EQ(d.right, 6);
    EXPECT_FALSE(win32_takedamage(w, &d));
    EXPECT_EQ(calls, 2);
    DeleteObject(pal);
    win32_freewindow(w);
}

TEST(Gdi, StretchDIBitsStretchesByNearestPixel) {
    HWND w = win32_barewindow(4, 2);
    HPALETTE pal = rampalette(256);
    // The reversed table turns these bytes back into entries 7 and 9; the zeros pad the row to 4
    // bytes.
    BYTE bits[4] = {255 - 7, 255 - 9, 0, 0};
    Dib dib(2, -1);
    HDC dc = GetDC(w);
    SelectPalette(dc, pal, FALSE);
    // The result is the source height, 1, not the 2 rows drawn.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 2, 1, bits, dib.bmi, DIB_PAL_COLORS, SRCCOPY), 1);
    ReleaseDC(w, dc);
    int width, height;
    std::vector<uint32_t> px = win32_readpixels(w, &width, &height);
    ASSERT_EQ(width * height, 8);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(px[y * 4 + x], ramp(x < 2 ? 7 : 9));
    DeleteObject(pal);
    win32_freewindow(w);
}

TEST(Gdi, UnsupportedDrawingFailsAndDrawsNothing) {
    HWND w = win32_barewindow(2, 2);
    BYTE bits[4] = {1, 1, 1, 1};
    Dib dib(2, -2);
    HDC dc = GetDC(w);
    // The refusals come one by one: the colour usage, then the raster operation, then the bit
    // count.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.bmi, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.bmi, DIB_PAL_COLORS, 0), 0);
    dib.bmi->bmiHeader.biBitCount = 4;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.bmi, DIB_PAL_COLORS, SRCCOPY), 0);
    ReleaseDC(w, dc);
    HDC screen = GetDC(nullptr);
    // Back to a supported depth, so that the missing window is the only reason left to refuse.
    dib.bmi->bmiHeader.biBitCount = 8;
    EXPECT_EQ(StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.bmi, DIB_PAL_COLORS, SRCCOPY),
              0);
    ReleaseDC(nullptr, screen);
    RECT d;
    // Each refusal came before the store was touched.
    EXPECT_FALSE(win32_takedamage(w, &d));
    win32_freewindow(w);
}

TEST(Gdi, RealizedPaletteReachesTheSystemPalette) {
    HPALETTE pal = rampalette(4);
    PALETTEENTRY e[8];
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 4u);
    // Eight are asked for, but only entries 2 and 3 remain from there.
    EXPECT_EQ(GetPaletteEntries(pal, 2, 8, e), 2u);
    EXPECT_EQ(e[0].peRed, 2);
    EXPECT_EQ(e[1].peBlue, 9);

    HDC dc = GetDC(nullptr);
    EXPECT_EQ(RealizePalette(dc), 0u) << "the default palette is not realised";
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(old, (HPALETTE)GetStockObject(DEFAULT_PALETTE));
    UINT first = RealizePalette(dc);
    // Not exactly 4: the system palette belongs to the whole process, and an entry that already
    // matches, such as black at 0, is not counted.
    EXPECT_LE(first, 4u);
    EXPECT_EQ(RealizePalette(dc), 0u) << "nothing left to change";
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 0, nullptr), 256u);
    ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 4, e), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(e[i].peGreen, 2 * i);
        EXPECT_EQ(e[i].peBlue, 3 * i);
    }
    ReleaseDC(nullptr, dc);
    // A stock object reports success but is not freed, so later contexts can still start with it.
    EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_PALETTE)));
    EXPECT_TRUE(DeleteObject(pal));
}

} // namespace
