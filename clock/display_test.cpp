// purrdial on a real display: the built program on an X server of the
// test's own, started as a user would (also through a shell, with the zone
// set as the manual pages say), watched through screenshots, resized and
// closed with xdotool, as a user and a window manager would; and on a
// Wayland compositor with no X server for it (weston, itself a window on an
// X server of the test's own), closed and minimised with its decorations'
// buttons. With PURRDIAL_SCREENSHOT naming a file, the first case also
// writes the running clock there as a PNG.
#include "testing/clockmodel.h"

#include "testing/image.h"
#include "testing/pixmodel.h"
#include "testing/run.h"
#include "testing/wait.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace libg;

const char TITLE[] = "purr dial";

enum {
    WAITMS = 10000, // for the clock to show what it should
    APARTMS = 200,  // between the two screenshots of the animation
};

vytest::Xvfb *plainserver() {
    static vytest::Xvfb *x = new vytest::Xvfb(800, 600);
    return x;
}

// The one the case runs on: the plain one unless it says otherwise.
vytest::Xvfb *current;
vytest::Xvfb *server() {
    return current != nullptr ? current : plainserver();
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

// The shot's pixels of r (in blocks of m, the plain picture) against the
// model's, each block of z by z pixels of the shot, the block at m's corner
// being at corner in the shot; "" when they agree.
std::string compare(const vytest::Shot &s, const Bitmap *m, Rect r, int z = 1,
                    Point corner = Point{0, 0}) {
    if (z == 1) corner = m->r.min;
    for (int y = r.min.y; y < r.max.y; y++)
        for (int x = r.min.x; x < r.max.x; x++) {
            uint32_t want = clockmodel::rgb(vytest::pixget(m, Point{x, y}));
            for (int j = 0; j < z; j++)
                for (int i = 0; i < z; i++) {
                    int sx = corner.x + (x - m->r.min.x) * z + i;
                    int sy = corner.y + (y - m->r.min.y) * z + j;
                    if (s.at(sx, sy) == want) continue;
                    std::ostringstream o;
                    o << "(" << sx << "," << sy << ") shows 0x" << std::hex << s.at(sx, sy)
                      << ", not 0x" << want;
                    return o.str();
                }
        }
    return "";
}

// Floor division, as the clock counts blocks.
int blockof(int v, int z) {
    return v >= 0 ? v / z : -((-v + z - 1) / z);
}

class Running : public testing::Test {
  protected:
    std::thread program;
    vytest::Result result;
    Rect client{};                 // on the root window
    long zoneoff = 0;              // of the time the hands should show
    std::string said;              // what the clock should say on standard error
    std::vector<std::string> args; // for the clock
    int zoom = 1;                  // as -z gives it
    // The compositor the clock runs on, with DISPLAY unset; none: X.
    vytest::Weston *wayland = nullptr;

    void SetUp() override {
        current = nullptr;
        if (!server()->ok()) GTEST_SKIP() << server()->why();
    }

    // Starts the clock with these variables (TZ is Greenwich unless they
    // say otherwise, "timezone" unset), or, when shell is given, that command
    // line through sh with the built programs first on PATH; returns when its
    // window is there (on Wayland at once: its window is found in a
    // screenshot, by shows).
    void start(std::vector<std::string> env = {}, const std::string &shell = "") {
        client = Rect{};
        std::string bindir = vytest::bin("purrdial");
        bindir.erase(bindir.rfind('/'));
        // Read here: the compositor may be gone before the thread is joined.
        std::vector<std::string> wlenv, wlunset;
        if (wayland != nullptr) {
            wlenv = wayland->env();
            wlunset = wayland->unset();
        }
        program = std::thread([this, env, shell, bindir, wlenv, wlunset] {
            vytest::Run r;
            r.argv = {vytest::bin("purrdial")};
            r.argv.insert(r.argv.end(), args.begin(), args.end());
            if (!shell.empty()) r.argv = {"/bin/sh", "-c", shell};
            r.env = {"DISPLAY=" + server()->display(), std::string("vyr=") + VY_SHARE,
                     "PATH=" + bindir + ":/usr/bin:/bin"};
            r.env.insert(r.env.end(), env.begin(), env.end());
            bool tz = false;
            for (auto &e : env) tz |= e.rfind("TZ=", 0) == 0;
            if (!tz) r.env.push_back("TZ=GMT0");
            r.unset = {"WAYLAND_DISPLAY", "timezone", "font"};
            if (!wlenv.empty()) {
                r.env.erase(r.env.begin());
                r.env.insert(r.env.end(), wlenv.begin(), wlenv.end());
                r.unset = wlunset;
                r.unset.insert(r.unset.end(), {"timezone", "font"});
            }
            r.timeout = 50; // the clock lives as long as the case
            result = vytest::run(r);
        });
        if (wayland != nullptr) return;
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
    // (Asked of the server itself: xdotool's answer is off by the frame of
    // a window manager.)
    bool placed(Rect *r) {
        vytest::Result res =
            server()->run({"xdotool", "search", "--name", std::string("^") + TITLE + "$"});
        if (res.code != 0) return false;
        Display *d = XOpenDisplay(server()->display().c_str());
        if (d == nullptr) return false;
        XWindowAttributes a{};
        Window child;
        int x = 0, y = 0;
        bool ok = XGetWindowAttributes(d, strtoul(res.out.c_str(), nullptr, 10), &a) &&
                  XTranslateCoordinates(d, strtoul(res.out.c_str(), nullptr, 10),
                                        DefaultRootWindow(d), 0, 0, &x, &y, &child);
        XCloseDisplay(d);
        if (!ok || a.width == 0 || a.height == 0) return false;
        *r = rectmake(x, y, x + a.width, y + a.height);
        return true;
    }

    // The client area in blocks, as the clock has it.
    Rect blocks() const {
        Point o{blockof(client.min.x, zoom), blockof(client.min.y, zoom)};
        return rectmake(o.x, o.y, o.x + (client.max.x - client.min.x) / zoom,
                        o.y + (client.max.y - client.min.y) / zoom);
    }

    Point catorigin() const {
        Rect b = blocks();
        return Point{(b.min.x + b.max.x - clockmodel::CATW) / 2,
                     (b.min.y + b.max.y - clockmodel::CATH) / 2};
    }

    // Whether the shot shows the clock at the time t, in any pose, tail and
    // eyes each; *why says where not.
    bool showsclock(const vytest::Shot &s, Now t, std::string *why) {
        Point o = catorigin();
        Rect all = blocks();
        Bitmap *m = balloc(all, 1);
        clockmodel::drawclock(m, o, t.hour, t.min, 0, false);
        Rect tail = clockmodel::tailarea(o), eyes = clockmodel::eyearea(o);
        auto compare = [&](const vytest::Shot &s, const Bitmap *m, Rect r) {
            return ::compare(s, m, r, zoom, client.min);
        };
        *why = "";
        // All of it but the animated areas, row by row around them.
        for (int y = all.min.y; y < all.max.y && why->empty(); y++) {
            Rect row = rectmake(all.min.x, y, all.max.x, y + 1);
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

    // Waits until the screen shows the clock for the current time; on
    // Wayland, wherever the compositor put a window of size (its client
    // area's), which then becomes client.
    bool shows(vytest::Shot *s, std::string *why, Point size = Point{0, 0}) {
        for (int waited = 0; waited < WAITMS; waited += 100) {
            Now before = now(zoneoff);
            if (!vytest::screenshot(*server(), s, why)) return false;
            if (same(before, now(zoneoff)) &&
                (size.x > 0 ? locate(*s, size, before, why) : showsclock(*s, before, why)))
                return true;
            vyr::sleep(100);
        }
        return false;
    }

    // Looks for the clock's window of that size in the shot, by its black
    // frame's corners and the white inside them, and sets client to it.
    bool locate(const vytest::Shot &s, Point size, Now t, std::string *why) {
        *why = "no window of " + std::to_string(size.x) + " by " + std::to_string(size.y) +
               " with the clock's frame";
        for (int y = 0; y + size.y <= s.height; y++)
            for (int x = 0; x + size.x <= s.width; x++) {
                int r = x + size.x - 1, b = y + size.y - 1;
                if (s.at(x, y) != 0 || s.at(r, b) != 0 || s.at(r, y) != 0 || s.at(x, b) != 0 ||
                    s.at(x + 4, y + 4) != 0xFFFFFF || s.at(r - 4, b - 4) != 0xFFFFFF)
                    continue;
                client = rectmake(x, y, x + size.x, y + size.y);
                if (showsclock(s, t, why)) return true;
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

// A larger screen for the zoomed clock, and one with a window manager, so
// that windows can be minimised.
vytest::Xvfb *bigserver() {
    static vytest::Xvfb *x = new vytest::Xvfb(1024, 1024);
    return x;
}

vytest::Xvfb *managedserver() {
    static vytest::Xvfb *x = new vytest::Xvfb(1024, 1024);
    return x;
}

// The window manager on managedserver, started once and gone with the test.
bool managed(std::string *why) {
    static pid_t wm = -1;
    std::string path = vytest::which("openbox");
    if (path.empty()) {
        *why = "openbox is not installed";
        return false;
    }
    if (wm > 0) return true;
    std::string display = "DISPLAY=" + managedserver()->display();
    pid_t parent = getpid();
    wm = fork();
    if (wm == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        putenv((char *)display.c_str());
        execl(path.c_str(), "openbox", "--sm-disable", (char *)nullptr);
        _exit(127);
    }
    // It manages the screen once it says so on the root window.
    for (int waited = 0; waited < WAITMS; waited += 100) {
        bool up = false;
        if (Display *d = XOpenDisplay(managedserver()->display().c_str())) {
            Atom type;
            int format;
            unsigned long n = 0, after;
            unsigned char *v = nullptr;
            XGetWindowProperty(d, DefaultRootWindow(d),
                               XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               AnyPropertyType, &type, &format, &n, &after, &v);
            up = n > 0;
            if (v != nullptr) XFree(v);
            XCloseDisplay(d);
        }
        if (up) return true;
        vyr::sleep(100);
    }
    *why = "openbox did not start";
    return false;
}

// The clock's process, from its window.
int clockpid() {
    vytest::Result r = server()->run(
        {"xdotool", "search", "--name", std::string("^") + TITLE + "$", "getwindowpid"});
    return r.code == 0 ? atoi(r.out.c_str()) : -1;
}

// The times the clock's loop went to sleep so far: a clock that steps
// sleeps 16 times a second. Its own thread only, the one that draws: a
// sanitizer's runtime keeps a thread of its own that wakes on its own.
long wakeups(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return atol(line.c_str() + 24);
    return -1;
}

// Waits until the clock has woken fewer than three times in a second, as a
// clock that nobody can see; false when it never did.
bool stilled(int pid) {
    for (int waited = 0; waited < WAITMS; waited += 1000) {
        long before = wakeups(pid);
        vyr::sleep(1000);
        if (wakeups(pid) - before < 3) return true;
    }
    return false;
}

// Plain and three times as large: the window opens three times the size,
// as much of it as the screen holds, and the picture is the plain one with
// every pixel a 3 by 3 block.
TEST_F(Running, ZoomedEveryPixelIsABlock) {
    current = bigserver();
    if (!server()->ok()) GTEST_SKIP() << server()->why();
    start();
    Rect plain = client;
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why)) << why;
    stop();
    args = {"-z", "3"};
    zoom = 3;
    start();
    EXPECT_EQ(client.max.x - client.min.x, std::min(1024, 3 * (plain.max.x - plain.min.x)));
    EXPECT_EQ(client.max.y - client.min.y, std::min(1024, 3 * (plain.max.y - plain.min.y)));
    // Down to what the screen shows whole, and not a multiple of 3: the
    // blocks that fit are drawn.
    vytest::Result res =
        server()->run({"xdotool", "search", "--name", std::string("^") + TITLE + "$", "windowsize",
                       "--sync", "%1", "961", "960"});
    ASSERT_EQ(res.code, 0) << res.err;
    ASSERT_TRUE(placed(&client));
    ASSERT_EQ(client.max.x - client.min.x, 961);
    EXPECT_TRUE(shows(&s, &why)) << why;
    EXPECT_EQ(blocks().max.x - blocks().min.x, 320);
}

// Minimised, the clock draws nothing and does not even wake; restored, it
// shows the time it is at once.
TEST_F(Running, MinimisedItSleeps) {
    current = managedserver();
    std::string why;
    if (!server()->ok()) GTEST_SKIP() << server()->why();
    if (!managed(&why)) GTEST_SKIP() << why;
    start();
    vytest::Shot s;
    ASSERT_TRUE(shows(&s, &why)) << why;
    int pid = clockpid();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(stilled(pid)) << "a clock in sight stands still";
    std::string name = std::string("^") + TITLE + "$";
    vytest::Result res = server()->run({"xdotool", "search", "--name", name, "windowminimize"});
    ASSERT_EQ(res.code, 0) << res.err;
    EXPECT_TRUE(stilled(pid)) << "minimised, the clock goes on waking";
    res = server()->run({"xdotool", "search", "--name", name, "windowactivate", "--sync"});
    ASSERT_EQ(res.code, 0) << res.err;
    EXPECT_FALSE(stilled(pid)) << "restored, the clock stands still";
    // Where the window manager put it back, all of it in sight.
    res = server()->run(
        {"xdotool", "search", "--name", name, "windowmove", "--sync", "%1", "40", "40"});
    ASSERT_EQ(res.code, 0) << res.err;
    ASSERT_TRUE(placed(&client));
    EXPECT_TRUE(shows(&s, &why)) << why;
    // The window manager's frame holds the window: it is closed as another
    // program would.
    res = server()->run({"xdotool", "search", "--name", name, "windowclose"});
    ASSERT_EQ(res.code, 0) << res.err;
    stop(true);
}

// A window of another program covering the clock wholly stills it too; the
// clock is all there again once that window goes.
TEST_F(Running, CoveredItSleeps) {
    start();
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why)) << why;
    int pid = clockpid();
    ASSERT_GT(pid, 0);
    Display *d = XOpenDisplay(server()->display().c_str());
    ASSERT_NE(d, nullptr);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x123456;
    Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    EXPECT_TRUE(stilled(pid)) << "covered, the clock goes on waking";
    XDestroyWindow(d, cover);
    XCloseDisplay(d);
    EXPECT_TRUE(shows(&s, &why)) << why;
    EXPECT_FALSE(stilled(pid)) << "uncovered, the clock stands still";
}

// A zoom at which the cat does not fit the screen's work area (the screen
// less what a panel takes, as _NET_WORKAREA says) falls to the largest that
// does, said in one line; the window, zoomed or not, lies within the work
// area, whole.
TEST_F(Running, ZoomThatDoesNotFitTheScreen) {
    struct Case {
        int w, h;             // the screen
        const char *workarea; // "x, y, w, h", or none
        const char *z;        // asked for
        int zoom;             // got
    } cases[] = {
        {1280, 800, nullptr, "2", 2}, // the cat fits: the window is held to the screen
        {640, 480, nullptr, "8", 1},
        {1280, 1024, "0, 0, 1280, 1000", "3", 3},
        {1280, 1024, "0, 40, 1280, 560", "2", 1},
    };
    for (const Case &c : cases) {
        vytest::Xvfb x(c.w, c.h);
        ASSERT_TRUE(x.ok()) << x.why();
        if (c.workarea != nullptr) {
            vytest::Result r = x.run({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                      "_NET_WORKAREA", c.workarea});
            ASSERT_EQ(r.code, 0) << r.err;
        }
        Rect wa = rectmake(0, 0, c.w, c.h);
        if (c.workarea != nullptr) {
            int v[4];
            sscanf(c.workarea, "%d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3]);
            wa = rectmake(v[0], v[1], v[0] + v[2], v[1] + v[3]);
        }
        current = &x;
        args = {"-z", c.z};
        zoom = c.zoom;
        said = c.zoom == atoi(c.z)
                   ? ""
                   : std::string("purrdial: -z ") + c.z + " does not fit the screen, zooming by " +
                         std::to_string(c.zoom) + "\n";
        start();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(rectinside(client, wa)) << c.w << "x" << c.h << " -z " << c.z;
        vytest::Shot s;
        std::string why;
        EXPECT_TRUE(shows(&s, &why)) << c.w << "x" << c.h << " -z " << c.z << ": " << why;
        stop();
        current = nullptr;
    }
}

// A zone file that is a FIFO holds nothing up: the clock shows Greenwich
// time, as for any zone file that cannot be read, and says nothing.
TEST_F(Running, ZoneFileThatIsAFifo) {
    vytest::Scratch dir;
    std::string fifo = dir.at("zone");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    start({"TZ=" + fifo});
    vytest::Shot s;
    std::string why;
    EXPECT_TRUE(shows(&s, &why)) << why;
}

// What the clock's process has written so far, to its connection to the X
// server above all.
long written(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("wchar:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

// Where the server offers shared memory, a step's copies go through it: what
// the clock writes stays near what two small requests a step take, where
// the pixels themselves would be a hundred times as many bytes. Where it
// offers none, the pixels go in the requests and the clock shows all the
// same (which also shows the count above would see them).
TEST_F(Running, CopiesGoThroughSharedMemory) {
    enum { SECONDS = 4, STEPBYTES = 256 }; // two requests of 40 bytes, and room
    const long steps = SECONDS * 1000 / 62;
    vytest::Xvfb noshm(800, 600, {"-extension", "MIT-SHM"});
    for (vytest::Xvfb *x : {plainserver(), &noshm}) {
        bool shm = x == plainserver();
        ASSERT_TRUE(x->ok()) << x->why();
        current = x;
        start();
        if (HasFatalFailure()) return;
        vytest::Shot s;
        std::string why;
        ASSERT_TRUE(shows(&s, &why)) << why;
        int pid = clockpid();
        ASSERT_GT(pid, 0);
        long before = written(pid);
        vyr::sleep(SECONDS * 1000);
        long bytes = written(pid) - before;
        if (shm)
            EXPECT_LT(bytes, steps * STEPBYTES) << "the copies do not go through shared memory";
        else
            EXPECT_GT(bytes, 10 * steps * STEPBYTES) << "the pixels the copies sent went uncounted";
        EXPECT_TRUE(shows(&s, &why)) << (shm ? "" : "without shared memory: ") << why;
        stop();
        current = nullptr;
    }
}

// The X server a compositor runs on, for the Wayland cases.
vytest::Xvfb *westonserver() {
    static vytest::Xvfb *x = new vytest::Xvfb(1024, 768);
    return x;
}

enum {
    WESTONW = 800, // weston's output: a default window of 640 by 480 there
    WESTONH = 600,
};
const Point WAYLANDSIZE = {640, 480};
// Maximised: the output less weston's panel (32) and the title bar (24).
const Point WAYLANDMAXIMISED = {WESTONW, WESTONH - 32 - 24};

// The clock's process: the child of ours that runs it.
int childclock() {
    std::string self = std::to_string(getpid());
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string pid, comm, state, ppid;
        if (in >> pid >> comm >> state >> ppid && comm == "(purrdial)" && ppid == self)
            return atoi(pid.c_str());
    }
    return -1;
}

// Where a button of the decorations round the window lies: the title bar
// above the client area, its buttons at its right end (libdecor's, as
// weston leaves decorations to the client).
Point decorationbutton(Rect client, int fromright) {
    return Point{client.max.x - fromright, client.min.y - 12};
}

enum { CLOSEBUTTON = 16, MAXIMISEBUTTON = 48, MINIMISEBUTTON = 80 };

// Whether the decorations are drawn round the window yet: their title bar
// is dark, and not the clock's black.
bool decorated(const vytest::Shot &s, Rect client) {
    uint32_t p = s.at(client.min.x + 8, client.min.y - 12);
    return p != 0 && (p >> 16) < 0x40 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
}

// Moves weston's pointer to p on its output (its window on the X server, at
// the server's top-left corner), and clicks there if asked. weston moves its
// pointer by how far the X pointer moved, held to its output: to the far
// corner and back to the near one first puts it where the X pointer is.
bool pointer(vytest::Xvfb *x, Point p, bool click) {
    std::vector<std::string> argv = {"xdotool",
                                     "mousemove",
                                     std::to_string(WESTONW - 1),
                                     std::to_string(WESTONH - 1),
                                     "mousemove",
                                     "0",
                                     "0",
                                     "mousemove",
                                     std::to_string(p.x),
                                     std::to_string(p.y)};
    if (click) argv.insert(argv.end(), {"click", "1"});
    return x->run(argv).code == 0;
}

// Out of the way: the panel's far end, where no window goes.
const Point PARKED = {WESTONW - 1, 0};

bool click(vytest::Xvfb *x, Point p) {
    return pointer(x, p, true) && pointer(x, PARKED, false);
}

class OnWayland : public Running {
  protected:
    std::unique_ptr<vytest::Weston> compositor;

    // Clicks a button of the window's decorations, once they are there.
    bool press(int button) {
        vytest::Shot s;
        std::string why;
        bool there = vytest::waituntil("the window's decorations", [&] {
            return vytest::screenshot(*server(), &s, &why) && decorated(s, client);
        });
        return there && click(server(), decorationbutton(client, button));
    }

    void SetUp() override {
        current = westonserver();
        if (!server()->ok()) GTEST_SKIP() << server()->why();
        compositor = std::make_unique<vytest::Weston>(*server(), WESTONW, WESTONH);
        if (!compositor->ok()) GTEST_SKIP() << compositor->why();
        wayland = compositor.get();
        // Not over the window, where the screenshots would show it.
        ASSERT_TRUE(pointer(server(), PARKED, false));
    }

    // A clock still running ends with its compositor.
    void TearDown() override {
        compositor.reset();
        stop(true);
        current = nullptr;
    }
};

// With DISPLAY unset, the clock shows on the compositor as it does on X,
// tail and eyes moving; maximised, it is laid out afresh at the size the
// compositor gives; and its window's close button ends it well.
TEST_F(OnWayland, ShowsTheClockAndEndsWhenClosed) {
    start();
    vytest::Shot a, b;
    std::string why;
    ASSERT_TRUE(shows(&a, &why, WAYLANDSIZE)) << why;
    bool moved = false;
    for (int tries = 0; tries < 20 && !moved; tries++) {
        vyr::sleep(APARTMS);
        ASSERT_TRUE(vytest::screenshot(*server(), &b, &why)) << why;
        for (int y = client.min.y; y < client.max.y && !moved; y++)
            for (int x = client.min.x; x < client.max.x && !moved; x++)
                moved = a.at(x, y) != b.at(x, y);
    }
    EXPECT_TRUE(moved) << "the tail and eyes stand still";
    ASSERT_TRUE(press(MAXIMISEBUTTON));
    EXPECT_TRUE(shows(&a, &why, WAYLANDMAXIMISED)) << "maximised: " << why;
    ASSERT_TRUE(press(CLOSEBUTTON));
    stop(true);
}

// Minimised, the compositor draws the window no more: the clock rests, as
// on X; and when the compositor goes, the clock ends well.
TEST_F(OnWayland, MinimisedItRestsAndItEndsWithTheCompositor) {
    start();
    vytest::Shot s;
    std::string why;
    ASSERT_TRUE(shows(&s, &why, WAYLANDSIZE)) << why;
    int pid = childclock();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(stilled(pid)) << "a clock in sight stands still";
    ASSERT_TRUE(press(MINIMISEBUTTON));
    EXPECT_TRUE(stilled(pid)) << "minimised, the clock goes on waking";
    compositor.reset();
    stop(true);
}

// Where no shared memory can be had to give the compositor (memfd_create
// made to fail), the clock has nothing to draw into: it says so and ends
// with status 2, rather than run a window that stays blank.
TEST_F(OnWayland, NothingToDrawIntoIsSaid) {
    vytest::Run r;
    r.path = vytest::which("strace");
    if (r.path.empty()) GTEST_SKIP() << "strace is not installed";
    r.argv = {"strace",
              "-qq",
              "-f",
              "-o",
              "/dev/null",
              "-e",
              "trace=memfd_create",
              "-e",
              "inject=memfd_create:error=EMFILE",
              vytest::bin("purrdial")};
    r.env = wayland->env();
    r.env.insert(r.env.end(), {std::string("vyr=") + VY_SHARE, "TZ=GMT0"});
    r.unset = wayland->unset();
    r.timeout = 30;
    vytest::Result res = vytest::run(r);
    EXPECT_EQ(res.code, 2);
    EXPECT_EQ(res.err, vytest::bin("purrdial") +
                           ": wininit: The display gives windows no surface to draw into. \n");
}

} // namespace

// libg's window part wants the start-up glue's entry, which a test has not.
int appmain(int, char **) {
    return 0;
}
