/*
 * Checks how bdirty keeps one changed rectangle for screen and when it sends the old one on
 * instead of merging. The fixture points scrsend at a recorder, so each test can compare what was
 * sent with what is still held in dirtyr. Since screen, the two dirty flags and scrsend are
 * globals, show sets up a fresh screen and TearDown puts everything back.
 */
#include "libg/draw/screen.h"
#include "testing/libgutil.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace libg;
using libgtest::Rng;
using libgtest::str;

// A global because scrsend is a plain function pointer, and a lambda that captures something
// cannot be converted to one.
std::vector<Rect> sent; // what bdirty sent to the window, in order

// screen at the given rectangle, nothing changed on it yet, and what bdirty
// sends recorded.
class Screen : public testing::Test {
  protected:
    void show(Rect r) {
        scrsend = [](Rect r) { sent.push_back(r); };
        ASSERT_EQ(ballocinto(&screen, r, 1), &screen);
        // An empty dirtyr is enough for a fresh start, since bdirty sets dirtywaste to 0 itself
        // when it finds the record empty.
        screen.dirtyr = Rect{};
        sent.clear();
    }

    // Also called by hand after each case, so it has to work on a screen that is already empty.
    void TearDown() override {
        bdatafree(&screen);
        screen = Bitmap{};
        dirtyimmediate = dirtyalways = 0;
        scrsend = nullptr;
    }
};

TEST_F(Screen, DirtyMergeRules) {
    struct Case {
        const char *what;
        std::vector<Rect> changes;
        const char *dirtyr;
        int waste;
        Rect copied; // what was sent to the window meanwhile
    };
    // The waste is what was carried over, plus the union's area, less the areas of the old and new
    // rectangles. For the 1024 case that is 1024 - 16 - 16 = 992. In the adding-up case it is 1000
    // and then 1000 + 5000 - 3000 - 1000 = 2000, and twice that is under 5000. In the last case it
    // reaches 4000, and 8000 is not under 7000, so the old rectangle goes out.
    const Case cases[] = {
        {"first change", {rectmake(10, 10, 20, 20)}, "[10 10] [20 20]", 0, Rect{}},
        {"clipped to screen", {rectmake(-5, 190, 20, 300)}, "[0 190] [20 200]", 0, Rect{}},
        {"wholly outside", {rectmake(300, 0, 310, 10)}, "[0 0] [0 0]", 0, Rect{}},
        {"far apart: the first goes at once",
         {rectmake(0, 0, 10, 10), rectmake(200, 150, 210, 160)},
         "[200 150] [210 160]",
         0,
         rectmake(0, 0, 10, 10)},
        {"union of 1024 merges",
         {rectmake(0, 0, 4, 4), rectmake(28, 28, 32, 32)},
         "[0 0] [32 32]",
         992,
         Rect{}},
        {"union of 1025 does not",
         {rectmake(0, 0, 5, 5), rectmake(36, 20, 41, 25)},
         "[36 20] [41 25]",
         0,
         rectmake(0, 0, 5, 5)},
        {"overlapping changes merge, however wasteful",
         {rectmake(0, 0, 100, 100), rectmake(99, 0, 250, 2)},
         "[0 0] [250 100]",
         14698,
         Rect{}},
        {"waste under half merges, and adds up",
         {rectmake(0, 0, 100, 10), rectmake(0, 20, 100, 30), rectmake(0, 40, 100, 50)},
         "[0 0] [100 50]",
         2000,
         Rect{}},
        {"waste of half the union stops merging",
         {rectmake(0, 0, 100, 10), rectmake(0, 20, 100, 30), rectmake(0, 60, 100, 70)},
         "[0 60] [100 70]",
         0,
         rectmake(0, 0, 100, 30)},
    };
    Bitmap *other = balloc(rectmake(0, 0, 250, 200), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        show(rectmake(0, 0, 250, 200));
        for (Rect r : c.changes) {
            bdirty(&screen, r);
            bdirty(other, rectmake(0, 0, 250, 200)); // only screen counts
        }
        EXPECT_EQ(str(screen.dirtyr), c.dirtyr);
        EXPECT_EQ(screen.dirtywaste, c.waste);
        std::vector<std::string> want, got;
        // An empty copied rectangle stands for no send; a case expects one send at most.
        if (c.copied.max.x > c.copied.min.x) want.push_back(str(c.copied));
        for (Rect r : sent) got.push_back(str(r));
        EXPECT_EQ(got, want);
        TearDown();
    }
    bfree(other);
}

// Without the window library nothing receives the changes, and nothing else
// differs.
TEST_F(Screen, NothingToSendToWithoutWindows) {
    show(rectmake(0, 0, 250, 200));
    scrsend = nullptr;
    bdirty(&screen, rectmake(0, 0, 10, 10));
    bdirty(&screen, rectmake(200, 150, 210, 160));
    // The first rectangle is given up just as if it had been sent, so dirtyr does not grow while
    // nobody receives it.
    EXPECT_EQ(str(screen.dirtyr), "[200 150] [210 160]");
    // In this mode a new change replaces the held one with no look at areas or overlap.
    dirtyimmediate = 1;
    bdirty(&screen, rectmake(1, 1, 3, 3));
    EXPECT_EQ(str(screen.dirtyr), "[1 1] [3 3]");
}

} // namespace
