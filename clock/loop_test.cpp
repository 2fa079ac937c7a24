// The loop as the window sees it: the poses in turn, what reaches the window
// between two minutes, reshapes, and the command line.
#include "testing/testclock.h"

#include "testing/run.h"
#include "win32/store.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace libg;
using clocktest::clocktimeof;
using clocktest::differs;
using clocktest::now;
using purrdial::catorigin;
using purrdial::clockstep;

// The pose the step after k steps shows: 0 up to 16 and back, 32 a swing.
int poseat(int k) {
    k %= 32;
    return k <= 16 ? k : 32 - k;
}

std::string str(Rect r) {
    char buf[64];
    vyr::snprint(buf, sizeof buf, "%R", r);
    return buf;
}

Point size() {
    return ptsub(screen.r.max, screen.r.min);
}

// What the window was given to show, in screen coordinates.
std::vector<Rect> copies;
void record(HWND, const RECT *r) {
    copies.push_back(rectaddpt(rectmake(r->left, r->top, r->right, r->bottom), screen.r.min));
}

// Standard error, from the object's making to text().
class Stderr {
  public:
    Stderr() {
        fflush(stderr);
        saved = dup(2);
        int fd = open(dir.at("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~Stderr() { restore(); }
    std::string text() {
        restore();
        return vytest::readfile(dir.at("err"));
    }

  private:
    void restore() {
        if (saved < 0) return;
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    vytest::Scratch dir;
    int saved = -1;
};

class Loop : public clocktest::Clock {
  protected:
    int steps = 0; // since the case began

    void step() {
        clockstep();
        steps++;
    }

    // Resizes the window and steps until the clock has taken the new size;
    // returns the pose that step showed.
    int resize(int w, int ht) {
        headless_resize(h, w, ht);
        for (int i = 0; i < 5000; i++) {
            int pose = purrdial::frameindex;
            step();
            if (pteq(size(), Point{w, ht})) return pose;
            vyr::sleep(1);
        }
        ADD_FAILURE() << "the clock never took the size " << w << " by " << ht;
        return -1;
    }

    // Until the window has been given everything it asked for so far (the
    // paint of its first showing, say). The pointer's move is written to
    // the event pipe after all of that, so once the clock has its event the
    // rest has been read; the step after it copies what was still pending.
    void settle() {
        ASSERT_EQ(purrdial::redrawall, 0);
        headless_idle(h);
        headless_activate(h);
        headless_mousemove(h, 10, 10);
        headless_idle(h);
        bool moved = false;
        for (int i = 0; i < 5000 && !(moved = mouseready() != 0); i++) vyr::sleep(1);
        ASSERT_TRUE(moved) << "the pointer's move never came";
        step();
        EXPECT_EQ(mouseready(), 0) << "the step took no event";
    }

    // The whole window against the model of the clock at the time now, in
    // a zone that many seconds east of Greenwich.
    std::string wholewindow(int pose, long zoneoff = 0) {
        Bitmap *m = clocktest::likescreen();
        long t = (now + zoneoff) % 86400;
        clockmodel::drawclock(m, catorigin, (int)(t / 3600 % 12), (int)(t / 60 % 60), pose, false);
        std::string d = differs(m);
        bfree(m);
        return d;
    }
};

TEST_F(Loop, PosesSwingBackAndForth) {
    for (int k = 0; k < 40; k++) {
        int pose = poseat(k);
        ASSERT_EQ(purrdial::frameindex, pose) << "step " << k;
        step();
        Bitmap *m = clocktest::likescreen();
        clockmodel::drawtail(m, ptadd(catorigin, purrdial::TAILPLACE), pose);
        clockmodel::draweyes(m, ptadd(catorigin, purrdial::EYEPLACE), pose, false);
        Rect tail = clockmodel::tailarea(catorigin), eyes = clockmodel::eyearea(catorigin);
        EXPECT_EQ(differs(m, &tail), "") << "tail, step " << k;
        EXPECT_EQ(differs(m, &eyes), "") << "eyes, step " << k;
        bfree(m);
    }
    EXPECT_EQ(purrdial::frameindex, poseat(40));
}

// Between two changes of the hands' time only the tail and the eyes reach
// the window, and of them only what differs from the pose before; a new
// minute or hour redraws the cat but not the frame.
TEST_F(Loop, OnlyTailAndEyesBetweenMinutes) {
    now = clocktimeof(3, 59, 10);
    step();
    ASSERT_EQ(wholewindow(poseat(0)), "");
    settle();
    Rect tail = clockmodel::tailarea(catorigin), eyes = clockmodel::eyearea(catorigin);
    Rect cat = rectaddpt(rectmake(0, 0, 150, 300), catorigin);

    struct {
        long advance;
        bool hands; // the hands move
        const char *what;
    } changes[] = {
        {1, false, "a second"},
        {30, false, "half a minute"},
        {12 * 3600, false, "twelve hours: the same place of the hands"},
        {19, true, "the next minute, and the next hour"},
        {60, true, "a minute"},
        {3600, true, "an hour, the minute the same"},
    };
    h->changed = record;
    for (auto &c : changes) {
        now += c.advance;
        copies.clear();
        step();
        bool tailseen = false, eyesseen = false, catseen = false;
        int64_t copied = 0;
        for (Rect r : copies) {
            tailseen |= rectinside(r, tail);
            eyesseen |= rectinside(r, eyes);
            bool animated = rectinside(r, tail) || rectinside(r, eyes);
            catseen |= !animated;
            copied += (int64_t)(r.max.x - r.min.x) * (r.max.y - r.min.y);
            EXPECT_TRUE(c.hands ? rectinside(r, cat) : animated) << c.what << ": " << str(r);
        }
        EXPECT_TRUE(c.hands ? catseen : tailseen && eyesseen) << c.what;
        if (!c.hands) {
            int64_t whole = (int64_t)(tail.max.x - tail.min.x) * (tail.max.y - tail.min.y) +
                            (int64_t)(eyes.max.x - eyes.min.x) * (eyes.max.y - eyes.min.y);
            EXPECT_LT(copied, whole / 2) << c.what << ": the poses were sent whole";
        }
        EXPECT_EQ(wholewindow(poseat(steps - 1)), "") << c.what;
    }
    h->changed = nullptr;
}

// No "timezone": the hands show the zone TZ names. One that is set wins.
TEST_F(Loop, HandsShowTheLocalZoneUnlessTimezoneIsSet) {
    struct stat st;
    const char *tokyo = stat("/usr/share/zoneinfo/Asia/Tokyo", &st) == 0 ? "Asia/Tokyo" : "JST-9";
    struct {
        const char *tz;
        const char *timezone;
        long zoneoff;
    } cases[] = {
        {tokyo, nullptr, 9 * 3600},
        {tokyo, "EST -18000 EDT -14400\n", -5 * 3600},
    };
    now = clocktimeof(3, 25);
    for (auto &c : cases) {
        setenv("TZ", c.tz, 1);
        if (c.timezone != nullptr)
            setenv("timezone", c.timezone, 1);
        else
            unsetenv("timezone");
        purrdial::readzone();
        step();
        EXPECT_EQ(wholewindow(poseat(steps - 1), c.zoneoff), "") << c.tz << " " << c.zoneoff;
    }
    setenv("TZ", "GMT0", 1);
    unsetenv("timezone");
    purrdial::readzone();
}

// A resize clears the window and redraws all of it in the step that takes
// the new size, and the swing goes on from where it was.
TEST_F(Loop, ResizeRedrawsAtOnceAndKeepsThePose) {
    for (int k = 0; k < 5; k++) step();
    Rect before = screen.r;
    int pose = resize(300, 400);
    EXPECT_EQ(pose, poseat(steps - 1));
    EXPECT_GT(pose, 4) << "the swing started again";
    EXPECT_EQ(str(screen.r),
              str(rectmake(before.min.x, before.min.y, before.min.x + 300, before.min.y + 400)));
    EXPECT_TRUE(pteq(catorigin, ptadd(screen.r.min, Point{75, 50})));
    EXPECT_EQ(wholewindow(pose), "");
}

// While the window is wholly covered the loop draws nothing and takes no
// step, but waits; uncovered, it shows all of the clock at once, at the time
// it is then and the pose it had reached.
TEST_F(Loop, NothingDrawnWhileCovered) {
    for (int k = 0; k < 5; k++) step();
    settle();
    int pose = purrdial::frameindex;
    headless_cover(h, true);
    for (int i = 0; i < 5000 && scrseen(); i++) vyr::sleep(1);
    ASSERT_FALSE(scrseen()) << "the clock never learnt it was covered";
    copies.clear();
    win32_takedamage(h, nullptr);
    auto waiting = std::async(std::launch::async, [] { clockstep(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a covered clock steps on";
    now += 7 * 60;
    headless_cover(h, false);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "uncovering never woke the clock";
    EXPECT_FALSE(win32_takedamage(h, nullptr)) << "drawn while covered";
    EXPECT_EQ(purrdial::frameindex, pose);
    step();
    EXPECT_EQ(wholewindow(pose), "");
}

// The warning comes whenever the cat does not fit, and the clock goes on,
// clipped.
TEST_F(Loop, WindowsTooSmallWarnAndStillDraw) {
    const std::string warning = "purrdial: window too small, reshape!\n";
    struct {
        int w, h;
        bool warns;
    } sizes[] = {
        {149, 400, true},
        {150, 300, false},
        {300, 299, true},
        {120, 200, true},
    };
    for (auto s : sizes) {
        Stderr err;
        int pose = resize(s.w, s.h);
        std::string said = err.text();
        EXPECT_EQ(said, s.warns ? warning : "") << s.w << " by " << s.h;
        Point want{(2 * screen.r.min.x + s.w - 150) / 2, (2 * screen.r.min.y + s.h - 300) / 2};
        EXPECT_TRUE(pteq(catorigin, want)) << s.w << " by " << s.h;
        EXPECT_EQ(wholewindow(pose), "") << s.w << " by " << s.h;
    }
}

TEST(Options, CountedAndEnded) {
    struct {
        std::vector<const char *> args;
        int crossed, zoom;
    } cases[] = {
        {{}, 0, 1},
        {{"-c", "-c"}, 2, 1},
        {{"-cc", "-c"}, 3, 1},
        {{"--", "-x"}, 0, 1},
        {{"-c", "--", "-c"}, 1, 1},
        {{"-", "-x"}, 0, 1},
        {{"clock", "-x"}, 0, 1},
        {{"-z", "3"}, 0, 3},
        {{"-z8", "-c"}, 1, 8},
        {{"-cz", "1", "-z", "2"}, 1, 2},
    };
    for (auto &c : cases) {
        std::vector<char *> argv = {(char *)"purrdial"};
        for (const char *a : c.args) argv.push_back((char *)a);
        argv.push_back(nullptr);
        purrdial::crosseyed = 0;
        purrdial::zoom = 1;
        purrdial::options((int)argv.size() - 1, argv.data());
        EXPECT_EQ(purrdial::crosseyed, c.crossed) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(purrdial::zoom, c.zoom) << (c.args.empty() ? "" : c.args[0]);
    }
    purrdial::crosseyed = 0;
    purrdial::zoom = 1;
}

// A bad option ends the program before it makes a window.
TEST(Options, BadOptionGivesTheUsageLine) {
    std::vector<std::string> bad[] = {
        {"-x"},       {"-cx"},         {"--x"},         {"-c", "-\xc3\xa9"}, {"-c\xff"},
        {"-z"},       {"-z", "0"},     {"-z", "9"},     {"-z", "10"},        {"-z", "3x"},
        {"-z", "-c"}, {"-z", ""},      {"-z", "+3"},    {"-z99999999999"},   {"-c", "-z"},
        {"--helpx"},  {"--version=1"}, {"-c", "--hel"}, {"-x", "--help"}};
    for (auto &args : bad) {
        vytest::Run r;
        r.path = vytest::bin("purrdial");
        r.argv = {"clock"};
        r.argv.insert(r.argv.end(), args.begin(), args.end());
        r.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        vytest::Result res = vytest::run(r);
        EXPECT_EQ(res.err, "Usage: clock [-c] [-z N]\n") << args.back();
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(res.code, 2) << args.back();
    }
}

// --help and --version answer on standard output, wherever they stand among
// the options, and end the program there; after "--" they are no options.
TEST(Options, HelpAndVersionOnStandardOutput) {
    const std::string help =
        "Usage: clock [-c] [-z N]\n"
        "A desk clock: a cat with a clock face on its belly, in a window of "
        "its own.\n"
        "  -c                 cross the eyes: the right one rolls against the "
        "left\n"
        "  -z N               every pixel as an N by N block (1 to 8), the window N "
        "times as large\n"
        "  --help, --version  this summary, or the version, and nothing else\n";
    const std::string version = "purrdial 1.0\n";
    const std::string nodisplay = "clock: wininit: "; // the clock went on to start
    struct {
        std::vector<std::string> args;
        std::string out, err; // err: how standard error begins
        int code;
    } cases[] = {
        {{"--help"}, help, "", 0},
        {{"--version"}, version, "", 0},
        {{"-c", "--help", "-x"}, help, "", 0},
        {{"-cc", "--version", "--help"}, version, "", 0},
        {{"--", "--help"}, "", nodisplay, 2},
        {{"-", "--version"}, "", nodisplay, 2},
    };
    for (auto &c : cases) {
        vytest::Run r;
        r.path = vytest::bin("purrdial");
        r.argv = {"clock"};
        r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
        r.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        vytest::Result res = vytest::run(r);
        EXPECT_EQ(res.out, c.out) << c.args[0] << " " << c.args[1 % c.args.size()];
        EXPECT_TRUE(res.err.starts_with(c.err)) << c.args[0] << ": " << res.err;
        if (c.err.empty()) {
            EXPECT_EQ(res.err, "");
        }
        EXPECT_EQ(res.code, c.code) << c.args[0];
    }

    // An answer that cannot be written is a failure, and says so.
    for (const char *opt : {"--help", "--version"}) {
        vytest::Result res =
            vytest::run({"/bin/sh", "-c", "exec \"$0\" " + std::string(opt) + " >/dev/full",
                         vytest::bin("purrdial")});
        EXPECT_EQ(res.err, "purrdial: write standard output: No space left on device\n") << opt;
        EXPECT_EQ(res.code, 2) << opt;
    }
}

} // namespace
