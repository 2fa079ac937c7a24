/*
 * Checks that pixels of screen reach a window with the right colours, in the right place and
 * nowhere else. The fixture's show builds the palette, DIB header and translation tables, then a
 * bare window entered in wintab, and allocates screen over the same rectangle. Tests change
 * pixels, send them with scrflush or scrupdate, and compare the window with the bitmap pixel by
 * pixel. A callback on the window records each copy in copies, so the number and bounds of the
 * copies can be checked too.
 */
#include "libg/draw/screen.h"
#include "libg/win/update.h"
#include "libg/win/window.h"
#include "testing/pixmodel.h"
#include "testing/libgutil.h"
#include "win32/store.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::str;
using libgtest::uniform;

// The window colour of each screen pixel value: white, light grey, dark grey, black.
const uint32_t shade[4] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
// The same colour as shade[3], so only pixel values 0 to 2 tell a drawn pixel from a bare one.
const uint32_t undrawn = 0; // a bare window starts black

// Global because the callback that fills it captures nothing; show empties it once the set-up is
// done.
std::vector<RECT> copies; // what each StretchDIBits changed, in client coordinates

// screen at the given rectangle, shown by a bare window of the same size
// whose client area lies at that rectangle on the display.
class Screen : public testing::Test {
  protected:
    Win win{};
    Win *tab[1] = {&win};
    HWND hwnd = nullptr;

    // mkpalette must run before scrxlateinit, which looks its greys up in the colortable that
    // mkpalette fills and ends the program if one is missing. Copies go to window scrwin, so that
    // number has to equal win.id.
    void show(Rect r) {
        palette = mkpalette(colortable);
        dibinit();
        scrxlateinit();
        hwnd = win32_barewindow(r.max.x - r.min.x, r.max.y - r.min.y);
        hwnd->changed = [](HWND, const RECT *c) { copies.push_back(*c); };
        win.id = 0;
        win.r = r;
        win.hwnd = hwnd;
        wintab = tab;
        nwintab = 1;
        scrwin = 0;
        ASSERT_EQ(ballocinto(&screen, r, 1), &screen);
        screen.dirtyr = Rect{};
        copies.clear();
    }

    // The table, the switches and screen are globals that outlive the fixture: wintab would be
    // left pointing into a destroyed object, and a switch left on would change how the next test's
    // bdirty behaves.
    void TearDown() override {
        bdatafree(&screen);
        screen = Bitmap{};
        wintab = nullptr;
        nwintab = 0;
        dirtyimmediate = dirtyalways = 0;
        win32_freewindow(hwnd);
        DeleteObject(palette);
        palette = nullptr;
    }

    // Takes screen coordinates. Subtracting the window's corner is enough because scrzoom stays 1
    // here, one window pixel for each pixel of screen.
    uint32_t at(Point p) { return win32_getpixel(hwnd, p.x - win.r.min.x, p.y - win.r.min.y); }

    // Every window pixel inside r shows screen; every other is still undrawn.
    void expectshown(Rect r) {
        for (int y = screen.r.min.y; y < screen.r.max.y; y++)
            for (int x = screen.r.min.x; x < screen.r.max.x; x++) {
                Point p = ptmake(x, y);
                uint32_t want = ptinside(p, r) ? shade[vytest::pixget(&screen, p)] : undrawn;
                // A failed ASSERT returns from this helper only, so a caller that loops has to ask
                // HasFailure itself.
                ASSERT_EQ(at(p), want) << x << "," << y << " shown " << str(r);
            }
    }
};

TEST_F(Screen, PaletteAndTranslationTables) {
    show(rectmake(0, 0, 4, 4));
    const uint8_t want[4][3] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 3; k++) ASSERT_EQ(colortable[i][k], i < 4 ? want[i][k] : 0) << i;
    PALETTEENTRY e[8];
    // Eight entries are asked for, but the palette holds only the four greys.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 8, e), 4u);
    EXPECT_EQ(e[2].peGreen, 170);
    // Entries 4 to 255 are black as well; the search runs upwards, so black is index 0.
    EXPECT_EQ(colorindex(0, 0, 0), 0);
    EXPECT_EQ(colorindex(255, 255, 255), 3);
    EXPECT_EQ(std::vector<uint8_t>(scrxlate[0], scrxlate[0] + 4),
              (std::vector<uint8_t>{3, 3, 3, 3}));
    EXPECT_EQ(std::vector<uint8_t>(scrxlate[255], scrxlate[255] + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    // 0x1B is 00 01 10 11 in binary, the pixels 0, 1, 2, 3 from the left; white is palette index 3
    // and black 0, hence 3, 2, 1, 0.
    EXPECT_EQ(std::vector<uint8_t>(scrxlate[0x1B], scrxlate[0x1B] + 4),
              (std::vector<uint8_t>{3, 2, 1, 0}));
    const BITMAPINFOHEADER &h = dibheader->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    // With DIB_PAL_COLORS the table behind the 40-byte header is read as 16-bit palette indices,
    // here each its own position.
    const uint16_t *index = (const uint16_t *)((const uint8_t *)dibheader + 40);
    for (int i = 0; i < 256; i++) ASSERT_EQ(index[i], i);
    EXPECT_EXIT(colorindex(1, 2, 3), testing::ExitedWithCode(2),
                "binit: could not find color \\[1, 2, 3\\]");
}

TEST_F(Screen, SwitchesAndFlush) {
    show(rectmake(0, 0, 64, 64));
    Rng rng(2);
    libgtest::scramble(&screen, rng);
    // With this switch on, changes only gather: two far corners join into one rectangle and
    // nothing is sent before the flush.
    dirtyalways = 1;
    bdirty(&screen, rectmake(0, 0, 2, 2));
    bdirty(&screen, rectmake(60, 60, 64, 64));
    EXPECT_EQ(str(screen.dirtyr), "[0 0] [64 64]");
    EXPECT_TRUE(copies.empty());
    dirtyalways = 0;

    scrflush();
    EXPECT_EQ(str(screen.dirtyr), "[0 0] [0 0]");
    EXPECT_EQ(screen.dirtywaste, 0);
    expectshown(screen.r);
    size_t n = copies.size();
    // 3 - v differs from v for every pixel value, so the window is now out of date at this point,
    // and stays so until a rectangle holding it is marked and sent.
    vytest::pixset(&screen, ptmake(5, 5), 3 - vytest::pixget(&screen, ptmake(5, 5)));
    scrflush();
    EXPECT_EQ(copies.size(), n) << "nothing was marked changed";

    // Immediate: each change sends the one before it.
    dirtyimmediate = 1;
    bdirty(&screen, rectmake(1, 1, 3, 3));
    EXPECT_EQ(copies.size(), n);
    bdirty(&screen, rectmake(4, 4, 6, 6));
    ASSERT_EQ(copies.size(), n + 1);
    EXPECT_EQ(copies.back().left, 1);
    EXPECT_EQ(copies.back().right, 3);
    EXPECT_EQ(str(screen.dirtyr), "[4 4] [6 6]");
    EXPECT_NE(at(ptmake(5, 5)), shade[vytest::pixget(&screen, ptmake(5, 5))]) << "lags one behind";
    scrflush();
    EXPECT_EQ(at(ptmake(5, 5)), shade[vytest::pixget(&screen, ptmake(5, 5))]);
}

TEST_F(Screen, UpdateRoundsRowsToFourPixels) {
    show(rectmake(0, 0, 16, 3));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 16; x++) vytest::pixset(&screen, ptmake(x, y), (x + y) % 4);
    // Columns 5 and 6 widen to 4 up to 8, one source byte a row. The copy then skips 5 & 3 = 1
    // column, so the window changes only where asked.
    scrupdate(&screen, rectmake(5, 0, 7, 3));
    EXPECT_EQ(dibheader->bmiHeader.biWidth, 4) << "rows of 4 bytes, from x = 4";
    EXPECT_EQ(dibheader->bmiHeader.biHeight, -3);
    ASSERT_EQ(copies.size(), 1u);
    RECT c = copies[0];
    EXPECT_EQ(c.left, 5);
    EXPECT_EQ(c.right, 7);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.bottom, 3);
    expectshown(rectmake(5, 0, 7, 3));
}

TEST_F(Screen, WideUpdatesGoInBands) {
    show(rectmake(0, 0, 640, 480));
    Rng rng(4);
    libgtest::scramble(&screen, rng);
    scrupdate(&screen, screen.r);
    // A band holds 120000 / 640 = 187 whole rows, so 480 rows go as 187, 187 and 106.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].top, 0);
    EXPECT_EQ(copies[0].bottom, 187);
    EXPECT_EQ(copies[1].bottom, 374);
    EXPECT_EQ(copies[2].bottom, 480);
    expectshown(screen.r);
}

// Random rectangles of a screen that lies at negative coordinates, not on a
// multiple of four: each update shows exactly its own pixels.
TEST_F(Screen, RandomUpdatesShowExactlyTheirPixels) {
    show(rectmake(-37, -11, 170, 90));
    Rng rng(5);
    libgtest::scramble(&screen, rng);
    Rect shown{};
    for (int i = 0; i < 60; i++) {
        // Corners may fall outside screen, which exercises the clipping; a rectangle with nothing
        // left must draw nothing.
        Rect r = rectcanon(libgtest::randpt(rng, rectinset(screen.r, -10)),
                           libgtest::randpt(rng, rectinset(screen.r, -10)));
        // A single pixel at the corner: -37 rounds down to -40, and -37 & 3 = 3 columns are
        // skipped to get back to it.
        if (i == 0) r = rectmake(-37, -11, -36, -10);
        // Restart from an undrawn window so that each update is seen alone.
        std::fill(hwnd->pixels.begin(), hwnd->pixels.end(), undrawn);
        scrupdate(&screen, r);
        shown = r;
        if (!rectclip(&shown, screen.r)) shown = Rect{};
        expectshown(shown);
        if (HasFailure()) return;
    }
}

TEST_F(Screen, AnyBitmapOfTheScreenDepthCanBeShown) {
    show(rectmake(10, 10, 40, 30));
    Bitmap *b = balloc(rectmake(20, 20, 30, 25), 1);
    for (int x = 20; x < 30; x++) vytest::pixset(b, ptmake(x, 22), 3);
    scrupdate(b, b->r);
    EXPECT_EQ(at(ptmake(20, 22)), shade[3]);
    EXPECT_EQ(at(ptmake(20, 21)), shade[0]);
    EXPECT_EQ(at(ptmake(19, 22)), undrawn);
    EXPECT_EQ(vytest::pixget(&screen, ptmake(20, 22)), 0) << "screen is not touched";
    bfree(b);
}

TEST_F(Screen, WindowTableAndItsLock) {
    show(rectmake(0, 0, 8, 8));
    Win older{};
    older.id = 7;
    // Only an address to tell the records apart; nothing is drawn through it.
    older.hwnd = (HWND)&older;
    Win *two[2] = {&win, &older};
    wintab = two;
    nwintab = 2;
    vyr::qlock(&winlock);
    EXPECT_EQ(winbyid(0), &win);
    EXPECT_EQ(winbyid(7), &older);
    EXPECT_EQ(winbyid(3), nullptr);
    EXPECT_EQ(winbyhwnd(hwnd), &win);
    EXPECT_EQ(winbyhwnd(nullptr), nullptr);
    vyr::qunlock(&winlock);
    uint8_t row[8] = {};
    // Called after the unlock because vy_winload takes winlock itself. It returns 0 before
    // touching the pixels.
    EXPECT_EQ(vy_winload(3, rectmake(0, 0, 8, 1), row, ptmake(0, 0), 8), 0) << "unknown window";
    // The lookups demand that the caller holds winlock, which is free here.
    EXPECT_DEATH(winbyid(0), "assertion failed in wintab.cpp");
    // two and older are locals, so the table must not keep pointing at them.
    wintab = tab;
    nwintab = 1;
}

TEST_F(Screen, BrokenRequestsEndTheProgram) {
    show(rectmake(0, 0, 8, 8));
    // Aligned so that the first request is wrong only in its row length of 6, and rows + 1 only in
    // its address.
    alignas(4) uint8_t rows[64] = {};
    EXPECT_EXIT(vy_winload(0, rectmake(0, 0, 8, 2), rows, ptmake(0, 0), 6),
                testing::ExitedWithCode(2), "vy_winload: bad params 6 0 ");
    EXPECT_EXIT(vy_winload(0, rectmake(0, 0, 8, 2), rows + 1, ptmake(0, 0), 8),
                testing::ExitedWithCode(2), "vy_winload: bad params 8 0 ");
    // Depth 0 where scrcopy asserts 1.
    Bitmap *deep = balloc(rectmake(0, 0, 8, 8), 0);
    EXPECT_DEATH(scrupdate(deep, deep->r), "assertion failed in update.cpp");
    bfree(deep);
    // One row of 120004 bytes exceeds BANDBYTES, so the band height comes out as 0 and the
    // assertion stops the copy.
    Bitmap *wide = balloc(rectmake(0, 0, 120004, 1), 1);
    EXPECT_DEATH(scrupdate(wide, wide->r), "assertion failed in update.cpp");
    bfree(wide);
}

} // namespace
