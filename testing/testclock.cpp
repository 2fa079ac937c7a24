/*
 * Runs the clock inside the test process and checks its window pixel by pixel. A global
 * environment starts the clock once, with a fixed time and a pause that returns at once; the
 * fixture then brings the window size, the time and the drawing settings back to the same values
 * before each case. Time comes from the shared variable now, so the clock moves only when that is
 * changed. The comparing functions return an empty string for a match, else text about the first
 * difference.
 */
#include "testing/testclock.h"

#include "startup/startup.h"
#include "testing/pixmodel.h"
#include "win32/store.h"

#include <cstdlib>

namespace clocktest {

using libg::Bitmap;
using libg::Point;
using libg::Rect;
using libg::screen;

long now;

namespace {

Point firstsize; // of the window as the clock started in it

long fixedtime(long *tp) {
    if (tp != nullptr) *tp = now;
    return now;
}

void nopause(long) {}

std::string where(int x, int y, uint32_t got, uint32_t want) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%d,%d): 0x%06x, not 0x%06x", x, y, got, want);
    return buf;
}

class Started : public testing::Environment {
    void SetUp() override {
        setenv("vyr", VY_SHARE, 1);
        unsetenv("font");
        unsetenv("timezone");
        // Without "timezone" the clock shows the local zone: Greenwich, here.
        setenv("TZ", "GMT0", 1);
        argv0 = (char *)"purrdial";
        vyr::vy_argv0(argv0);
        usewide = checkplatform();
        // The time and pause functions are replaced before clockinit, so that whatever it reads of
        // the time is already the fixed one.
        purrdial::clocktime = fixedtime;
        purrdial::clocksleep = nopause;
        purrdial::clockinit();
        firstsize = libg::ptsub(screen.r.max, screen.r.min);
        ASSERT_NE(window(), nullptr);
    }
};

testing::Environment *const started = testing::AddGlobalTestEnvironment(new Started);

} // namespace

HWND window() {
    // The lock covers both the lookup and the read of hwnd; only the handle leaves it.
    vyr::qlock(&libg::winlock);
    libg::Win *w = libg::winbyid(libg::scrwin);
    HWND h = w != nullptr ? w->hwnd : nullptr;
    vyr::qunlock(&libg::winlock);
    return h;
}

Bitmap *likescreen() {
    return libg::balloc(screen.r, screen.ldepth);
}

std::string differs(const Bitmap *m, const Rect *area) {
    int w, h;
    std::vector<uint32_t> px = win32_readpixels(window(), &w, &h);
    // This check comes before any indexing: w is the row length used to find a pixel in px.
    if (w != screen.r.max.x - screen.r.min.x || h != screen.r.max.y - screen.r.min.y)
        return "the window is " + std::to_string(w) + " by " + std::to_string(h);
    Rect r = area != nullptr ? *area : screen.r;
    // An area wholly off the screen leaves nothing to compare and counts as a match.
    if (!libg::rectclip(&r, screen.r)) return "";
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            // Bitmaps use screen coordinates, px starts at 0,0: with screen.r.min at (4,4), point
            // (10,6) is window pixel (6,2).
            int cx = x - screen.r.min.x, cy = y - screen.r.min.y;
            uint32_t got = px[(size_t)cy * w + cx];
            uint32_t want = clockmodel::rgb(vytest::pixget(m, Point{x, y}));
            if (got != want) return "window " + where(cx, cy, got, want);
        }
    return "";
}

std::string differsfrom(const Bitmap *b, Point at, const Bitmap *p) {
    for (int y = p->r.min.y; y < p->r.max.y; y++)
        for (int x = p->r.min.x; x < p->r.max.x; x++) {
            Point q = libg::ptadd(at, Point{x, y});
            // Parts of p that land outside b are skipped, so a p wholly outside also matches.
            if (!libg::ptinside(q, b->r)) continue;
            int got = vytest::pixget(b, q), want = vytest::pixget(p, Point{x, y});
            if (got != want) return where(x, y, got, want);
        }
    return "";
}

void Clock::SetUp() {
    h = window();
    ASSERT_NE(h, nullptr);
    // Back to the first size, should an earlier case have changed it.
    Point size = libg::ptsub(screen.r.max, screen.r.min);
    if (!libg::pteq(size, firstsize)) {
        headless_resize(h, firstsize.x, firstsize.y);
        // The new size is seen only as the clock steps, so step it up to 5000 times, with a
        // millisecond's sleep after each.
        for (int i = 0; i < 5000 && !libg::pteq(libg::ptsub(screen.r.max, screen.r.min), firstsize);
             i++) {
            purrdial::clockstep();
            vyr::sleep(1);
        }
        ASSERT_TRUE(libg::pteq(libg::ptsub(screen.r.max, screen.r.min), firstsize));
    }
    now = clocktimeof(3, 0);
    purrdial::frameindex = 0;
    purrdial::framestep = 1;
    purrdial::redrawall = 1;
    purrdial::crosseyed = 0;
}

} // namespace clocktest

// The window calls need the start-up glue's usewide, which comes with its
// entry; a test has no program for it to start.
int appmain(int, char **) {
    return 0;
}
