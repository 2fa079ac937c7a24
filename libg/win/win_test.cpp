// The window thread on the headless desktop: the real wininit, winthread and
// winproc, driven as a user would drive the window, checked by the records
// that come out of the event pipe.
#include "evrecord.h"
#include "libg/win/clip.h"
#include "startup/wrap.h"
#include "testing/wait.h"
#include "win.h"
#include "win32/headless.h"
#include "win32/inspect.h"
#include "win32/store.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace libg;

// One window thread per process, as in a program.
int evfd() {
    // The lambda runs once, on the first call, and later calls return the same descriptor. C++
    // makes that first run exclusive, so wininit is not started twice even if two threads ask
    // together.
    static int fd = [] {
        int r;
        Rect disp;
        wininit(&r, &disp, colortable);
        EXPECT_TRUE(recteq(disp, rectmake(0, 0, 1024, 768)));
        return r;
    }();
    return fd;
}

// One record, decoded. A kind of 0 means none arrived. 'm' fills v with x, y, buttons and ticks,
// 'r' with the two corners min and max; 't' has just an id, and 'k' sets key and leaves id at 0.
struct Rec {
    char kind = 0;
    int32_t id = 0;
    int32_t v[4] = {};
    int key = 0;
};

bool readfull(uint8_t *p, int n) {
    while (n > 0) {
        struct pollfd pf = {evfd(), POLLIN, 0};
        int secs = vytest::seconds(5);
        if (poll(&pf, 1, secs * 1000) != 1) {
            ADD_FAILURE() << "gave up after " << secs << " s waiting for a record";
            return false;
        }
        long k = vyr::read(evfd(), p, n);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

// The handle is copied out under winlock, so the Win itself is not touched once the window thread
// may change it again. An unknown id gives null.
HWND hwndof(int id) {
    vyr::qlock(&winlock);
    Win *w = winbyid(id);
    HWND h = w != nullptr ? w->hwnd : nullptr;
    vyr::qunlock(&winlock);
    return h;
}

class WinThread : public testing::Test {
  protected:
    // Every call that hands the window thread a message waits for it.
    vytest::Deadline watch{"the window thread to handle the case's messages", 20};
    int id = -1;
    HWND hwnd = nullptr;
    Rect r{};

    // evfd comes first because it starts the window thread that wincreate relies on. The refresh
    // from the first showing is consumed here, so that a test body starts with an empty pipe.
    void SetUp() override {
        evfd();
        id = wincreate(&r, "test window");
        ASSERT_GE(id, 0);
        hwnd = hwndof(id);
        ASSERT_NE(hwnd, nullptr);
        // Showing it asks for one paint of the whole window.
        Rec first = next();
        EXPECT_EQ(first.kind, 'r');
        EXPECT_TRUE(recteq(rectmake(first.v[0], first.v[1], first.v[2], first.v[3]), r));
        ASSERT_TRUE(quiet());
    }

    // Modifiers and screen size belong to the process, not to the window, so they are put back for
    // the next test. quiet is called for its wait: records still being made must reach the pipe
    // before drain empties it.
    void TearDown() override {
        headless_modifiers(false, false);
        headless_setscreen(1024, 768);
        quiet();
        drain();
    }

    // The window thread has handled all it was given.
    void idle() { headless_idle(msgwin); }

    // The next record, or one of kind 0 if none comes within five seconds.
    Rec next() {
        // The first byte decides how much follows: evlen counts the kind byte too, so evlen - 1
        // bytes remain. An unknown kind has length 0 and, like a timeout, gives a record of kind
        // 0.
        Rec rec;
        uint8_t b[EVMAXLEN];
        if (!readfull(b, 1) || evlen(b[0]) == 0 || !readfull(b + 1, evlen(b[0]) - 1)) return rec;
        rec.kind = b[0];
        if (rec.kind == EVKEYKIND) {
            // Low byte first: 0x3A, 0x26 gives 0x263A.
            rec.key = b[1] | b[2] << 8;
        } else {
            rec.id = evget32(b + 1);
            // The record's length limits the loop: a mouse record of 21 bytes gives four values,
            // at 5, 9, 13 and 17, while a reshape of 5 bytes gives none.
            for (int i = 0; i < 4 && 5 + 4 * i < evlen(b[0]); i++)
                rec.v[i] = evget32(b + 5 + 4 * i);
        }
        return rec;
    }

    // No record waits once the window thread is idle.
    bool quiet() {
        // The wait must come before the poll, as a message still queued could yet write a record.
        // The poll itself has a timeout of 0 and just looks.
        idle();
        struct pollfd pf = {evfd(), POLLIN, 0};
        return poll(&pf, 1, 0) == 0;
    }

    // Discards bytes without decoding them. Polling before each read keeps the read from blocking
    // once the pipe is empty.
    void drain() {
        struct pollfd pf = {evfd(), POLLIN, 0};
        uint8_t b[256];
        while (poll(&pf, 1, 0) == 1) vyr::read(evfd(), b, sizeof b);
    }

    // Consumes one record. A reshape carries no rectangle, so the test has to ask for it with
    // taken.
    void expectreshape() {
        Rec t = next();
        EXPECT_EQ(t.kind, 't');
        EXPECT_EQ(t.id, id);
    }

    // The next record but paints says the window can now be seen, or no
    // longer. Paints come whenever the window thread gets to them; they are
    // counted.
    int paints = 0;
    void expectseen(int seen) {
        Rec v = next();
        for (; v.kind == 'r'; v = next()) paints++;
        EXPECT_EQ(v.kind, 'v');
        EXPECT_EQ(v.id, id);
        EXPECT_EQ(v.v[0], seen);
    }

    // Does what a program does on a reshape record: it takes the current rectangle, after which
    // paints come through as refreshes again.
    Rect taken() {
        Rect got{};
        EXPECT_EQ(winreshape(id, &got), 1);
        return got;
    }
};

TEST_F(WinThread, WindowsAndTheirRectangles) {
    POINT o{0, 0};
    RECT c;
    ClientToScreen(hwnd, &o);
    GetClientRect(hwnd, &c);
    // The client rectangle starts at 0,0, so its right and bottom are the width and height to add
    // to the corner's screen position.
    EXPECT_TRUE(recteq(r, rectmake(o.x, o.y, o.x + c.right, o.y + c.bottom)));
    WCHAR t[300];
    GetWindowTextW(hwnd, t, 300);
    EXPECT_EQ(std::u16string(t), u"test window");
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd) << "activation gives it the focus";
    vyr::qlock(&winlock);
    EXPECT_EQ(wintab[0]->id, id) << "newest first";
    // 2 is MSTATEACTIVE in winproc.cpp. The window became active without a click, so its mouse
    // records pass from the start.
    EXPECT_EQ(wintab[0]->mstate, 2);
    EXPECT_EQ(wintab[0]->moved, 0);
    vyr::qunlock(&winlock);
    Rect same{};
    // A known id gives 1 even when nothing has moved; an unknown one gives 0.
    EXPECT_EQ(winreshape(id, &same), 1);
    EXPECT_TRUE(recteq(same, r));
    EXPECT_EQ(winreshape(12345, &same), 0);

    // Titles: at most 199 characters; none gives "vyr window".
    struct {
        const char *label;
        std::u16string title;
    } cases[] = {
        {nullptr, u"vyr window"},
        {"purr dial \xE2\x98\xBA", u"purr dial ☺"},
    };
    // 250 characters, to go past the limit: 199 must remain.
    std::string label250(250, 'c');
    for (auto &k : cases) {
        Rect q{};
        int n = wincreate(&q, k.label);
        ASSERT_GE(n, 0);
        GetWindowTextW(hwndof(n), t, 300);
        EXPECT_EQ(std::u16string(t), k.title);
    }
    Rect q{};
    int n = wincreate(&q, label250.c_str());
    GetWindowTextW(hwndof(n), t, 300);
    EXPECT_EQ(std::u16string(t), std::u16string(199, u'c'));
    EXPECT_GT(n, id);
    // The extra windows sent records of their own, which this test does not look at.
    drain();
}

TEST_F(WinThread, NoDesktopMeansNoWindowAndSaysWhy) {
    headless_setscreen(0, 0);
    // Distinct values, so that a write to the rectangle on the failing path would show.
    Rect q = rectmake(1, 2, 3, 4);
    EXPECT_EQ(wincreate(&q, "none"), -1);
    char err[vyr::ERRMAX];
    vyr::errstr(err);
    EXPECT_STREQ(err, "No display is available for windows. ");
    EXPECT_TRUE(recteq(q, rectmake(1, 2, 3, 4)));
}

TEST_F(WinThread, MovesAreReshapesUntilTheProgramTakesTheRectangle) {
    // Two moves before the program looks: two records, r still the old one.
    headless_move(hwnd, 100, 110);
    // w->r is still the rectangle the program last took, so this second position differs from it
    // as well and sends a record of its own.
    headless_move(hwnd, 120, 130);
    expectreshape();
    expectreshape();
    // While moved, a paint gives no refresh.
    headless_expose(hwnd, nullptr);
    EXPECT_TRUE(quiet());
    Rect now = taken();
    // Subtracting r.min brings the old rectangle to the origin, so this is the old size with its
    // corner at (120, 130).
    EXPECT_TRUE(recteq(now, rectaddpt(rectsubpt(r, r.min), ptmake(120, 130))));
    // Taken: paints are refreshes again, in screen coordinates.
    RECT part{1, 2, 3, 4};
    headless_expose(hwnd, &part);
    Rec f = next();
    EXPECT_EQ(f.kind, 'r');
    EXPECT_EQ(f.id, id);
    // The exposed part is (1,2)-(3,4) in the window; adding the taken corner (120, 130) gives
    // (121,132)-(123,134).
    EXPECT_TRUE(recteq(rectmake(f.v[0], f.v[1], f.v[2], f.v[3]), rectmake(121, 132, 123, 134)));
    // Away and back before the program looks: one record, then moved clears.
    headless_move(hwnd, 0, 0);
    // The move to (0, 0) differs from the taken rectangle and sends the one record. This one
    // returns to it, so moved becomes 0, nothing is sent, and the next paint is a refresh without
    // any call to winreshape.
    headless_move(hwnd, 120, 130);
    expectreshape();
    EXPECT_TRUE(quiet());
    headless_expose(hwnd, &part);
    EXPECT_EQ(next().kind, 'r');
    // A resize that keeps the corner is a reshape too.
    headless_resize(hwnd, 50, 60);
    expectreshape();
    EXPECT_TRUE(quiet()) << "the uncovered area is painted only once it is taken";
    // The corner stays at (120, 130), and 50 by 60 more gives (170, 190).
    EXPECT_TRUE(recteq(taken(), rectmake(120, 130, 170, 190)));
}

TEST_F(WinThread, MinimisingGivesTheRestoredOuterRectangle) {
    headless_minimize(hwnd);
    expectreshape();
    expectseen(0);
    EXPECT_TRUE(quiet());
    // The frame: 4 on three sides, 24 above.
    EXPECT_TRUE(recteq(taken(), rectmake(r.min.x - 4, r.min.y - 24, r.max.x + 4, r.max.y + 4)));
    vyr::qlock(&winlock);
    EXPECT_EQ(winbyid(id)->mstate, 0) << "minimising deactivates it";
    vyr::qunlock(&winlock);
    headless_restore(hwnd);
    expectreshape();
    expectseen(1);
    EXPECT_TRUE(recteq(taken(), r));
    drain();
}

// One record each time the window goes from seen to unseen and back,
// whichever of minimising, hiding and covering causes it; an uncovered
// window is painted afresh.
TEST_F(WinThread, SeenRecordsOnlyWhenThatChanges) {
    headless_cover(hwnd, true);
    expectseen(0);
    EXPECT_TRUE(quiet());
    headless_minimize(hwnd);
    expectreshape();
    taken();
    EXPECT_TRUE(quiet()) << "still unseen";
    headless_cover(hwnd, false);
    EXPECT_TRUE(quiet()) << "still minimised";
    headless_restore(hwnd);
    expectreshape();
    expectseen(1);
    EXPECT_EQ(winreshape(id, &r), 1);
    // The paint the restored window asks for, whenever it comes.
    do drain();
    while (!quiet());
    ShowWindow(hwnd, SW_HIDE);
    expectseen(0);
    headless_cover(hwnd, true);
    headless_cover(hwnd, false);
    EXPECT_TRUE(quiet()) << "still hidden";
    ShowWindow(hwnd, SW_SHOW);
    expectseen(1);
    headless_cover(hwnd, true);
    expectseen(0);
    paints = 0;
    headless_cover(hwnd, false);
    expectseen(1);
    while (!quiet()) paints += next().kind == 'r';
    EXPECT_GE(paints, 1) << "uncovering paints";
    drain();
}

TEST_F(WinThread, KeysBecomeKeyRecords) {
    struct {
        WPARAM vk;            // a key going down and up, or 0
        std::u16string typed; // or text typed
        // Return and line feed are swapped on the way: 13 arrives as 10, and 10 as 13. Down and
        // Delete are reported from the key going down, the others from the character it types;
        // Left types none and has no code, hence -1.
        int want;             // the code of the one record; -1: none
    } cases[] = {
        {VK_RETURN, u"", 10},  {0, u"\r", 10},       {0, u"\n", 13},    {VK_DOWN, u"", 128},
        {VK_DELETE, u"", 127}, {0, u"a", 'a'},       {0, u"☺", 0x263A}, {VK_LEFT, u"", -1},
        {VK_BACK, u"", 8},     {VK_ESCAPE, u"", 27},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.want);
        if (k.vk != 0)
            headless_key(k.vk);
        else
            headless_type(k.typed);
        // With -1 no read is tried, as next would wait out its five seconds. The quiet below then
        // shows both that no record came for such a key and that no second one came for the rest.
        if (k.want >= 0) {
            Rec rec = next();
            EXPECT_EQ(rec.kind, 'k');
            EXPECT_EQ(rec.key, k.want);
        }
        EXPECT_TRUE(quiet());
    }
}

TEST_F(WinThread, MouseRecordsButtonsAndScreenPositions) {
    struct {
        bool shift;
        std::vector<WPARAM> press; // in this order, then released in reverse
        // Left is 1, middle 2 and right 4, but right counts as 2 while shift is down. So left and
        // right give 1 | 4 = 5, and shift with all three gives 1 | 2 | 2 = 3.
        int want;                  // buttons of the last press's record
    } cases[] = {
        {false, {MK_LBUTTON}, 1},
        {false, {MK_RBUTTON}, 4},
        {true, {MK_RBUTTON}, 2},
        {false, {MK_MBUTTON}, 2},
        {false, {MK_LBUTTON, MK_RBUTTON}, 5},
        {true, {MK_MBUTTON, MK_RBUTTON}, 2},
        {true, {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON}, 3},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.want);
        headless_modifiers(k.shift, false);
        for (WPARAM b : k.press) headless_press(hwnd, 7, 9, b);
        Rec last;
        // Each press sends a record with the buttons held so far, so the last one shows the full
        // set.
        for (size_t i = 0; i < k.press.size(); i++) last = next();
        EXPECT_EQ(last.kind, 'm');
        EXPECT_EQ(last.id, id);
        EXPECT_EQ(last.v[0], r.min.x + 7);
        EXPECT_EQ(last.v[1], r.min.y + 9);
        EXPECT_EQ(last.v[2], k.want);
        // The test before the decrement lets an unsigned index count down to 0 and stop there: for
        // two presses the body sees 1, then 0.
        for (size_t i = k.press.size(); i-- > 0;) headless_release(hwnd, 7, 9, k.press[i]);
        for (size_t i = 0; i < k.press.size(); i++) last = next();
        EXPECT_EQ(last.v[2], 0);
        EXPECT_TRUE(quiet());
    }
    // Held, the button keeps the mouse: motion outside the window comes in
    // negative client coordinates, which the record carries as such.
    headless_modifiers(false, false);
    headless_press(hwnd, 1, 1, MK_LBUTTON);
    // The capture is set by the window thread when it handles the press, so the test has to wait
    // before asking about it.
    idle();
    EXPECT_EQ(GetCapture(), hwnd);
    headless_mousemove(hwnd, -5, 7);
    headless_release(hwnd, -5, 7, MK_LBUTTON);
    // Skips the press's record; the one after it is the motion outside the window.
    next();
    Rec out = next();
    EXPECT_EQ(out.v[0], r.min.x - 5);
    EXPECT_EQ(out.v[1], r.min.y + 7);
    EXPECT_EQ(out.v[2], 1);
    EXPECT_EQ(next().v[2], 0);
    // No wait is needed here: winproc releases the capture before it writes the release record,
    // which has just been read.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(quiet());
}

TEST_F(WinThread, MouseTicksAreTheSystemsAtTheRecord) {
    DWORD before = GetTickCount();
    headless_mousemove(hwnd, 3, 4);
    Rec m = next();
    DWORD after = GetTickCount();
    EXPECT_EQ(m.kind, 'm');
    // The ticks fill all 32 bits, so a large count decodes as negative; the cast makes the
    // comparison unsigned again.
    EXPECT_GE((DWORD)m.v[3], before);
    EXPECT_LE((DWORD)m.v[3], after);
    // winmovemouse puts the pointer on the screen; the window under it hears.
    winmovemouse(r.min.x + 11, r.min.y + 12);
    m = next();
    EXPECT_EQ(m.v[0], r.min.x + 11);
    EXPECT_EQ(m.v[1], r.min.y + 12);
    // The system's pointer really moved; the record alone would not show that.
    EXPECT_EQ(headless_pointer().x, r.min.x + 11);
}

TEST_F(WinThread, TheClickThatActivatesIsNotTheProgramsAndNeitherIsItsDrag) {
    headless_deactivate();
    headless_mousemove(hwnd, 2, 2);
    EXPECT_TRUE(quiet()) << "inactive: no mouse";
    headless_press(hwnd, 2, 2, MK_LBUTTON); // activates it, by the click
    headless_mousemove(hwnd, 3, 3);
    EXPECT_TRUE(quiet());
    vyr::qlock(&winlock);
    // 1 is MSTATECLICKED: the press and the motion with the button held were both dropped.
    EXPECT_EQ(winbyid(id)->mstate, 1);
    vyr::qunlock(&winlock);
    headless_release(hwnd, 3, 3, MK_LBUTTON);
    // With no button held the state becomes active, and the release is itself the first record the
    // program gets, with buttons 0.
    Rec up = next();
    EXPECT_EQ(up.kind, 'm');
    EXPECT_EQ(up.v[2], 0);
    headless_mousemove(hwnd, 4, 4);
    EXPECT_EQ(next().v[0], r.min.x + 4);
    // Deactivated while dragging: the capture goes.
    headless_press(hwnd, 4, 4, MK_LBUTTON);
    next();
    headless_deactivate();
    EXPECT_TRUE(quiet());
    EXPECT_EQ(GetCapture(), nullptr);
    // The window is inactive by now, so the release is dropped as well.
    headless_release(hwnd, 4, 4, MK_LBUTTON);
    EXPECT_TRUE(quiet());
}

TEST_F(WinThread, PaletteMessagesRefreshWhenTheSystemPaletteChanged) {
    // Another palette realised first, so that realising ours maps entries.
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + 4 * sizeof(PALETTEENTRY));
    LOGPALETTE *lp = (LOGPALETTE *)buf.data();
    lp->palVersion = 0x300;
    lp->palNumEntries = 4;
    for (int i = 0; i < 4; i++) lp->palPalEntry[i] = {9, 9, 9, 0};
    HPALETTE other = CreatePalette(lp);
    // Takes the system palette's entries for other colours. The window's next RealizePalette then
    // has entries to map and returns non-zero, which is what makes realize ask for a repaint.
    auto scramble = [&] {
        HDC dc = GetDC(hwnd);
        SelectPalette(dc, other, FALSE);
        RealizePalette(dc);
        ReleaseDC(hwnd, dc);
    };
    scramble();
    SendMessageW(hwnd, WM_QUERYNEWPALETTE, 0, 0);
    Rec f = next();
    EXPECT_EQ(f.kind, 'r');
    EXPECT_TRUE(recteq(rectmake(f.v[0], f.v[1], f.v[2], f.v[3]), r));
    // The palette is already realised, so RealizePalette returns 0, nothing is invalidated and no
    // paint follows.
    SendMessageW(hwnd, WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_TRUE(quiet()) << "nothing changed the second time";
    scramble();
    // wparam names the window that caused the change. Answering a change of one's own by realising
    // again could go on without end, so these two are left to the default handling.
    SendMessageW(hwnd, WM_PALETTECHANGED, (WPARAM)hwnd, 0);
    SendMessageW(hwnd, WM_PALETTECHANGED, (WPARAM)msgwin, 0);
    EXPECT_TRUE(quiet()) << "its own change, or the hidden window's";
    // 0 is neither this window nor the hidden one, so it counts as another program's change.
    SendMessageW(hwnd, WM_PALETTECHANGED, 0, 0);
    EXPECT_EQ(next().kind, 'r');
    EXPECT_TRUE(quiet());
    DeleteObject(other);
}

// A cursor image with the given pixels: 'w' white, 'b' black, 'x' both bits.
Cursor picture(Point offset, std::vector<std::pair<Point, char>> pixels) {
    Cursor c{};
    c.offset = offset;
    for (auto &p : pixels) {
        // Rows are two bytes, leftmost pixel in the top bit: (9, 15) is byte 15 * 2 + 1 = 31, bit
        // 0x40. An 'x' fails both tests below and so sets its bit in both planes.
        int i = p.first.y * 2 + p.first.x / 8;
        uint8_t bit = 0x80 >> (p.first.x % 8);
        if (p.second != 'b') c.white[i] |= bit;
        if (p.second != 'w') c.black[i] |= bit;
    }
    return c;
}

// The AND and XOR bits of the cursor's pixel (x, y).
std::pair<int, int> bits(const Win32cursor &img, int x, int y) {
    // Rows are padded to whole bytes: at width 32 a row is 4 bytes, so (9, 15) is byte 61, shifted
    // right by 6.
    int i = y * ((img.w + 7) / 8) + x / 8, s = 7 - x % 8;
    return {img.andmask[i] >> s & 1, img.xormask[i] >> s & 1};
}

TEST(Mkcursor, MasksAndHotSpot) {
    // The screen is ANDed with the first bit, then XORed with the second: 1,0 leaves it as it is,
    // 0,0 gives black and 0,1 gives white.
    std::pair<int, int> transparent{1, 0}, black{0, 0}, white{0, 1};
    Cursor c = picture(
        ptmake(-8, -8),
        {{ptmake(0, 0), 'x'}, {ptmake(15, 0), 'w'}, {ptmake(9, 15), 'b'}, {ptmake(3, 3), 'w'}});
    HCURSOR h = mkcursor(&c);
    ASSERT_NE(h, nullptr);
    Win32cursor img;
    ASSERT_TRUE(win32_cursorimage(h, &img));
    EXPECT_EQ(img.w, 32);
    // The offset (-8, -8) with its sign turned.
    EXPECT_EQ(img.xhot, 8);
    EXPECT_EQ(img.yhot, 8);
    EXPECT_EQ(bits(img, 0, 0), black) << "black wins over white";
    EXPECT_EQ(bits(img, 15, 0), white);
    EXPECT_EQ(bits(img, 9, 15), black);
    EXPECT_EQ(bits(img, 3, 3), white);
    EXPECT_EQ(bits(img, 1, 0), transparent);
    // The 16 by 16 picture fills the top left quarter of the 32 by 32 cursor; the rest must let
    // the screen show through.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            if (x >= 16 || y >= 16) {
                ASSERT_EQ(bits(img, x, y), transparent) << x << "," << y;
            }
    DestroyCursor(h);

    Cursor none = picture(ptmake(0, 0), {});
    h = mkcursor(&none);
    ASSERT_TRUE(win32_cursorimage(h, &img));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) ASSERT_EQ(bits(img, x, y), transparent);
    DestroyCursor(h);

    // A hot spot off the picture: the system refuses, there is no cursor.
    Cursor off = picture(ptmake(1, 1), {});
    EXPECT_EQ(mkcursor(&off), nullptr);
}

TEST_F(WinThread, CursorChangesOnTheWindowThread) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    Cursor one = picture(ptmake(-1, -2), {{ptmake(1, 2), 'b'}});
    wincursor(&one);
    // The change is made by changecursor on the window thread, so the class can be read only after
    // waiting for it.
    idle();
    HCURSOR first = (HCURSOR)(ULONG_PTR)GetClassLongW(hwnd, GCL_HCURSOR);
    ASSERT_NE(first, arrow);
    EXPECT_EQ(headless_cursor(), first) << "shown at once";
    Win32cursor img;
    ASSERT_TRUE(win32_cursorimage(first, &img));
    EXPECT_EQ(img.xhot, 1);
    EXPECT_EQ(img.yhot, 2);
    EXPECT_EQ(bits(img, 1, 2), (std::pair<int, int>{0, 0}));

    Cursor two = picture(ptmake(0, 0), {{ptmake(0, 0), 'w'}});
    wincursor(&two);
    idle();
    HCURSOR second = (HCURSOR)(ULONG_PTR)GetClassLongW(hwnd, GCL_HCURSOR);
    EXPECT_NE(second, arrow);
    // changecursor destroys the old cursor once the new one is in the class and on the screen.
    EXPECT_FALSE(win32_cursorimage(first, &img)) << "the one before was destroyed";

    wincursor(nullptr);
    idle();
    EXPECT_EQ((HCURSOR)(ULONG_PTR)GetClassLongW(hwnd, GCL_HCURSOR), arrow);
    EXPECT_EQ(headless_cursor(), arrow);
    EXPECT_FALSE(win32_cursorimage(second, &img));
    vyr::qlock(&winlock);
    // Going back to the arrow does not clear cursorimage, so it still holds the last picture
    // given.
    EXPECT_EQ(memcmp(&cursorimage, &two, sizeof two), 0) << "the image is kept";
    vyr::qunlock(&winlock);

    // One the system refuses: the arrow stands in.
    Cursor off = picture(ptmake(1, 1), {});
    wincursor(&off);
    idle();
    EXPECT_EQ((HCURSOR)(ULONG_PTR)GetClassLongW(hwnd, GCL_HCURSOR), arrow);
    EXPECT_TRUE(DestroyCursor(arrow)) << "the arrow is never destroyed";
    // The image can still be read after the DestroyCursor call above, so the shared arrow survives
    // even that.
    EXPECT_TRUE(win32_cursorimage(arrow, &img));
}

// ---- the clipboard ----

std::string units(std::u16string s) {
    // The clipboard form includes the ending NUL unit: "abc" becomes 8 bytes.
    s += u'\0';
    return std::string((const char *)s.data(), 2 * s.size());
}

TEST(Clip, WriteGivesBothForms) {
    evfd();
    EXPECT_EQ(clipwrite("abc", 3), 3);
    std::string got;
    ASSERT_TRUE(headless_getclipboard(CF_UNICODETEXT, &got));
    EXPECT_EQ(got, units(u"abc"));
    ASSERT_TRUE(headless_getclipboard(CF_TEXT, &got));
    EXPECT_EQ(got, std::string("abc\0", 4));

    // The 8-bit form is the UTF-8 itself; the 16-bit one the decoded text.
    // Only the n bytes count: a character cut at the end decodes as errors.
    struct {
        const char *text;
        int n;
        std::u16string wide;
    } cases[] = {
        {"\xC3\xA9\xE2\x98\xBA", 5, u"é☺"},
        {"a\xE2\x98\xBA", 2, u"a\x80"},
        {"xy", 0, u""},
    };
    for (auto &k : cases) {
        ASSERT_EQ(clipwrite(k.text, k.n), k.n);
        ASSERT_TRUE(headless_getclipboard(CF_UNICODETEXT, &got));
        // The size follows the bytes given, not the characters decoded: 5 bytes of UTF-8 take 2 *
        // 5 + 2 = 12, though the two characters and their NUL fill just 6. The next check
        // therefore compares the front part alone.
        EXPECT_EQ(got.size(), 2u * k.n + 2) << "room for one unit a byte";
        EXPECT_EQ(got.substr(0, 2 * k.wide.size() + 2), units(k.wide));
        ASSERT_TRUE(headless_getclipboard(CF_TEXT, &got));
        EXPECT_EQ(got, std::string(k.text, k.n) + '\0');
    }
    char buf[16];
    // The last case left an empty text, which reads as 0 bytes and not as a failure.
    EXPECT_EQ(clipread(buf, sizeof buf), 0);
}

TEST(Clip, ReadKeepsToTheBuffer) {
    evfd();
    char buf[16];
    // 16-bit text: whole characters and a NUL within n.
    ASSERT_TRUE(headless_setclipboard({{CF_UNICODETEXT, units(u"aé☺b")}}));
    // a takes 1 byte and é 2; the three of ☺ would make 6, more than the 5 allowed, so reading
    // stops at 3 and the NUL still fits.
    EXPECT_EQ(clipread(buf, 5), 3);
    EXPECT_STREQ(buf, "a\xC3\xA9");
    EXPECT_EQ(clipread(buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "a\xC3\xA9\xE2\x98\xBA"
                      "b");
    EXPECT_EQ(clipread(buf, 0), 0);
    // 8-bit text only: at most n bytes and no NUL added.
    ASSERT_TRUE(headless_setclipboard({{CF_TEXT, std::string("hello\0", 6)}}));
    // The fill shows whether anything, a NUL included, is written past the count returned.
    memset(buf, '*', sizeof buf);
    EXPECT_EQ(clipread(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 4), "hel*");
    EXPECT_EQ(clipread(buf, sizeof buf), 5);
    // Another program's text need not end inside its memory.
    ASSERT_TRUE(headless_setclipboard({{CF_UNICODETEXT, std::string("o\0k\0", 4)}}));
    // Four bytes hold both letters and no NUL, so the size of the memory has to end the read.
    EXPECT_EQ(clipread(buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ok");
    ASSERT_TRUE(headless_setclipboard({{CF_TEXT, std::string("unended")}}));
    EXPECT_EQ(clipread(buf, sizeof buf), 7);
}

TEST(Clip, FailuresSayWhy) {
    evfd();
    char buf[16], err[vyr::ERRMAX];
    ASSERT_TRUE(headless_setclipboard({{99, "other"}}));
    EXPECT_EQ(clipread(buf, sizeof buf), -1);
    vyr::errstr(err);
    EXPECT_STREQ(err, "The request is not supported. ");
    // Open elsewhere: neither reading nor writing gets in, nor waits.
    ASSERT_TRUE(OpenClipboard(nullptr));
    vytest::Deadline d("another thread's refused read and write");
    std::thread([&] {
        char b[16], e[vyr::ERRMAX];
        EXPECT_EQ(clipread(b, sizeof b), -1);
        vyr::errstr(e);
        EXPECT_STREQ(e, "Access is denied. ");
        EXPECT_EQ(clipwrite("x", 1), -1);
    }).join();
    CloseClipboard();
}

// ---- record layouts ----

TEST(EventRecords, Layouts) {
    struct {
        std::vector<uint8_t> want;
        std::vector<uint8_t> got;
    } cases[] = {
        {{'m', 3, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 1, 0, 0, 0, 0xE8, 3, 0, 0},
         [] {
             std::vector<uint8_t> b(EVMAXLEN);
             b.resize(evmouse(b.data(), 3, -5, 7, 1, 1000));
             return b;
         }()},
        {{'r', 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x2C, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
         [] {
             std::vector<uint8_t> b(EVMAXLEN);
             b.resize(evrefresh(b.data(), 0, rectmake(1, 2, 300, INT32_MAX)));
             return b;
         }()},
        {{'t', 0x78, 0x56, 0x34, 0x12},
         [] {
             std::vector<uint8_t> b(EVMAXLEN);
             b.resize(evreshape(b.data(), 0x12345678));
             return b;
         }()},
        {{'k', 0x3A, 0x26},
         [] {
             std::vector<uint8_t> b(EVMAXLEN);
             b.resize(evkey(b.data(), 0x263A));
             return b;
         }()},
        {{'v', 2, 0, 0, 0, 1, 0, 0, 0},
         [] {
             std::vector<uint8_t> b(EVMAXLEN);
             b.resize(evseen(b.data(), 2, 1));
             return b;
         }()},
    };
    for (auto &k : cases) {
        const Evkind *kind = evkindof(k.want[0]);
        ASSERT_NE(kind, nullptr) << k.want[0];
        EXPECT_EQ(k.got, k.want) << kind->name;
        EXPECT_EQ(evlen(k.want[0]), (int)k.want.size()) << kind->name;
    }
    EXPECT_EQ(evlen('w'), 0) << "the ready byte is no record";
    EXPECT_EQ(evget32(cases[0].want.data() + 5), -5);
}

// ---- the end of the program, each in a process of its own ----

class WinEndDeathTest : public testing::Test {
  protected:
    // This style runs the test program afresh for the child. A plain fork would copy the process
    // without the window thread that earlier tests started.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Calls wininit itself and not through evfd, as the child process has no window thread yet.
int mainwindow(HWND *h) {
    int fd;
    wininit(&fd, nullptr, colortable);
    Rect r;
    int id = wincreate(&r, "end");
    *h = hwndof(id);
    return id;
}

[[noreturn]] void forever() {
    vytest::Deadline d("the window thread to end the program");
    for (;;) vyr::sleep(1000);
}

TEST_F(WinEndDeathTest, ClosingTheWindowEndsTheProgram) {
    EXPECT_EXIT(
        {
            HWND h;
            mainwindow(&h);
            headless_close(h);
            forever();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WinEndDeathTest, TheQuitMessageEndsTheLoopAndTheProgram) {
    EXPECT_EXIT(
        {
            HWND h;
            mainwindow(&h);
            PostMessageW(msgwin, WM_QUIT, 0, 0);
            forever();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WinEndDeathTest, NoDesktopAtAll) {
    EXPECT_EXIT(
        {
            headless_setscreen(0, 0);
            int fd;
            wininit(&fd, nullptr, colortable);
        },
        testing::ExitedWithCode(2), "wininit: No display is available for windows.");
}

TEST_F(WinEndDeathTest, AnUnknownActivationIsFatal) {
    EXPECT_EXIT(
        {
            HWND h;
            mainwindow(&h);
            SendMessageW(h, WM_ACTIVATE, 3, 0);
            forever();
        },
        testing::ExitedWithCode(2), "unknown WM_ACTIVE flag 3");
}

TEST_F(WinEndDeathTest, ACursorBeforeAnyWindowIsOnlyStored) {
    EXPECT_EXIT(
        {
            int fd;
            wininit(&fd, nullptr, colortable);
            Cursor c = picture(ptmake(0, 0), {{ptmake(2, 2), 'b'}});
            wincursor(&c);
            headless_idle(msgwin);
            bool stored = memcmp(&cursorimage, &c, sizeof c) == 0;
            bool untouched =
                installedcursor == nullptr && GetClassLongW(msgwin, GCL_HCURSOR) ==
                                                  (DWORD)(ULONG_PTR)LoadCursorW(nullptr, IDC_ARROW);
            vyr::exits(stored && untouched ? nullptr : "wrong");
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

// The start-up glue expects a program; the tests have none.
int appmain(int, char **) {
    return 0;
}
