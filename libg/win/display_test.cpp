// The window thread on a real display: an X server of the test's own, the
// display desktop, and X tools playing the user and the other programs.
#include "evrecord.h"
#include "libg/win/clip.h"
#include "testing/wait.h"
#include "testing/xvfb.h"
#include "win.h"
#include "win32/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <string>
#include <vector>

// SDL's input-method support talks to D-Bus, whose library keeps memory to
// the end; that is not ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace libg;

enum {
    WAITMS = 5000, // for the screen, or a record, to show what was done
};

vytest::Xvfb *server() {
    static vytest::Xvfb *x = [] {
        auto *s = new vytest::Xvfb(800, 600);
        if (s->ok()) {
            setenv("DISPLAY", s->display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        return s;
    }();
    return x;
}

struct Rec {
    char kind = 0;
    int32_t v[5] = {}; // id and the rest, or the key code in v[0]
};

int evfd() {
    static int fd = [] {
        int r;
        wininit(&r, nullptr, colortable);
        return r;
    }();
    return fd;
}

bool readfull(uint8_t *p, int n, int ms) {
    while (n > 0) {
        struct pollfd pf = {evfd(), POLLIN, 0};
        if (poll(&pf, 1, ms) != 1) return false;
        long k = vyr::read(evfd(), p, n);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

// The next record, or kind 0 when none comes in time.
Rec next(int ms = WAITMS) {
    Rec rec;
    uint8_t b[EVMAXLEN];
    if (!readfull(b, 1, ms) || evlen(b[0]) == 0 || !readfull(b + 1, evlen(b[0]) - 1, ms))
        return rec;
    rec.kind = b[0];
    if (rec.kind == EVKEYKIND)
        rec.v[0] = b[1] | b[2] << 8;
    else
        for (int i = 0; 1 + 4 * i < evlen(b[0]); i++) rec.v[i] = evget32(b + 1 + 4 * i);
    return rec;
}

// The first record that passes the test, skipping others (the desktop adds
// motion and refreshes of its own, and earlier windows may still speak).
template <class F> Rec first(F ok) {
    int secs = vytest::seconds(WAITMS / 1000);
    for (;;) {
        Rec r = next(secs * 1000);
        if (r.kind == 0) ADD_FAILURE() << "gave up after " << secs << " s waiting for a record";
        if (r.kind == 0 || ok(r)) return r;
    }
}

class Display : public testing::Test {
  protected:
    int id = -1;
    Rect r{};
    std::string title;

    void SetUp() override {
        if (!server()->ok()) GTEST_SKIP() << server()->why();
        evfd();
        title = testing::UnitTest::GetInstance()->current_test_info()->name();
        id = wincreate(&r, title.c_str());
        ASSERT_GE(id, 0);
        // Showing it makes one refresh of the whole window.
        ASSERT_EQ(nextof('r').kind, 'r');
        // Where the window now is, as the program would take it.
        ASSERT_EQ(winreshape(id, &r), 1);
    }

    Rec nextof(char kind) {
        return first([&](const Rec &x) { return x.kind == kind && (kind == 'k' || x.v[0] == id); });
    }

    std::string xid() {
        vytest::Result res = server()->run({"xdotool", "search", "--name", "^" + title + "$"});
        return res.out.substr(0, res.out.find('\n'));
    }

    // Waits until every pixel of the window shows want(x, y), x and y
    // relative to the window.
    template <class F> bool shows(F want, std::string *why) {
        for (int waited = 0; waited < WAITMS; waited += 100) {
            vytest::Shot s;
            if (!vytest::screenshot(*server(), &s, why)) return false;
            bool all = true;
            for (int y = r.min.y; all && y < r.max.y; y++)
                for (int x = r.min.x; all && x < r.max.x; x++)
                    if (s.at(x, y) != want(x - r.min.x, y - r.min.y)) {
                        *why = "pixel " + std::to_string(x) + "," + std::to_string(y);
                        all = false;
                    }
            if (all) return true;
            vyr::sleep(100);
        }
        return false;
    }
};

const uint32_t grey[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

TEST_F(Display, PixelsFromTheProgramsThreadReachTheScreen) {
    std::string why;
    ASSERT_TRUE(shows([](int, int) { return 0xFFFFFFu; }, &why)) << "white at first: " << why;
    // Bands of the four palette indices, drawn from this thread through the
    // device-independent-bitmap call.
    auto index = [](int x, int y) { return (x / 8 + y / 4) % 4; };
    int x0 = r.min.x & ~3, bpl = ((r.max.x - x0) + 3) & ~3, h = r.max.y - r.min.y;
    std::vector<uint8_t> data((size_t)bpl * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < bpl; x++) data[(size_t)y * bpl + x] = index(x0 + x - r.min.x, y);
    ASSERT_EQ(vy_winload(id, r, data.data(), ptmake(x0, r.min.y), bpl), 1);
    EXPECT_TRUE(shows([&](int x, int y) { return grey[index(x, y)]; }, &why)) << why;
}

TEST_F(Display, MovesAndResizesAreReshapes) {
    std::string w = xid();
    ASSERT_FALSE(w.empty());
    Point size = ptsub(r.max, r.min);
    ASSERT_EQ(server()->run({"xdotool", "windowmove", "--sync", w, "130", "70"}).code, 0);
    Rec t = nextof('t');
    EXPECT_EQ(t.kind, 't');
    EXPECT_EQ(t.v[0], id);
    Rect now;
    ASSERT_EQ(winreshape(id, &now), 1);
    EXPECT_TRUE(recteq(now, rectmake(130, 70, 130 + size.x, 70 + size.y)));
    ASSERT_EQ(server()->run({"xdotool", "windowsize", "--sync", w, "240", "160"}).code, 0);
    EXPECT_EQ(nextof('t').kind, 't');
    ASSERT_EQ(winreshape(id, &now), 1);
    EXPECT_TRUE(recteq(now, rectmake(130, 70, 370, 230)));
    // The new window's pixels are there for the program to fill.
    r = now;
    std::string why;
    EXPECT_TRUE(shows([](int, int) { return 0xFFFFFFu; }, &why)) << why;
}

TEST_F(Display, MouseAndKeysBecomeRecords) {
    int x = r.min.x + 10, y = r.min.y + 20;
    ASSERT_EQ(server()
                  ->run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)})
                  .code,
              0);
    // Screen coordinates of the pointer.
    Rec m = first([&](const Rec &k) { return k.kind == 'm' && k.v[1] == x && k.v[2] == y; });
    EXPECT_EQ(m.v[0], id);
    EXPECT_EQ(m.v[3], 0);
    ASSERT_EQ(server()->run({"xdotool", "click", "3"}).code, 0);
    Rec down = nextof('m');
    EXPECT_EQ(down.v[3], 4) << "the right button";
    EXPECT_EQ(down.v[1], x);
    Rec up = nextof('m');
    EXPECT_EQ(up.v[3], 0);
    ASSERT_EQ(server()->run({"xdotool", "keydown", "shift", "click", "3", "keyup", "shift"}).code,
              0);
    EXPECT_EQ(nextof('m').v[3], 2) << "shift and the right button";
    EXPECT_EQ(nextof('m').v[3], 0);

    struct {
        const char *key;
        int code;
    } keys[] = {{"Return", 10}, {"Down", 128}, {"Delete", 127}, {"a", 'a'}, {"ctrl+Return", 13}};
    for (auto &k : keys) {
        ASSERT_EQ(server()->run({"xdotool", "key", k.key}).code, 0);
        Rec rec = nextof('k');
        EXPECT_EQ(rec.v[0], k.code) << k.key;
    }
}

TEST_F(Display, TheClipboardIsTheDesktops) {
    const char text[] = "grüße ☺";
    ASSERT_EQ(clipwrite(text, sizeof text - 1), (int)sizeof text - 1);
    vytest::Result out = server()->run({"xclip", "-o", "-selection", "clipboard"});
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(out.out, text);
    // Another program's text; xclip stays behind to serve it, away from our pipes.
    ASSERT_EQ(server()
                  ->run({"sh", "-c",
                         "printf %s 'from xclip ☺' | xclip -i -selection clipboard "
                         ">/dev/null 2>&1"})
                  .code,
              0);
    char buf[64];
    int n = -1;
    for (int waited = 0; waited < WAITMS; waited += 100) {
        n = clipread(buf, sizeof buf);
        if (n > 0 && std::string(buf, n) == "from xclip ☺") break;
        vyr::sleep(100);
    }
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "from xclip ☺");
}

TEST(DisplayDeathTest, ClosingTheWindowEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!server()->ok()) vyr::exits("no server");
            vytest::Deadline d("the window to be closed and the program to end of it");
            evfd();
            Rect r;
            wincreate(&r, "to be closed");
            while (!vytest::closewindow(*server(), "to be closed")) vyr::sleep(50);
            for (;;) vyr::sleep(1000);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DisplayDeathTest, NoDisplayMeansNoWindowThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            int fd;
            wininit(&fd, nullptr, colortable);
        },
        testing::ExitedWithCode(2), "wininit: No display is available for windows.");
}

} // namespace

// The start-up glue expects a program; the tests have none.
int appmain(int, char **) {
    return 0;
}
