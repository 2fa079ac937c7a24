// The screen diagnostics on the headless desktop, with a real window thread
// and screen at the window's rectangle.
#include "libg/draw/screen.h"
#include "libg/win/diag.h"
#include "win.h"
#include "win32/headless.h"
#include "win32/store.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace libg;

const uint32_t white = 0xFFFFFF, lightgrey = 0xAAAAAA, black = 0x000000;

class Diag : public testing::Test {
  protected:
    // Making the window and showing screen wait for the window thread.
    vytest::Deadline watch{"the window thread to make and show the window", 20};
    HWND hwnd = nullptr;
    Rect r{};

    void SetUp() override {
        static bool started = [] {
            int fd;
            wininit(&fd, nullptr, colortable);
            scrxlateinit();
            return true;
        }();
        (void)started;
        scrwin = wincreate(&r, "diagnostics");
        ASSERT_GE(scrwin, 0);
        vyr::qlock(&winlock);
        hwnd = winbyid(scrwin)->hwnd;
        vyr::qunlock(&winlock);
        // screen all light grey, and shown.
        ASSERT_EQ(ballocinto(&screen, r, 1), &screen);
        memset(screen.base, 0x55, bytes());
        bdirty(&screen, screen.r);
        scrflush();
    }

    void TearDown() override {
        bdatafree(&screen);
        screen = Bitmap{};
    }

    size_t bytes() const { return (size_t)screen.rowwords * 4 * (r.max.y - r.min.y); }

    uint32_t at(int x, int y) { return win32_getpixel(hwnd, x - r.min.x, y - r.min.y); }
};

TEST_F(Diag, StippleShowsInTheWindowOnly) {
    std::vector<uint8_t> before((uint8_t *)screen.base, (uint8_t *)screen.base + bytes());
    Rect d0 = screen.dirtyr;
    Rect sub = rectmake(r.min.x + 3, r.min.y + 5, r.min.x + 41, r.min.y + 30);
    scrstipple(sub);
    // Rows alternately 0x22 0x22 and 0x88 0x88, laid on the grid of the
    // coordinate origin: two pixels in every eight black.
    for (int y = r.min.y; y < r.min.y + 40; y++)
        for (int x = r.min.x; x < r.min.x + 50; x++) {
            uint32_t want = lightgrey;
            if (ptinside(ptmake(x, y), sub)) {
                int col = ((x % 16) + 16) % 16 % 8, row = ((y % 16) + 16) % 16;
                bool set = row % 2 == 0 ? col == 2 || col == 6 : col == 0 || col == 4;
                want = set ? black : white;
            }
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(memcmp(before.data(), screen.base, bytes()), 0) << "screen is untouched";
    EXPECT_TRUE(recteq(screen.dirtyr, d0));
    // Copying that area from screen again takes the stipple away.
    scrupdate(&screen, sub);
    for (int y = sub.min.y; y < sub.max.y; y++)
        for (int x = sub.min.x; x < sub.max.x; x++) ASSERT_EQ(at(x, y), lightgrey);
}

TEST_F(Diag, SpeedLeavesTheWindowBlack) {
    double rate = scrspeed();
    EXPECT_GT(rate, 0);
    for (int y = r.min.y; y < r.max.y; y += 7)
        for (int x = r.min.x; x < r.max.x; x += 7) ASSERT_EQ(at(x, y), black);
}

TEST_F(Diag, PalcheckIsQuietWhenTheDisplayTookThePalette) {
    testing::internal::CaptureStderr();
    palcheck(hwnd, palette);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

// The start-up glue expects a program; the tests have none.
int appmain(int, char **) {
    return 0;
}
