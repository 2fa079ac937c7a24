// The poses and the hands, as the clock drew them at start-up and draws them
// into screen, against the model and against points worked out by hand.
#include "testing/testclock.h"

#include "testing/pixmodel.h"

#include <numbers>

namespace {

using namespace libg;
using clocktest::differsfrom;
using purrdial::eyeframes;
using purrdial::tailframes;

std::string str(const std::vector<Point> &v) {
    std::string s;
    for (Point p : v) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

Bitmap *modeltail(int pose) {
    Bitmap *b = balloc(rectmake(0, 0, 150, 89), screen.ldepth);
    clockmodel::drawtail(b, Point{0, 0}, pose);
    return b;
}

Bitmap *modeleyes(int pose, bool crossed) {
    Bitmap *b = balloc(rectmake(0, 0, 54, 23), screen.ldepth);
    clockmodel::draweyes(b, Point{0, 0}, pose, crossed);
    return b;
}

// The two ends of the swing and its middle, where the tail hangs at -0.08
// radians and the pupils look straight ahead.
struct Fixed {
    int pose;
    std::vector<Point> tail, lune;
};
const Fixed fixed[] = {
    {0,
     {{74, -15}, {39, 52}, {39, 59}, {45, 64}, {53, 66}, {58, 62}, {61, 56}},
     {{12, 0},  {12, 1},  {13, 2},  {13, 4},  {13, 6},  {13, 8},  {13, 10}, {13, 12}, {13, 14},
      {13, 16}, {13, 18}, {12, 19}, {12, 21}, {12, 22}, {14, 21}, {16, 20}, {18, 18}, {19, 16},
      {20, 14}, {20, 11}, {20, 9},  {20, 6},  {19, 4},  {17, 2},  {15, 1},  {13, 0}}},
    {8,
     {{74, -15}, {68, 60}, {71, 66}, {77, 69}, {85, 68}, {88, 62}, {89, 56}},
     {{12, 0},  {10, 0},  {10, 2},  {9, 4},   {8, 6},   {8, 8},   {8, 10},  {8, 12},  {8, 14},
      {9, 16},  {9, 18},  {10, 20}, {11, 21}, {12, 22}, {13, 21}, {13, 19}, {14, 17}, {15, 15},
      {15, 13}, {15, 11}, {15, 9},  {15, 7},  {14, 5},  {14, 3},  {13, 1},  {12, 0}}},
    {16,
     {{74, -15}, {97, 57}, {102, 61}, {109, 61}, {116, 57}, {117, 50}, {115, 44}},
     {{12, 0},  {9, 0},   {7, 1},  {5, 3},   {4, 5},   {3, 7},   {3, 10},  {3, 12},  {3, 15},
      {4, 17},  {6, 19},  {8, 20}, {10, 22}, {12, 22}, {11, 20}, {10, 19}, {10, 17}, {10, 15},
      {10, 13}, {10, 11}, {10, 9}, {10, 7},  {10, 5},  {10, 3},  {11, 2},  {11, 0}}},
};

TEST(Poses, EndsAndMiddleFollowTheirFormulas) {
    for (const Fixed &f : fixed) {
        EXPECT_EQ(str(clockmodel::tailpoints(f.pose)), str(f.tail)) << "tail, pose " << f.pose;
        EXPECT_EQ(str(clockmodel::lunepoints(f.pose)), str(f.lune)) << "pupil, pose " << f.pose;
    }
    // The pupil turns from one side of the eye to the other.
    for (Point p : fixed[0].lune) EXPECT_GE(p.x, 12);
    for (Point p : fixed[2].lune) EXPECT_LE(p.x, 12);
}

// Every pose bitmap is opaque, at screen's depth, and is the model's.
TEST(Poses, EveryPoseIsTheModels) {
    for (int i = 0; i < purrdial::NPOSE; i++) {
        ASSERT_NE(tailframes[i], nullptr);
        ASSERT_NE(eyeframes[i], nullptr);
        EXPECT_TRUE(recteq(tailframes[i]->r, rectmake(0, 0, 150, 89)));
        EXPECT_TRUE(recteq(eyeframes[i]->r, rectmake(0, 0, 54, 23)));
        EXPECT_EQ(tailframes[i]->ldepth, screen.ldepth);
        EXPECT_EQ(eyeframes[i]->ldepth, screen.ldepth);
        Bitmap *t = modeltail(i), *e = modeleyes(i, false);
        EXPECT_EQ(differsfrom(tailframes[i], Point{0, 0}, t), "") << "tail, pose " << i;
        EXPECT_EQ(differsfrom(eyeframes[i], Point{0, 0}, e), "") << "eyes, pose " << i;
        bfree(t);
        bfree(e);
    }
}

// One -c crosses the eyes, as do more (the command line counts them).
TEST(Poses, CrossedEyesRollAgainstEachOther) {
    struct {
        std::vector<const char *> argv;
        int crossed;
    } lines[] = {{{"purrdial", "-c"}, 1}, {{"purrdial", "-c", "-c"}, 2}};
    for (auto &l : lines) {
        std::vector<char *> argv;
        for (const char *a : l.argv) argv.push_back((char *)a);
        argv.push_back(nullptr);
        purrdial::crosseyed = 0;
        purrdial::options((int)l.argv.size(), argv.data());
        ASSERT_EQ(purrdial::crosseyed, l.crossed);
        for (int i = 0; i < purrdial::NPOSE; i++) {
            Bitmap *crossed = purrdial::eyeframe(i * std::numbers::pi / 16);
            Bitmap *m = modeleyes(i, true);
            EXPECT_EQ(differsfrom(crossed, Point{0, 0}, m), "") << "pose " << i;
            // The left eye as ever; the right one is the left eye of the
            // opposite pose, 31 pixels on.
            Bitmap *left = balloc(rectmake(0, 0, 23, 23), screen.ldepth);
            bblit(left, Point{0, 0}, eyeframes[i], left->r, OPCOPY);
            EXPECT_EQ(differsfrom(crossed, Point{0, 0}, left), "") << "left eye, pose " << i;
            bblit(left, Point{0, 0}, eyeframes[16 - i], left->r, OPCOPY);
            EXPECT_EQ(differsfrom(crossed, Point{31, 0}, left), "") << "right eye, pose " << i;
            bfree(left);
            bfree(m);
            bfree(crossed);
        }
        // The eyes cross for real: an end pose differs from the plain one.
        Bitmap *crossed = purrdial::eyeframe(0);
        EXPECT_NE(differsfrom(crossed, Point{0, 0}, eyeframes[0]), "");
        bfree(crossed);
    }
    purrdial::crosseyed = 0;
}

// The hands drawn into screen over the body, with the pose on top.
class Hands : public clocktest::Clock {};

TEST_F(Hands, DrawnAtTheirAnglesOverTheBody) {
    struct {
        int hour, min;
    } times[] = {{3, 0}, {9, 30}, {12, 0}, {6, 45}, {23, 59}, {4, 20}};
    for (auto t : times) {
        clocktest::now = clocktest::clocktimeof(t.hour, t.min, 17);
        purrdial::redrawall = 1;
        int pose = purrdial::frameindex;
        purrdial::drawclock();
        Bitmap *m = clocktest::likescreen();
        clockmodel::drawclock(m, purrdial::catorigin, t.hour % 12, t.min, pose, false);
        EXPECT_EQ(differsfrom(&screen, Point{0, 0}, m), "") << t.hour << ":" << t.min;
        bfree(m);
    }
}

TEST_F(Hands, ThreeOClock) {
    clocktest::now = clocktest::clocktimeof(3, 0);
    purrdial::drawclock();
    Point o = purrdial::catorigin;
    auto at = [&](int x, int y) { return vytest::pixget(&screen, ptadd(o, Point{x, y})); };
    // The tips: the minute hand straight up, the hour hand straight right;
    // the white just beyond them is the clock face.
    EXPECT_EQ(at(75, 123), 3);
    EXPECT_EQ(at(75, 122), 0);
    EXPECT_EQ(at(90, 150), 3);
    EXPECT_EQ(at(91, 150), 0);

    // Where the hands overlap, the hour hand's white covers the minute
    // hand's outline: every pixel of that outline strictly inside the hour
    // hand is white.
    std::vector<Point> minute = clockmodel::handpoints(o, 27, 4, 0);
    std::vector<Point> hour = clockmodel::handpoints(o, 15, 4, std::numbers::pi / 2);
    Bitmap *inside = clocktest::likescreen();
    vytest::modelpolyfill(inside, hour.data(), 3, -1, 3, OPCOPY);
    for (size_t i = 0; i < 3; i++)
        vytest::modelline(inside, hour[i], hour[(i + 2) % 3], 0, OPCOPY); // not its outline
    int covered = 0;
    for (size_t i = 0; i < 3; i++)
        for (Point p : vytest::segment(minute[i], minute[(i + 2) % 3]))
            if (vytest::pixget(inside, p) == 3) {
                EXPECT_EQ(vytest::pixget(&screen, p), 0) << p.x - o.x << "," << p.y - o.y;
                covered++;
            }
    EXPECT_GT(covered, 0) << "the hands do not overlap at 3:00";
    bfree(inside);
}

} // namespace
