// Graphics start-up and reshape on the headless desktop. binit runs once per
// process: the cases that start it in the test's own process need a process
// each (as ctest runs them); the others start it in a forked child and read
// what the child reports on standard error.
#include "evqueue.h"
#include "evrecord.h"
#include "libg/draw/blit.h"
#include "libg/draw/screen.h"
#include "libg/win/font.h"
#include "libg/win/start.h"
#include "win.h"
#include "startup/startup.h"
#include "testing/run.h"
#include "testing/wait.h"
#include "win32/headless.h"
#include "win32/store.h"

#include <cstdlib>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace libg;

std::vector<std::string> errors; // what the error callback was given
std::vector<Rect> reshaped;      // what onreshape was called with
void (*onreshapedraw)();         // what onreshape draws, if anything

void collect(const char *msg) {
    errors.push_back(msg);
}

std::string str(Rect r) {
    char buf[64];
    vyr::snprint(buf, sizeof buf, "%R", r);
    return buf;
}

HWND mainwindow() {
    vyr::qlock(&winlock);
    Win *w = winbyid(scrwin);
    HWND h = w != nullptr ? w->hwnd : nullptr;
    vyr::qunlock(&winlock);
    return h;
}

// Every pixel of the window's client area, as the desktop shows it.
std::vector<uint32_t> pixels(HWND h, int *w, int *ht) {
    return win32_readpixels(h, w, ht);
}

bool allof(HWND h, uint32_t colour) {
    int w, ht;
    std::vector<uint32_t> px = pixels(h, &w, &ht);
    if (w * ht == 0) return false;
    for (uint32_t p : px)
        if (p != colour) return false;
    return true;
}

// Screen pixels of r set to black (value 3), as a drawing operation would.
void blacken(Rect r) {
    bdirty(&screen, r);
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            uint8_t *p = (uint8_t *)screen.base +
                         4 * ((int64_t)screen.zero + (int64_t)y * screen.rowwords) + (x >> 2);
            *p |= 3 << (6 - 2 * (x & 3));
        }
}

std::string quote(const std::string &s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

// What a started child reports: the font it loaded and what the callback got.
void report() {
    vyr::fprint(2, "font %s\n", mainfont != nullptr ? mainfont->name : "none");
    for (const std::string &e : errors) vyr::fprint(2, "error %s\n", e.c_str());
}

class Binit : public testing::Test {
  protected:
    vytest::Scratch dir;
    std::string font; // a loadable font description

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast"); // nothing runs beside the test before binit
        usewide = checkplatform();
        mkdir(dir.at("font").c_str(), 0755);
        font = dir.file("font/tarn.8.font", "13 10\n0 0x7F basic.8\n");
        unsetenv("font");
        unsetenv("vyr");
        datadir = "/nonexistent/share/vyr"; // so that the machine's own never counts
    }

    // binit in a child: its report must be exactly want.
    void started(const char *arg, const std::string &want) {
        EXPECT_EXIT(
            {
                vytest::Deadline d("binit to start and report");
                binit(collect, arg, nullptr);
                report();
                vyr::exits(nullptr);
            },
            testing::ExitedWithCode(0), "^" + quote(want) + "$")
            << (arg != nullptr ? arg : "(no argument)");
    }
};

TEST_F(Binit, FontPathPrecedence) {
    std::string other = dir.file("other.font", "8 6 0 0xFFFF other.8\n");
    std::string slashed = dir.path() + "/font/tarn.8.font";
    std::string backslashed = dir.path();
    for (char &c : backslashed)
        if (c == '/') c = '\\';

    setenv("vyr", dir.path().c_str(), 1);
    started(nullptr, "font " + slashed + "\n");
    started(other.c_str(), "font " + other + "\n");
    setenv("font", other.c_str(), 1);
    started(nullptr, "font " + other + "\n");
    started(font.c_str(), "font " + font + "\n");

    // Backslashes become slashes, in the root and in every other path.
    unsetenv("font");
    setenv("vyr", backslashed.c_str(), 1);
    started(nullptr, "font " + slashed + "\n");
    setenv("font", (backslashed + "\\other.font").c_str(), 1);
    started(nullptr, "font " + other + "\n");
    started((backslashed + "\\font\\tarn.8.font").c_str(), "font " + slashed + "\n");

    // Without $vyr the installed data is the root; $vyr wins over it.
    unsetenv("font");
    unsetenv("vyr");
    datadir = dir.path().c_str();
    started(nullptr, "font " + slashed + "\n");
    setenv("vyr", dir.at("elsewhere").c_str(), 1);
    started(nullptr, "font none\nerror binit font load: font=" + dir.at("elsewhere") +
                         "/font/tarn.8.font\n");
}

TEST_F(Binit, FailuresReportedToTheCallback) {
    // A callback that returns: nothing is printed and the start-up goes on.
    started(nullptr, "font none\nerror binit: $vyr not set, looked in /nonexistent/share/vyr: "
                     "font/tarn.8.font\n");
    std::string missing = dir.at("missing.font");
    started(missing.c_str(), "font none\nerror binit font load: font=" + missing + "\n");
    std::string bad = dir.file("bad.font", "0 10 0 1 f\n");
    started(bad.c_str(), "font none\nerror binit font load: font=" + bad + "\n");

    // Paths too long for the 200-byte buffer are reported, never cut unseen.
    std::string deep = dir.path() + "/" + std::string(200, 'd');
    setenv("vyr", deep.c_str(), 1);
    started(nullptr, "font none\nerror binit: $vyr too long\n");
    unsetenv("vyr");
    datadir = deep.c_str();
    started(nullptr, "font none\nerror binit: data directory too long\n");
    std::string text = "binit font load: font=" + deep;
    started(deep.c_str(), "font none\nerror " + text.substr(0, 196) + "...\n");
}

TEST_F(Binit, FailuresWithoutCallbackEndTheProgram) {
    const int status = 2; // the message is the exit status: a failure
    // Without $vyr: where the font was looked for, and why it is not there.
    datadir = dir.path().c_str();
    ASSERT_EQ(remove(font.c_str()), 0);
    EXPECT_EXIT(binit(nullptr, nullptr, nullptr), testing::ExitedWithCode(status),
                "^libg: binit: \\$vyr not set, looked in " + quote(dir.path()) +
                    ": font/tarn.8.font: No such file or directory\n$");
    EXPECT_EXIT(
        {
            vyr::werrstr("the last error");
            libgerror("some step failed");
        },
        testing::ExitedWithCode(status), "^libg: some step failed: the last error\n$");
    std::string missing = dir.at("missing.font");
    EXPECT_EXIT(binit(nullptr, missing.c_str(), nullptr), testing::ExitedWithCode(status),
                "^libg: binit font load: font=" + quote(missing) + ": [^\n]*\n$");
    // A FIFO is refused at once rather than waited on.
    std::string fifo = dir.at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(binit(nullptr, fifo.c_str(), nullptr), testing::ExitedWithCode(status),
                "^libg: binit font load: font=" + quote(fifo) + ": not a regular file\n$");
}

TEST_F(Binit, ExitFlush) {
    // The exit functions run newest first: this one, registered before
    // binit, looks at the window after the exit flush has run.
    static HWND h;
    auto check = [] { vyr::fprint(2, "%s\n", win32_getpixel(h, 1, 1) == 0 ? "black" : "white"); };
    EXPECT_EXIT(
        {
            vyr::atexit(check);
            vytest::Deadline d("binit and the exit flush");
            binit(collect, font.c_str(), nullptr);
            h = mainwindow();
            blacken(rectaddpt(rectmake(0, 0, 4, 4), screen.r.min));
            vyr::exits(nullptr);
        },
        testing::ExitedWithCode(0), "^black\n$");
    EXPECT_EXIT(
        {
            vyr::atexit(check);
            vytest::Deadline d("binit and the exit without a flush");
            binit(collect, font.c_str(), nullptr);
            h = mainwindow();
            blacken(rectaddpt(rectmake(0, 0, 4, 4), screen.r.min));
            scrnoexitflush();
            vyr::exits(nullptr);
        },
        testing::ExitedWithCode(0), "^white\n$");
}

// Another thread ends the program while the program's thread draws, flushes,
// re-allocates screen and allocates bitmaps without a pause: the exit flush
// waits for the operation in hand, and the window then shows screen as the
// program left it.
TEST_F(Binit, ExitFlushWhileTheProgramDraws) {
    static HWND h;
    auto check = [] {
        int w, ht;
        std::vector<uint32_t> px = pixels(h, &w, &ht);
        for (int y = 0; y < ht; y++)
            for (int x = 0; x < w; x++) {
                Point p = ptadd(screen.r.min, Point{x, y});
                uint8_t *b = (uint8_t *)screen.base +
                             4 * ((int64_t)screen.zero + (int64_t)p.y * screen.rowwords) +
                             (p.x >> 2);
                bool black = (*b >> (6 - 2 * (p.x & 3)) & 3) == 3;
                if (px[(size_t)y * w + x] != (black ? 0u : 0xFFFFFFu)) {
                    vyr::fprint(2, "differs at %d %d\n", x, y);
                    return;
                }
            }
        vyr::fprint(2, "same\n");
    };
    EXPECT_EXIT(
        {
            vyr::atexit(check);
            vytest::Deadline d("another thread's exit while the program draws");
            binit(collect, font.c_str(), nullptr);
            h = mainwindow();
            std::thread([] {
                vyr::sleep(100);
                vyr::exits(nullptr);
            }).detach();
            for (int i = 0;; i++) {
                Rect r =
                    rectaddpt(rectmake(i % 50, i % 40, i % 50 + 30, i % 40 + 20), screen.r.min);
                bblit(&screen, r.min, &screen, r, i % 3 == 0 ? OPCLR : OPSET);
                if (i % 2 == 0) scrflush();
                if (i % 7 == 0) scrreshape();
                if (i % 5 == 0) bfree(balloc(rectmake(0, 0, 200, 200), 1)); // compacts
            }
        },
        testing::ExitedWithCode(0), "^same\n$");
}

// The cases below start the library in the test's own process.
const int SENTINEL = 0xFFFF;

class Started : public testing::Test {
  protected:
    vytest::Scratch dir;
    HWND h = nullptr;

    void SetUp() override {
        static bool used;
        if (used) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
        used = true;
        std::string font = dir.file("f.font", "13 10 0 0x7F basic.8\n");
        vyr::vy_argv0("bintest");
        usewide = checkplatform();
        onreshape = [](Rect r) {
            reshaped.push_back(r);
            if (onreshapedraw != nullptr) onreshapedraw();
        };
        vytest::Deadline d("binit to start");
        binit(collect, font.c_str(), nullptr);
        h = mainwindow();
        ASSERT_NE(h, nullptr);
    }

    // Starts the events and lets everything the window has sent so far (the
    // paint that showing it asked for) be converted and handled, so a case
    // starts from a window that wants nothing.
    void start() {
        vytest::Deadline d("econv to pass on a key sent behind the first paint");
        eventinit(EVMOUSE | EVKEY);
        headless_idle(h);
        uint8_t rec[EVMAXLEN];
        int n = evkey(rec, SENTINEL);
        ASSERT_EQ(vyr::write(evwfd, rec, n), n);
        while (!keyready()) vyr::ewait(&evwake);
        ASSERT_EQ(eventkey(), SENTINEL);
        ASSERT_EQ(refreshpending, 0);
    }

    // Until econv has seen the window's reshape record.
    void awaitreshape() {
        vytest::Deadline d("econv to see the window's reshape");
        headless_idle(h);
        while (!reshapepending) vyr::ewait(&evwake);
    }
};

TEST_F(Started, WindowIsWhiteAndScreenFlushedWhole) {
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(screen.ldepth, 1);
    Rect r;
    EXPECT_EQ(str(scrrect(&r)), str(screen.r));
    EXPECT_EQ(str(r), str(screen.r));
    EXPECT_EQ(str(scrrect(nullptr)), str(screen.r));

    // screen lies where the client area lies on the desktop, and the whole
    // of it (its first dirtyr) has been copied: nothing is left to flush.
    POINT o{0, 0};
    ClientToScreen(h, &o);
    RECT c;
    GetClientRect(h, &c);
    EXPECT_EQ(str(screen.r), str(rectmake(o.x, o.y, o.x + c.right, o.y + c.bottom)));
    EXPECT_EQ(str(screen.dirtyr), str(Rect{}));
    EXPECT_EQ(screen.dirtywaste, 0);
    EXPECT_TRUE(allof(h, 0xFFFFFF));

    // Without a label the title is the program's name.
    WCHAR title[32] = {};
    ASSERT_EQ(GetWindowTextW(h, title, 32), 7);
    EXPECT_EQ(std::u16string(title), u"bintest");
}

TEST_F(Started, MoveReallocatesScreen) {
    start();
    Rect before = screen.r;
    blacken(rectaddpt(rectmake(0, 0, 8, 8), before.min));
    scrflush();
    ASSERT_FALSE(allof(h, 0xFFFFFF));

    Rect after = rectaddpt(before, ptmake(40, 30));
    onreshapedraw = [] { blacken(rectaddpt(rectmake(8, 0, 16, 4), screen.r.min)); };
    headless_move(h, after.min.x, after.min.y);
    awaitreshape();
    // Until the next poll screen keeps its old place.
    EXPECT_EQ(str(screen.r), str(before));
    EXPECT_EQ(mouseready(), 0);
    EXPECT_EQ(str(screen.r), str(after));
    ASSERT_EQ(reshaped.size(), 1u);
    EXPECT_EQ(str(reshaped[0]), str(after));
    // The new screen is white but for what onreshape drew, and all of it
    // reached the window.
    int w, ht;
    std::vector<uint32_t> px = pixels(h, &w, &ht);
    ASSERT_EQ(w, after.max.x - after.min.x);
    ASSERT_EQ(ht, after.max.y - after.min.y);
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < w; x++)
            ASSERT_EQ(px[y * w + x], x >= 8 && x < 16 && y < 4 ? 0u : 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(str(screen.dirtyr), str(Rect{}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Started, ResizeReallocatesScreen) {
    start();
    Rect before = screen.r;
    headless_resize(h, 120, 90);
    awaitreshape();
    EXPECT_EQ(mouseready(), 0);
    EXPECT_EQ(str(screen.r),
              str(rectmake(before.min.x, before.min.y, before.min.x + 120, before.min.y + 90)));
    ASSERT_EQ(reshaped.size(), 1u);
    EXPECT_TRUE(allof(h, 0xFFFFFF));
}

// A program that registers no onreshape still gets the new screen, white
// and copied whole.
TEST_F(Started, ReshapeWithoutAHook) {
    start();
    onreshape = nullptr;
    Rect before = screen.r;
    blacken(rectaddpt(rectmake(0, 0, 8, 8), before.min));
    scrflush();
    headless_resize(h, 100, 70);
    awaitreshape();
    EXPECT_EQ(mouseready(), 0);
    EXPECT_EQ(str(screen.r),
              str(rectmake(before.min.x, before.min.y, before.min.x + 100, before.min.y + 70)));
    EXPECT_TRUE(reshaped.empty());
    EXPECT_TRUE(allof(h, 0xFFFFFF));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Started, ReshapeDiscardsPendingRefresh) {
    start();
    Rect before = screen.r;
    RECT part{10, 10, 30, 20};
    headless_expose(h, &part);
    headless_idle(h);
    headless_move(h, before.min.x + 5, before.min.y);
    awaitreshape();
    EXPECT_EQ(refreshpending, 0);

    // What reaches the window at the poll: the new screen, whole, in bands
    // from the top, and nothing of the refresh.
    static std::vector<RECT> copies;
    h->changed = [](HWND, const RECT *r) { copies.push_back(*r); };
    EXPECT_EQ(mouseready(), 0);
    h->changed = nullptr;
    RECT c;
    GetClientRect(h, &c);
    ASSERT_FALSE(copies.empty());
    LONG y = 0;
    for (RECT r : copies) {
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.top, y);
        y = r.bottom;
    }
    EXPECT_EQ(y, c.bottom);
}

TEST_F(Started, ExposeIsRefreshedFromScreen) {
    start();
    blacken(screen.r);
    scrflush();
    // screen white again behind the window's back (nothing marked changed):
    // only what the window asks for again is copied.
    memset(screen.base, 0, (size_t)screen.rowwords * 4 * (screen.r.max.y - screen.r.min.y));
    RECT part{10, 10, 30, 20};
    vytest::Deadline d("econv to see the exposed part's refresh");
    headless_expose(h, &part);
    headless_idle(h);
    while (!refreshpending) vyr::ewait(&evwake);
    EXPECT_EQ(mouseready(), 0);
    int w, ht;
    std::vector<uint32_t> px = pixels(h, &w, &ht);
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < w; x++) {
            bool exposed = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
            ASSERT_EQ(px[y * w + x], exposed ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(Started, UnknownWindowAtReshape) {
    Rect before = screen.r;
    int32_t id = scrwin;
    scrwin = id + 7;
    scrreshape();
    scrwin = id;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "_reshape failed");
    EXPECT_EQ(str(screen.r), str(before));
}

} // namespace

// The window calls need the start-up glue's usewide, which comes with its
// entry; a test has no program for it to start.
int appmain(int, char **) {
    return 0;
}
