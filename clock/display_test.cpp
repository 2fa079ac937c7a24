// purrdial on a real display: the built program on an X server of the
// test's own, watched through screenshots and resized with xdotool, as a
// user and a window manager would. With PURRDIAL_SCREENSHOT naming a file,
// the first case also writes the running clock there as a PNG.
#include "model.h"

#include "testing/pixmodel.h"
#include "testing/run.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using namespace libg;

const char TITLE[] = "purr dial";

enum {
    WAITMS = 10000, // for the clock to show what it should
    APARTMS = 200,  // between the two screenshots of the animation
};

vytest::Xvfb *server() {
    static vytest::Xvfb *x = new vytest::Xvfb(800, 600);
    return x;
}

struct Now {
    int hour, min; // as the hands show them, GMT
};

Now now() {
    long t = vyr::time(nullptr) % 86400;
    return Now{(int)(t / 3600 % 12), (int)(t / 60 % 60)};
}

bool same(Now a, Now b) {
    return a.hour == b.hour && a.min == b.min;
}

// The shot's pixels of r against the model's; "" when they agree.
std::string compare(const vytest::Shot &s, const Bitmap *m, Rect r) {
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            uint32_t want = clockmodel::rgb(vytest::pixget(m, Point{x, y}));
            if (s.at(x, y) != want) {
                std::ostringstream o;
                o << "(" << x << "," << y << ") shows 0x" << std::hex << s.at(x, y) << ", not 0x"
                  << want;
                return o.str();
            }
        }
    return "";
}

class Running : public testing::Test {
  protected:
    std::thread program;
    vytest::Result result;
    Rect client{}; // on the root window

    void SetUp() override {
        if (!server()->ok()) GTEST_SKIP() << server()->why();
        program = std::thread([this] {
            vytest::Run r;
            r.argv = {vytest::bin("purrdial")};
            r.env = {"DISPLAY=" + server()->display(), std::string("vyr=") + VY_SHARE};
            r.unset = {"WAYLAND_DISPLAY", "timezone", "font"};
            r.timeout = 60;
            result = vytest::run(r);
        });
        for (int waited = 0; client.max.x == 0 && waited < WAITMS; waited += 100)
            if (!placed(&client)) vyr::sleep(100);
        ASSERT_NE(client.max.x, 0) << "no window called \"" << TITLE << "\"";
    }

    void TearDown() override {
        if (!program.joinable()) return;
        EXPECT_TRUE(vytest::closewindow(*server(), TITLE));
        program.join();
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }

    // The window's client area on the root window (no window manager: the
    // window is its client area).
    bool placed(Rect *r) {
        vytest::Result res =
            server()->run({"xdotool", "search", "--name", std::string("^") + TITLE + "$",
                           "getwindowgeometry", "--shell"});
        if (res.code != 0) return false;
        std::istringstream in(res.out);
        std::string line;
        int x = 0, y = 0, w = 0, h = 0;
        while (std::getline(in, line)) {
            sscanf(line.c_str(), "X=%d", &x);
            sscanf(line.c_str(), "Y=%d", &y);
            sscanf(line.c_str(), "WIDTH=%d", &w);
            sscanf(line.c_str(), "HEIGHT=%d", &h);
        }
        if (w == 0 || h == 0) return false;
        *r = rectmake(x, y, x + w, y + h);
        return true;
    }

    Point catorigin() const {
        return Point{(client.min.x + client.max.x - clockmodel::CATW) / 2,
                     (client.min.y + client.max.y - clockmodel::CATH) / 2};
    }

    // Whether the shot shows the clock at the time t, in any pose, tail and
    // eyes each; *why says where not.
    bool showsclock(const vytest::Shot &s, Now t, std::string *why) {
        Point o = catorigin();
        Bitmap *m = balloc(client, 1);
        clockmodel::drawclock(m, o, t.hour, t.min, 0, false);
        Rect tail = clockmodel::tailarea(o), eyes = clockmodel::eyearea(o);
        *why = "";
        // All of it but the animated areas, row by row around them.
        for (int y = client.min.y; y < client.max.y && why->empty(); y++) {
            Rect row = rectmake(client.min.x, y, client.max.x, y + 1);
            std::vector<Rect> parts = {row};
            for (Rect a : {tail, eyes}) {
                std::vector<Rect> next;
                for (Rect p : parts) {
                    if (!rectoverlap(p, a)) {
                        next.push_back(p);
                        continue;
                    }
                    if (p.min.x < a.min.x) next.push_back(rectmake(p.min.x, y, a.min.x, y + 1));
                    if (a.max.x < p.max.x) next.push_back(rectmake(a.max.x, y, p.max.x, y + 1));
                }
                parts = next;
            }
            for (Rect p : parts)
                if (why->empty()) *why = compare(s, m, p);
        }
        for (auto [area, name] : {std::pair{tail, "tail"}, std::pair{eyes, "eyes"}}) {
            bool some = false;
            for (int pose = 0; pose < 17 && !some && why->empty(); pose++) {
                if (name[0] == 't')
                    clockmodel::drawtail(m, area.min, pose);
                else
                    clockmodel::draweyes(m, area.min, pose, false);
                some = compare(s, m, area).empty();
            }
            if (!some && why->empty()) *why = std::string("the ") + name + " is in no pose";
        }
        bfree(m);
        return why->empty();
    }

    // Waits until the screen shows the clock for the current time.
    bool shows(vytest::Shot *s, std::string *why) {
        for (int waited = 0; waited < WAITMS; waited += 100) {
            Now before = now();
            if (!vytest::screenshot(*server(), s, why)) return false;
            if (same(before, now()) && showsclock(*s, before, why)) return true;
            vyr::sleep(100);
        }
        return false;
    }

    // The client area of the shot as a PNG.
    void writepng(const vytest::Shot &s, const std::string &path) {
        int w = client.max.x - client.min.x, h = client.max.y - client.min.y;
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = client.min.y; y < client.max.y; y++)
            for (int x = client.min.x; x < client.max.x; x++) {
                uint32_t p = s.at(x, y);
                ppm += (char)(p >> 16);
                ppm += (char)(p >> 8);
                ppm += (char)p;
            }
        vytest::Scratch dir;
        std::string in = dir.file("shot.ppm", ppm);
        vytest::Result r = vytest::run({vytest::which("convert"), in, "png:" + path});
        EXPECT_EQ(r.code, 0) << r.err;
    }
};

TEST_F(Running, ShowsFrameCatAndHandsForNow) {
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why)) << why;
    // The frame, black in the window's own white.
    EXPECT_EQ(s.at(client.min.x, client.min.y), 0u);
    EXPECT_EQ(s.at(client.max.x - 4, client.max.y - 4), 0u);
    EXPECT_EQ(s.at(client.min.x + 4, client.min.y + 4), 0xFFFFFFu);
    if (const char *path = getenv("PURRDIAL_SCREENSHOT")) writepng(s, path);
}

TEST_F(Running, OnlyTailAndEyesMove) {
    vytest::Shot a, b;
    std::string why;
    ASSERT_TRUE(shows(&a, &why)) << why;
    Point o = catorigin();
    Rect tail = clockmodel::tailarea(o), eyes = clockmodel::eyearea(o);
    bool moved = false;
    for (int tries = 0; tries < 10 && !moved; tries++) {
        Now before = now();
        ASSERT_TRUE(vytest::screenshot(*server(), &a, &why)) << why;
        vyr::sleep(APARTMS);
        ASSERT_TRUE(vytest::screenshot(*server(), &b, &why)) << why;
        // Both at one time of the hands: a new minute moves them as well.
        if (!same(before, now()) || !showsclock(a, before, &why)) continue;
        for (int y = client.min.y; y < client.max.y; y++)
            for (int x = client.min.x; x < client.max.x; x++) {
                if (a.at(x, y) == b.at(x, y)) continue;
                Point p{x, y};
                ASSERT_TRUE(ptinside(p, tail) || ptinside(p, eyes))
                    << "(" << x << "," << y << ") changed";
                moved = true;
            }
    }
    EXPECT_TRUE(moved) << "the tail and eyes stand still";
}

TEST_F(Running, ResizeRecentresTheCat) {
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why)) << why;
    vytest::Result res =
        server()->run({"xdotool", "search", "--name", std::string("^") + TITLE + "$", "windowsize",
                       "--sync", "%1", "360", "420"});
    ASSERT_EQ(res.code, 0) << res.err;
    Rect before = client;
    ASSERT_TRUE(placed(&client));
    ASSERT_EQ(client.max.x - client.min.x, 360);
    ASSERT_EQ(client.max.y - client.min.y, 420);
    EXPECT_TRUE(pteq(client.min, before.min));
    EXPECT_TRUE(shows(&s, &why)) << why;
    EXPECT_TRUE(pteq(catorigin(), ptadd(client.min, Point{105, 60})));
}

} // namespace

// libg's window part wants the start-up glue's entry, which a test has not.
int appmain(int, char **) {
    return 0;
}
