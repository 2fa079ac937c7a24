// purrdial on a real display: the built program on an X server of the
// test's own, started as a user would (also through a shell, with the zone
// set as the manual pages say), watched through screenshots, resized and
// closed with xdotool, as a user and a window manager would. With
// PURRDIAL_SCREENSHOT naming a file, the first case also writes the running
// clock there as a PNG.
#include "testing/clockmodel.h"

#include "testing/image.h"
#include "testing/pixmodel.h"
#include "testing/run.h"
#include "testing/wait.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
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
    int hour, min; // as the hands show them
};

// The time the hands show in a zone that many seconds east of Greenwich.
Now now(long zoneoff) {
    long t = (vyr::time(nullptr) + zoneoff) % 86400;
    return Now{(int)(t / 3600 % 12), (int)(t / 60 % 60)};
}

// The offset the C library gives a zone now, as date(1) tells it.
long zoneoffset(const std::string &tz) {
    vytest::Run r;
    r.argv = {vytest::which("date"), "+%z"};
    r.env = {"TZ=" + tz};
    vytest::Result res = vytest::run(r);
    int v = 0;
    if (res.code != 0 || sscanf(res.out.c_str() + 1, "%d", &v) != 1) {
        ADD_FAILURE() << "date +%z: " << res.err;
        return 0;
    }
    long off = (v / 100) * 3600L + (v % 100) * 60L;
    return res.out[0] == '-' ? -off : off;
}

bool haszone(const std::string &name) {
    struct stat st;
    return stat(("/usr/share/zoneinfo/" + name).c_str(), &st) == 0;
}

// Tokyo, from the zone data when it is installed, else from a rule.
std::string tokyo() {
    return haszone("Asia/Tokyo") ? "Asia/Tokyo" : "JST-9";
}

const long TOKYO = 9 * 3600;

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
    Rect client{};    // on the root window
    long zoneoff = 0; // of the time the hands should show
    std::string said; // what the clock should say on standard error

    void SetUp() override {
        if (!server()->ok()) GTEST_SKIP() << server()->why();
    }

    // Starts the clock with these variables (TZ is Greenwich unless they
    // say otherwise, "timezone" unset), or, when shell is given, that command
    // line through sh with the built programs first on PATH; returns when its
    // window is there.
    void start(std::vector<std::string> env = {}, const std::string &shell = "") {
        client = Rect{};
        std::string bindir = vytest::bin("purrdial");
        bindir.erase(bindir.rfind('/'));
        program = std::thread([this, env, shell, bindir] {
            vytest::Run r;
            r.argv = {vytest::bin("purrdial")};
            if (!shell.empty()) r.argv = {"/bin/sh", "-c", shell};
            r.env = {"DISPLAY=" + server()->display(), std::string("vyr=") + VY_SHARE,
                     "PATH=" + bindir + ":/usr/bin:/bin"};
            r.env.insert(r.env.end(), env.begin(), env.end());
            bool tz = false;
            for (auto &e : env) tz |= e.rfind("TZ=", 0) == 0;
            if (!tz) r.env.push_back("TZ=GMT0");
            r.unset = {"WAYLAND_DISPLAY", "timezone", "font"};
            result = vytest::run(r);
        });
        for (int waited = 0; client.max.x == 0 && waited < WAITMS; waited += 100)
            if (!placed(&client)) vyr::sleep(100);
        ASSERT_NE(client.max.x, 0) << "no window called \"" << TITLE << "\"";
    }

    // Closes the window, as its close button does, unless closed says that
    // has been done; the clock must then end well.
    void stop(bool closed = false) {
        if (!program.joinable()) return;
        if (!closed) {
            EXPECT_TRUE(vytest::closewindow(*server(), TITLE));
        }
        program.join();
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, said);
    }

    void TearDown() override { stop(); }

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
            Now before = now(zoneoff);
            if (!vytest::screenshot(*server(), s, why)) return false;
            if (same(before, now(zoneoff)) && showsclock(*s, before, why)) return true;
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
    start();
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
    start();
    vytest::Shot a, b;
    std::string why;
    ASSERT_TRUE(shows(&a, &why)) << why;
    Point o = catorigin();
    Rect tail = clockmodel::tailarea(o), eyes = clockmodel::eyearea(o);
    bool moved = false;
    for (int tries = 0; tries < 10 && !moved; tries++) {
        Now before = now(zoneoff);
        ASSERT_TRUE(vytest::screenshot(*server(), &a, &why)) << why;
        vyr::sleep(APARTMS);
        ASSERT_TRUE(vytest::screenshot(*server(), &b, &why)) << why;
        // Both at one time of the hands: a new minute moves them as well.
        if (!same(before, now(zoneoff)) || !showsclock(a, before, &why)) continue;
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
    start();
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

// Local time with nothing set but TZ, as on any desktop.
TEST_F(Running, LocalTimeFromTZ) {
    zoneoff = TOKYO;
    start({"TZ=" + tokyo()});
    vytest::Shot s;
    std::string why;
    EXPECT_TRUE(shows(&s, &why)) << why;
}

// The command lines the manual pages give, through a shell: $(...) takes
// zonedesc's last newline, and the description is read all the same. A
// "timezone" that is set wins over TZ.
TEST_F(Running, TimezoneFromZonedescThroughTheShell) {
    struct {
        const char *line;
        const char *zone; // the zone the hands must show
    } lines[] = {
        {"timezone=\"$(zonedesc)\" exec purrdial", nullptr},
        {"timezone=\"$(zonedesc Europe/Berlin)\" exec purrdial", "Europe/Berlin"},
    };
    for (auto &l : lines) {
        if (l.zone != nullptr && !haszone(l.zone)) continue;
        zoneoff = l.zone != nullptr ? zoneoffset(l.zone) : TOKYO;
        start({"TZ=" + tokyo()}, l.line);
        if (HasFatalFailure()) return;
        vytest::Shot s;
        std::string why;
        EXPECT_TRUE(shows(&s, &why)) << l.line << ": " << why;
        stop();
    }
}

// A description that cannot be read is said so, and the clock goes on with
// Greenwich time, TZ or not.
TEST_F(Running, RefusedTimezoneIsReported) {
    said = "purrdial: timezone: not a zone description, showing GMT\n";
    start({"TZ=" + tokyo(), "timezone=JST 32400"});
    vytest::Shot s;
    std::string why;
    EXPECT_TRUE(shows(&s, &why)) << why;
}

// Another program destroys the window (not asking it to close, as a close
// button does): the clock ends all the same, with success and nothing said.
TEST_F(Running, WindowDestroyedByAnotherProgram) {
    start();
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why)) << why;
    vytest::Result res = server()->run(
        {"xdotool", "search", "--name", std::string("^") + TITLE + "$", "windowclose"});
    ASSERT_EQ(res.code, 0) << res.err;
    stop(true);
}

// The window carries the icon of the desktop's menu, as the window manager
// reads it, pixel for pixel the one installed at its size.
TEST_F(Running, WindowShowsTheMenusIcon) {
    start();
    vytest::Result id =
        server()->run({"xdotool", "search", "--name", std::string("^") + TITLE + "$"});
    ASSERT_EQ(id.code, 0) << id.err;
    vytest::Result prop =
        server()->run({"xprop", "-id", id.out.substr(0, id.out.find('\n')), "-notype", "-f",
                       "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON"});
    ASSERT_EQ(prop.code, 0) << prop.err;
    // _NET_WM_ICON=w, h, w * h pixels (0xAARRGGBB)
    std::vector<uint32_t> words;
    for (const char *p = strchr(prop.out.c_str(), '='); p != nullptr && *p != 0;) {
        char *end;
        words.push_back((uint32_t)strtoul(p + 1, &end, 10));
        p = *end == ',' ? end : nullptr;
    }
    ASSERT_GE(words.size(), 2u) << prop.out;
    vytest::Picture want;
    std::string why;
    ASSERT_TRUE(vytest::readpicture(ICON128, &want, &why)) << why;
    EXPECT_EQ((int)words[0], want.w);
    EXPECT_EQ((int)words[1], want.h);
    words.erase(words.begin(), words.begin() + 2);
    EXPECT_TRUE(words == want.argb) << "the window's icon is not the menu's";
}

// Without vyr, the installed clock reads the installed data; not installed,
// it says where it looked and why that failed.
TEST(Installed, WithoutVyrNamesTheDataDirectory) {
    if (!server()->ok()) GTEST_SKIP() << server()->why();
    const std::string data = VY_INSTALLED_DATA;
    struct stat st;
    if (stat((data + "/font/tarn.8.font").c_str(), &st) == 0)
        GTEST_SKIP() << "installed on this machine: " << data;
    vytest::Run r;
    r.argv = {vytest::bin("purrdial")};
    r.env = {"DISPLAY=" + server()->display()};
    r.unset = {"WAYLAND_DISPLAY", "vyr", "font"};
    r.timeout = 60;
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.err, "libg: binit: $vyr not set, looked in " + data +
                           ": font/tarn.8.font: No such file or directory\n");
    EXPECT_EQ(res.code, 2);
}

} // namespace

// libg's window part wants the start-up glue's entry, which a test has not.
int appmain(int, char **) {
    return 0;
}
