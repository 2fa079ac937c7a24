// The window part on the headless desktop: windows belong to the thread that
// made them, messages sent from other threads wait for that thread's loop,
// paint messages come last, input becomes the messages a procedure expects.
#include "win32/headless.h"
#include "win32/inspect.h"
#include "win32/store.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// This program's resources: two icons, one of them also in the table under
// a name that differs only in case (the first of the two is found).
namespace {
// The top bytes differ on purpose: the icon test compares all four values, so a change to any of
// those bytes would show.
const uint32_t cross[4] = {0xFF000000, 0x00FFFFFF, 0x80FFFFFF, 0xFF123456};
const uint32_t dot[1] = {0xFFFF0000};
} // namespace
// The order counts: "Icon" must come before "ICON" for the 2 by 2 picture to be the one found. The
// entry with a null name closes the table.
const Win32resource win32_resources[] = {
    {"Icon", 2, 2, cross}, {"dot", 1, 1, dot}, {"ICON", 1, 1, dot}, {nullptr, 0, 0, nullptr}};

namespace {

enum : UINT {
    // Far enough from WM_USER and WM_USER + 1, which the tests use for their own messages.
    WM_GATE = WM_USER + 100,
};

// Holds a loop's thread inside its procedure until opened, so that what a
// test queues meanwhile is all there when the loop looks again.
struct Gate {
    // Guards open, which the test's thread writes and the loop's thread waits for.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Posts the gate's own address, so the object must live until the loop has come through wait.
    void hold(HWND h) {
        {
            std::lock_guard<std::mutex> g(m);
            // Closed before the message is posted; the other way round, the loop could reach wait
            // while open was still true and run straight through.
            open = false;
        }
        PostMessageW(h, WM_GATE, (WPARAM)this, 0);
    }
    // What was queued since hold is now handled in the order the loop chooses, not the order in
    // which the test happened to queue it.
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lk(m);
        // The condition is checked before sleeping, so a release that comes before the loop
        // reaches the gate is not lost.
        cv.wait(lk, [this] { return open; });
    }
};

// One call of the recording procedure, with the thread it ran on, which shows whether a send
// reached the window's owner.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    std::thread::id tid;
};

// The loops' threads append to the log while the test's thread reads and clears it.
std::mutex loglock;
std::vector<Seen> seenlog;
// Optional per-test behaviour of the recording procedure; the default
// procedure runs when it returns false.
std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)> hook;

// Logs first, then decides: the gate, the test's hook, and last the default procedure. A message
// is thus in the log even when a hook answers it, and the gate's own message shows up there too.
LRESULT recorder(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    {
        std::lock_guard<std::mutex> g(loglock);
        seenlog.push_back(Seen{hwnd, msg, wparam, lparam, std::this_thread::get_id()});
    }
    LRESULT r;
    // Ahead of the hook, so that no test's hook can swallow the gate's message.
    if (msg == WM_GATE) {
        ((Gate *)wparam)->wait();
        return 0;
    }
    // Called with loglock released: a hook may send messages, which come back into a recorder that
    // takes the lock.
    if (hook && hook(hwnd, msg, wparam, lparam, &r)) return r;
    // Ends the message loop of the thread that owned the window, which is what lets Loop's
    // destructor join it.
    if (msg == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void registerclass() {
    // The static is initialised once per program, so the class is registered by the first test
    // that needs it and shared by the later ones. A test that changes the class must put it back.
    static bool done = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recorder;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = u"Recorder";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(done);
}

// The messages of one window in order of arrival. Handles are compared by value, so this also
// works after the window has been destroyed.
std::vector<UINT> msgs(HWND hwnd) {
    std::lock_guard<std::mutex> g(loglock);
    std::vector<UINT> v;
    for (const Seen &s : seenlog)
        if (s.hwnd == hwnd) v.push_back(s.msg);
    return v;
}

// As msgs, for one message and with its parameters; the size of the result tells how often it
// came.
std::vector<Seen> seen(HWND hwnd, UINT msg) {
    std::lock_guard<std::mutex> g(loglock);
    std::vector<Seen> v;
    for (const Seen &s : seenlog)
        if (s.hwnd == hwnd && s.msg == msg) v.push_back(s);
    return v;
}

// Tests call this between steps so that counts start from zero, usually once headless_idle has let
// the loop catch up.
void clearlog() {
    std::lock_guard<std::mutex> g(loglock);
    seenlog.clear();
}

// A thread that makes one window and runs the message loop until it is
// destroyed; the loop's end code is kept.
class Loop {
  public:
    // The window is made inside the new thread, since a window belongs to the thread that creates
    // it. The constructor returns once the handle is there, so tests can use hwnd at once.
    explicit Loop(DWORD style = WS_OVERLAPPEDWINDOW) {
        registerclass();
        t = std::thread([this, style] {
            HWND h = CreateWindowExW(0, u"Recorder", u"loop", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
            {
                std::lock_guard<std::mutex> g(m);
                hwnd = h;
                // Set even when the creation failed, or the constructor would wait without end;
                // tests check hwnd for null where it matters.
                ready = true;
            }
            cv.notify_all();
            if (h == nullptr) return;
            MSG msg;
            BOOL r;
            // GetMessageW gives 0 for the quit message and -1 for an error. Both end the loop, and
            // code tells them apart.
            while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            code = r == 0 ? (int)msg.wParam : -1;
        });
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return ready; });
    }
    // WM_CLOSE makes the default procedure destroy the window, the recorder then posts the quit
    // message, and the loop ends. The log is cleared after the join, when this thread can add
    // nothing more.
    ~Loop() {
        if (hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        t.join();
        clearlog();
    }
    // Set to null by a test whose window's thread has already gone, so that the destructor posts
    // nothing.
    HWND hwnd = nullptr;
    std::thread::id tid() const { return t.get_id(); }
    int code = 0;
    // Public, so that a test can join the thread itself and look at code afterwards.
    std::thread t;

  private:
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
};

class Window : public testing::Test {
  protected:
    // Sends, idles and loops all wait for another thread.
    vytest::Deadline watch{"the window threads to handle the case's messages", 20};
    // Puts back what the tests share. It runs after the test's body, when its Loop objects have
    // been destroyed and their threads joined, so no procedure is reading hook while it is reset.
    void TearDown() override {
        hook = nullptr;
        headless_setscreen(1024, 768);
        headless_modifiers(false, false);
    }
};

TEST_F(Window, ClassesAndCreationErrors) {
    registerclass();
    WNDCLASSA wc{};
    wc.lpfnWndProc = recorder;
    wc.lpszClassName = "RECORDER"; // names compare without regard to case
    // The class is already there as "Recorder", registered wide; the narrow registration under
    // capitals meets the same entry.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExW(0, u"nosuchclass", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANNOT_FIND_WND_CLASS);
    // A desktop without area counts as no display. It gets its size back before the next creation,
    // which has to succeed.
    headless_setscreen(0, 0);
    EXPECT_EQ(CreateWindowExW(0, u"Recorder", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_DISPLAY);
    headless_setscreen(1024, 768);
    // The A variant takes UTF-8: the title comes back as the same text.
    HWND h = CreateWindowExA(0, "recorder",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x98\xBA",
                             0, 10, 20, 108, 128, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    WCHAR title[32];
    GetWindowTextW(h, title, 32);
    EXPECT_EQ(std::u16string(title), u"Grüße ☺");
    EXPECT_TRUE(IsWindowUnicode(h)) << "the class was registered wide";
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
    // No WM_SHOWWINDOW and no activation appear, because the style is 0 and the window is never
    // shown. Size and move follow the creation even so.
    std::vector<UINT> want = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(msgs(h), want);
    clearlog();
}

TEST_F(Window, PlacementAndClientArea) {
    registerclass();
    // Outer rectangle (10, 20) to (118, 148): the frame is 4 on three sides, 24 on top.
    HWND h = CreateWindowExW(0, u"Recorder", u"", WS_OVERLAPPEDWINDOW, 10, 20, 108, 128, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    WINDOWPLACEMENT wp{};
    // wp is zeroed, so its length is 0 and the call is refused.
    EXPECT_FALSE(GetWindowPlacement(h, &wp)) << "the record's length must be set";
    wp.length = sizeof wp;
    // Three 4-byte fields, two points of 8 bytes and a rectangle of 16: 12 + 16 + 16 = 44.
    ASSERT_EQ(sizeof wp, 44u);
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, (UINT)SW_SHOWNORMAL) << "also before it is shown";
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 148);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    // 10 + 4 = 14 and 20 + 24 = 44. The client size below follows likewise: 108 - 8 = 100 and 128
    // - 28 = 100.
    EXPECT_EQ(p.x, 14);
    EXPECT_EQ(p.y, 44);
    RECT c;
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 100);
    EXPECT_EQ(c.bottom, 100);
    // The white class brush: the client area is white before anything is drawn.
    EXPECT_EQ(win32_getpixel(h, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(win32_getpixel(h, 99, 99), 0xFFFFFFu);
    DestroyWindow(h);
    clearlog();
}

// Shows that a send crosses threads both ways: the message runs on the loop's thread, and its
// result comes back to the sender.
TEST_F(Window, SendFromAnotherThreadRunsOnTheOwnersLoop) {
    Loop loop;
    ASSERT_NE(loop.hwnd, nullptr);
    hook = [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT *r) {
        if (msg != WM_USER) return false;
        *r = (LRESULT)wp * 2;
        return true;
    };
    // The hook doubles wparam, so 42 can only have come back from the procedure.
    EXPECT_EQ(SendMessageW(loop.hwnd, WM_USER, 21, 0), 42);
    std::vector<Seen> s = seen(loop.hwnd, WM_USER);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].tid, loop.tid());
    EXPECT_NE(s[0].tid, std::this_thread::get_id());
}

TEST_F(Window, SendsBetweenTwoThreadsDoNotDeadlock) {
    // Each loop's procedure, asked with WM_USER, asks the other's window
    // with WM_USER + 1 while the first sender is still waiting.
    Loop a, b;
    // Static, because the hook captures nothing and runs on the loops' threads.
    static HWND other[2];
    other[0] = b.hwnd;
    other[1] = a.hwnd;
    static HWND first;
    first = a.hwnd;
    hook = [](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT *r) {
        // Worked through for the first send: a gets 1 and asks b with 2, b answers 2 * 10 = 20,
        // and a returns 20 + 100 = 120. By the same rule 4 gives 150 and 5 gives 160.
        if (msg == WM_USER) {
            *r = SendMessageW(other[h == first ? 0 : 1], WM_USER + 1, wp + 1, 0) + 100;
            return true;
        }
        if (msg == WM_USER + 1) {
            *r = (LRESULT)wp * 10;
            return true;
        }
        return false;
    };
    EXPECT_EQ(SendMessageW(a.hwnd, WM_USER, 1, 0), 120);
    // b asks a while a waits for b's answer: a handles it inside its wait.
    std::thread t([&] { EXPECT_EQ(SendMessageW(b.hwnd, WM_USER, 4, 0), 150); });
    // Both sends run at once, so each loop may be waiting for the other. Without handling sent
    // messages inside that wait, neither would answer.
    std::thread u([&] { EXPECT_EQ(SendMessageW(a.hwnd, WM_USER, 5, 0), 160); });
    t.join();
    u.join();
}

TEST_F(Window, PaintComesWhenNothingElseWaits) {
    Loop loop;
    HWND h = loop.hwnd;
    ShowWindow(h, SW_SHOW); // from another thread: the messages go to the loop
    // Waits until the loop has nothing left to do; counting the messages earlier would race with
    // it.
    headless_idle(h);
    EXPECT_EQ(seen(h, WM_PAINT).size(), 1u) << "showing invalidates the whole client area";
    clearlog();
    // Static for the hook's sake. The test reads it after headless_idle, when the paint is over.
    static RECT painted;
    hook = [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT *r) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
    RECT a{1, 2, 3, 4}, b{10, 1, 20, 3};
    Gate gate;
    // With the loop held, both invalidations and both posted messages are in place before it
    // chooses. Otherwise it could paint after the first rectangle.
    gate.hold(h);
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    PostMessageW(h, WM_USER, 0, 0);
    PostMessageW(h, WM_USER + 1, 0, 0);
    gate.release();
    headless_idle(h);
    std::vector<UINT> want = {WM_GATE, WM_USER, WM_USER + 1, WM_PAINT};
    EXPECT_EQ(msgs(h), want) << "posted messages first, then one paint for the union";
    // The union of (1, 2, 3, 4) and (10, 1, 20, 3) takes the smallest left and top and the largest
    // right and bottom: (1, 1, 20, 4).
    EXPECT_EQ(painted.left, 1);
    EXPECT_EQ(painted.top, 1);
    EXPECT_EQ(painted.right, 20);
    EXPECT_EQ(painted.bottom, 4);
    RECT u;
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE)) << "BeginPaint validated it";
    // Hidden, a window gets no paint until it is shown again.
    clearlog();
    ShowWindow(h, SW_HIDE);
    // The area is recorded although the window is hidden, but a hidden window is passed over when
    // a paint message is sought.
    InvalidateRect(h, nullptr, FALSE);
    headless_idle(h);
    EXPECT_TRUE(seen(h, WM_PAINT).empty());
}

// Two invalidations before one paint: an erase asked for by either is done
// once, over the whole area painted, whatever the other asked.
TEST_F(Window, AnEraseAskedForIsNotCancelledByALaterInvalidation) {
    Loop loop;
    HWND h = loop.hwnd;
    ShowWindow(h, SW_SHOW);
    headless_idle(h);
    // Paints nothing itself, so the pixels checked below show the erasing alone. WM_ERASEBKGND is
    // not taken here and goes on to the default procedure.
    hook = [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT *r) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
    const RECT a{0, 0, 10, 10}, b{20, 0, 30, 10};
    const std::vector<uint32_t> black(30 * 10, 0);
    struct Row {
        BOOL first, second;
        bool erased;
    } rows[] = {
        {TRUE, FALSE, true}, {FALSE, TRUE, true}, {TRUE, TRUE, true}, {FALSE, FALSE, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "erase " << r.first << " then " << r.second);
        // Blackens the area again for each row, or the white left by the row before would pass for
        // an erase.
        win32_storewrite(h, 0, 0, 30, 10, black.data(), 30);
        clearlog();
        Gate gate;
        // Holds the loop so that both invalidations fall before a single paint.
        gate.hold(h);
        InvalidateRect(h, &a, r.first);
        InvalidateRect(h, &b, r.second);
        gate.release();
        headless_idle(h);
        EXPECT_EQ(seen(h, WM_PAINT).size(), 1u);
        EXPECT_EQ(seen(h, WM_ERASEBKGND).size(), r.erased ? 1u : 0u);
        // The class's white brush over the union, between the two as well.
        uint32_t want = r.erased ? 0xFFFFFF : 0;
        // The middle point, (15, 5), lies in neither rectangle but within their union (0, 0) to
        // (30, 10).
        for (POINT p : {POINT{5, 5}, POINT{15, 5}, POINT{25, 5}})
            EXPECT_EQ(win32_getpixel(h, p.x, p.y), want) << p.x << "," << p.y;
    }
}

// PostQuitMessage is called while another message is already waiting. That message must still be
// handled before the loop ends with the code given.
TEST_F(Window, QuitEndsTheLoopAfterWhatWasPosted) {
    Loop loop;
    HWND h = loop.hwnd;
    hook = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT *r) {
        if (msg != WM_USER) return false;
        PostQuitMessage(3);
        *r = 0;
        return true;
    };
    Gate gate;
    // Makes sure WM_USER + 1 is in the queue before the hook asks to quit.
    gate.hold(h);
    PostMessageW(h, WM_USER, 0, 0);
    PostMessageW(h, WM_USER + 1, 0, 0);
    gate.release();
    // The loop ends by the quit message alone, with its window not destroyed. After the join, code
    // and the log can be read without a race.
    loop.t.join();
    EXPECT_EQ(loop.code, 3);
    std::vector<UINT> got;
    // Leaves out the gate's message and the ones from the window's creation, which lie below
    // WM_USER.
    for (UINT m : msgs(h))
        if (m >= WM_USER && m != WM_GATE) got.push_back(m);
    std::vector<UINT> want = {WM_USER, WM_USER + 1};
    EXPECT_EQ(got, want);
    // The thread has gone: a send now answers 0 at once.
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    // Loop's destructor joins t, and joining a thread twice throws, so an empty one takes its
    // place.
    loop.t = std::thread([] {});
    // Keeps the destructor from posting WM_CLOSE to a window whose thread no longer runs.
    loop.hwnd = nullptr;
}

TEST_F(Window, MovesSizesAndMinimising) {
    Loop loop;
    HWND h = loop.hwnd;
    ShowWindow(h, SW_SHOW);
    headless_idle(h);
    RECT c;
    GetClientRect(h, &c);
    int w = c.right, ht = c.bottom;
    uint32_t red = 0xFF0000;
    // Marks one pixel, which must survive the resize below.
    win32_storewrite(h, 0, 0, 1, 1, &red, 1);
    clearlog();

    // The negative y checks that each half of the packed position is read back with its sign.
    headless_move(h, 300, -20);
    headless_resize(h, w + 10, ht);
    headless_idle(h);
    std::vector<Seen> mv = seen(h, WM_MOVE), sz = seen(h, WM_SIZE);
    // A move sends no WM_SIZE and a resize no WM_MOVE, hence one of each.
    ASSERT_EQ(mv.size(), 1u);
    EXPECT_EQ((int16_t)LOWORD(mv[0].lparam), 300);
    EXPECT_EQ((int16_t)HIWORD(mv[0].lparam), -20);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_EQ(sz[0].wparam, (WPARAM)SIZE_RESTORED);
    EXPECT_EQ(LOWORD(sz[0].lparam), w + 10);
    EXPECT_EQ(win32_getpixel(h, 0, 0), red) << "a resize keeps what the store held";
    // w + 5 lies in the strip from w to w + 9 that the resize uncovered, and that strip is filled
    // with the class's white.
    EXPECT_EQ(win32_getpixel(h, w + 5, 0), 0xFFFFFFu) << "and erases what it uncovers";

    clearlog();
    headless_minimize(h);
    headless_idle(h);
    sz = seen(h, WM_SIZE);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_EQ(sz[0].wparam, (WPARAM)SIZE_MINIMIZED);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(h, &wp);
    EXPECT_EQ(wp.showCmd, (UINT)SW_SHOWMINIMIZED);
    // 300 - 4 = 296 and -20 - 24 = -44: the last normal place. Minimising must not write over it.
    EXPECT_EQ(wp.rcNormalPosition.left, 300 - 4) << "the restored outer rectangle";
    EXPECT_EQ(wp.rcNormalPosition.top, -20 - 24);
    GetClientRect(h, &c);
    // The client area counts as empty while minimised.
    EXPECT_EQ(c.right, 0);

    clearlog();
    headless_restore(h);
    headless_idle(h);
    sz = seen(h, WM_SIZE);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_EQ(sz[0].wparam, (WPARAM)SIZE_RESTORED);
    // Restoring invalidates the whole client area, even if nothing was invalidated while the
    // window was minimised.
    EXPECT_EQ(seen(h, WM_PAINT).size(), 1u) << "a restored window is painted again";
}

// TranslateMessage types the control characters: control with each letter
// gives 1 to 26, the keys just outside the letters nothing, return, back
// space, tab and escape theirs. It goes by the control key as it was when
// the key went down, not as it is when the loop gets round to the message:
// every key is pressed before the loop reads the first, the control key
// changing between them.
TEST_F(Window, TranslationTypesControlCharacters) {
    // All bits set, a value that none of the characters expected below has.
    const WPARAM NONE = ~(WPARAM)0;
    struct Row {
        bool control;
        WPARAM vk;
        WPARAM want; // the WM_CHAR after the key's WM_KEYDOWN, or NONE
    };
    std::vector<Row> rows;
    // A gives 1, C gives 3 and Z gives 26.
    for (WPARAM vk = 'A'; vk <= 'Z'; vk++) rows.push_back({true, vk, vk - 'A' + 1});
    // The edges: the codes 64 and 91 on either side of the letters, a digit, and 'a', which is not
    // the code of a letter key. Plain letters give nothing here, since their characters come as
    // typed text.
    std::vector<Row> more = {
        {true, 'A' - 1, NONE},  {true, 'Z' + 1, NONE},  {true, '0', NONE},
        {true, 'a', NONE},      {false, 'A', NONE},     {false, 'Z', NONE},
        {true, VK_RETURN, 10},  {false, VK_RETURN, 13}, {false, VK_BACK, 8},
        {true, VK_BACK, 127},   {false, VK_TAB, 9},     {true, VK_TAB, 9},
        {false, VK_ESCAPE, 27}, {true, VK_SHIFT, NONE}, {true, VK_CONTROL, NONE},
    };
    rows.insert(rows.end(), more.begin(), more.end());

    registerclass();
    // Made on the test's own thread, so the keys stay queued until the loop below fetches them.
    HWND h = CreateWindowExW(0, u"Recorder", u"keys", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(h, nullptr);
    ShowWindow(h, SW_SHOW);
    // Keys go to the window with the focus, so the rest depends on this.
    ASSERT_EQ(GetFocus(), h);
    for (const Row &r : rows) {
        // Changes the control key between presses while no message has been read yet. At the time
        // of reading it is up for every key, so the state must have been kept with each press.
        headless_modifiers(false, r.control);
        headless_key(r.vk);
    }
    headless_modifiers(false, false);
    std::vector<WPARAM> got;
    MSG msg;
    size_t ups = 0;
    // Ends when each key has come up once, as no quit message is due.
    while (ups < rows.size() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Each key first counts as typing nothing; a WM_CHAR that arrives before the next key
        // replaces that entry.
        if (msg.message == WM_KEYDOWN) got.push_back(NONE);
        if (msg.message == WM_CHAR && !got.empty()) got.back() = msg.wParam;
        if (msg.message == WM_KEYUP) ups++;
        // Queues the WM_CHAR for the key just fetched, which a later round of this loop then
        // records.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(got[i], rows[i].want)
            << "key 0x" << std::hex << rows[i].vk << (rows[i].control ? " with control" : "");
    DestroyWindow(h);
    clearlog();
}

// Follows one pointer and one keyboard across two windows on separate threads: activation by a
// click, keys going to the focus, and motion going to the window that holds the capture.
TEST_F(Window, InputBecomesMessages) {
    Loop a, b;
    ShowWindow(a.hwnd, SW_SHOW);
    ShowWindow(b.hwnd, SW_SHOW); // b is active now
    headless_idle(a.hwnd);
    headless_idle(b.hwnd);
    EXPECT_EQ(GetActiveWindow(), b.hwnd);
    clearlog();

    // A press on the inactive window activates it first, by the click.
    headless_modifiers(true, false);
    headless_press(a.hwnd, 5, 6, MK_RBUTTON);
    headless_idle(a.hwnd);
    headless_idle(b.hwnd);
    std::vector<UINT> got = msgs(a.hwnd);
    ASSERT_GE(got.size(), 2u);
    std::vector<Seen> act = seen(a.hwnd, WM_ACTIVATE);
    ASSERT_EQ(act.size(), 1u);
    EXPECT_EQ(LOWORD(act[0].wparam), WA_CLICKACTIVE);
    std::vector<Seen> down = seen(a.hwnd, WM_RBUTTONDOWN);
    ASSERT_EQ(down.size(), 1u);
    // Button and modifier share wparam: the right button's bit together with the one for shift.
    EXPECT_EQ(down[0].wparam, (WPARAM)(MK_RBUTTON | MK_SHIFT));
    // x in the low half and y in the high half: 5 + 6 * 65536 = 393221.
    EXPECT_EQ(down[0].lparam, (LPARAM)(5 | 6 << 16));
    std::vector<Seen> deact = seen(b.hwnd, WM_ACTIVATE);
    ASSERT_EQ(deact.size(), 1u);
    // The window that loses activation is told as well, on its own thread.
    EXPECT_EQ(LOWORD(deact[0].wparam), WA_INACTIVE);
    EXPECT_EQ(seen(a.hwnd, WM_SETCURSOR).size(), 1u) << "the pointer over it asks for a cursor";
    EXPECT_EQ(headless_cursor(), LoadCursorW(nullptr, IDC_ARROW));
    headless_release(a.hwnd, 5, 6, MK_RBUTTON);
    headless_modifiers(false, false);

    // The default procedure gave a the focus on activation: keys go there,
    // and the loop's TranslateMessage types return as 13.
    EXPECT_EQ(GetFocus(), a.hwnd);
    clearlog();
    headless_key(VK_RETURN);
    // Typed text comes as a character without key messages, which explains the lone WM_CHAR at the
    // end of want.
    headless_type(u"é");
    headless_idle(a.hwnd);
    std::vector<UINT> keys;
    for (UINT m : msgs(a.hwnd))
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) keys.push_back(m);
    std::vector<UINT> want = {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_CHAR};
    EXPECT_EQ(keys, want);
    std::vector<Seen> chars = seen(a.hwnd, WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wparam, 13u);
    EXPECT_EQ(chars[1].wparam, (WPARAM)u'é');
    EXPECT_TRUE(seen(b.hwnd, WM_CHAR).empty());

    // While b has captured the mouse, it gets a's motion in its own coordinates.
    POINT pa{0, 0}, pb{0, 0};
    ClientToScreen(a.hwnd, &pa);
    ClientToScreen(b.hwnd, &pb);
    SetCapture(b.hwnd);
    clearlog();
    headless_mousemove(a.hwnd, 1, 2);
    headless_idle(b.hwnd);
    std::vector<Seen> mv = seen(b.hwnd, WM_MOUSEMOVE);
    ASSERT_EQ(mv.size(), 1u);
    // a's point goes to screen coordinates by adding a's origin, then to b's by taking b's away.
    // The result may be negative, hence the signed cast.
    EXPECT_EQ((int16_t)LOWORD(mv[0].lparam), pa.x + 1 - pb.x);
    EXPECT_EQ((int16_t)HIWORD(mv[0].lparam), pa.y + 2 - pb.y);
    EXPECT_TRUE(seen(a.hwnd, WM_MOUSEMOVE).empty());
    // The capture is shared state and would send the pointer input of later tests to this window.
    ReleaseCapture();
}

TEST_F(Window, Cursors) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)), arrow) << "one shared arrow";
    // Handles pass through SetClassLongW as a 32-bit LONG. Staying below 0x80000000 also keeps the
    // sign bit clear, so widening the value gives the same handle back.
    EXPECT_LT((ULONG_PTR)arrow, 0x80000000u) << "fits a class field of 32 bits";
    // No resource of this program has that name.
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), u"pointer"), nullptr);
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);

    // One bit a pixel: 32 pixels make 4 bytes a row, and 32 rows make 128 bytes.
    uint8_t andm[4 * 32], xorm[4 * 32] = {};
    memset(andm, 0xFF, sizeof andm);
    andm[0] = 0x7F; // pixel (0, 0) black
    // The columns run from 0 to 31, so a hot spot at 32 is just past the edge.
    EXPECT_EQ(CreateCursor(nullptr, 32, 0, 32, 32, andm, xorm), nullptr) << "hot spot outside";
    HCURSOR c = CreateCursor(nullptr, 3, 4, 32, 32, andm, xorm);
    ASSERT_NE(c, nullptr);
    Win32cursor img;
    ASSERT_TRUE(win32_cursorimage(c, &img));
    EXPECT_EQ(img.xhot, 3);
    EXPECT_EQ(img.yhot, 4);
    EXPECT_EQ(img.andmask[0], 0x7F);
    HCURSOR before = GetCursor();
    // SetCursor returns the cursor that was set until then.
    EXPECT_EQ(SetCursor(c), before);
    EXPECT_EQ(headless_cursor(), c);
    EXPECT_TRUE(DestroyCursor(c));
    // The first call ended the handle, so the second fails and sets the error.
    EXPECT_FALSE(DestroyCursor(c));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_FALSE(win32_cursorimage(c, &img));
    // The call reports success, yet the image is still there afterwards, because a shared cursor
    // is not the caller's to destroy.
    EXPECT_TRUE(DestroyCursor(arrow)) << "a shared cursor outlives it";
    EXPECT_TRUE(win32_cursorimage(arrow, &img));
    EXPECT_EQ(img.sysid, 32512);

    // The class cursor: SetClassLong gives the one before, and the default
    // procedure shows the class's when asked.
    Loop loop;
    HCURSOR mine = CreateCursor(nullptr, 0, 0, 32, 32, andm, xorm);
    EXPECT_EQ(SetClassLongW(loop.hwnd, GCL_HCURSOR, (LONG)(ULONG_PTR)mine),
              (DWORD)(ULONG_PTR)arrow);
    // No hook is set in this test, so the message reaches the default procedure, which shows the
    // class's cursor.
    SendMessageW(loop.hwnd, WM_SETCURSOR, (WPARAM)loop.hwnd, HTCLIENT);
    EXPECT_EQ(headless_cursor(), mine);
    EXPECT_EQ(SetClassLongW(loop.hwnd, GCL_HCURSOR, 12345), 0u) << "not a cursor";
    // The Recorder class outlives this test and mine is destroyed below, so the class gets its
    // arrow back first.
    SetClassLongW(loop.hwnd, GCL_HCURSOR, (LONG)(ULONG_PTR)arrow);
    SetCursor(arrow);
    DestroyCursor(mine);
}

TEST_F(Window, IconsOfTheProgramsResourcesReachTheDesktop) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(module, u"icon");
    ASSERT_NE(icon, nullptr);
    // The same handle, not merely an equal picture: the name is matched without regard to case and
    // leads to one record.
    EXPECT_EQ(LoadIconA(module, "iCoN"), icon) << "one record, whatever the case";
    HICON other = LoadIconW(module, u"DOT");
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, icon);
    // Near misses: a name cut short, one too long, one with a letter outside ASCII, and the right
    // name without the module.
    struct {
        HINSTANCE inst;
        const char16_t *name;
    } missing[] = {
        {module, u"ico"}, {module, u"icons"}, {module, u"ic\u00f3n"}, {nullptr, u"icon"}};
    for (auto &m : missing) {
        // Cleared each time, so that the code left by the round before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(LoadIconW(m.inst, m.name), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    EXPECT_EQ(LoadCursorW(module, u"icon"), nullptr) << "an icon is no cursor";
    // Reports success without effect, as loading the icon again below gives the same handle.
    EXPECT_TRUE(DestroyCursor(icon));
    EXPECT_EQ(LoadIconW(module, u"icon"), icon) << "a loaded resource is shared, never destroyed";

    // A window shows its class's icon; the predefined one has no pixels here.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hIcon = icon;
    wc.lpszClassName = u"Iconic";
    ASSERT_NE(RegisterClassW(&wc), 0);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = u"Plain";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND h = CreateWindowExW(0, u"Iconic", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, module, nullptr);
    HWND plain = CreateWindowExW(0, u"Plain", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, module, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(plain, nullptr);
    int w, ht;
    // The pixels come back unchanged, alpha included, which also shows that the first of the two
    // matching entries was used.
    EXPECT_EQ(headless_icon(h, &w, &ht), std::vector<uint32_t>(cross, cross + 4));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(ht, 2);
    EXPECT_TRUE(headless_icon(plain, &w, &ht).empty());
    EXPECT_EQ(w, 0);
    DestroyWindow(h);
    DestroyWindow(plain);
    // The desktop lets go of the icon together with its window.
    EXPECT_TRUE(headless_icon(h, &w, &ht).empty());
}

TEST_F(Window, SetCursorPosMovesThePointerOverAWindow) {
    Loop loop;
    // A hidden window is not found under the pointer and would get no motion.
    ShowWindow(loop.hwnd, SW_SHOW);
    headless_idle(loop.hwnd);
    clearlog();
    POINT o{0, 0};
    ClientToScreen(loop.hwnd, &o);
    // Takes screen coordinates, so the window's origin is added here and must be gone again from
    // the message: 7 + 9 * 65536 = 589831.
    SetCursorPos(o.x + 7, o.y + 9);
    headless_idle(loop.hwnd);
    EXPECT_EQ(headless_pointer().x, o.x + 7);
    std::vector<Seen> mv = seen(loop.hwnd, WM_MOUSEMOVE);
    ASSERT_EQ(mv.size(), 1u);
    EXPECT_EQ(mv[0].lparam, (LPARAM)(7 | 9 << 16));
}

TEST_F(Window, ClipboardIsOneThreadsAtATime) {
    // Changing the clipboard takes an open one; nobody has opened it yet.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Ownership goes by thread, so another thread of the same program is refused. It is joined at
    // once, while this one still has the clipboard open.
    std::thread([] {
        EXPECT_FALSE(OpenClipboard(nullptr));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_FALSE(headless_setclipboard({{CF_TEXT, "x"}})) << "another program waits too";
    ASSERT_TRUE(EmptyClipboard());
    // Three letters and the closing NUL; the size read back below counts that NUL too.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(h), "abc", 4);
    GlobalUnlock(h);
    // On success the memory belongs to the clipboard, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
    EXPECT_EQ(GetClipboardData(CF_TEXT), h);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not made from the 8-bit text";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    ASSERT_TRUE(CloseClipboard());
    std::string bytes;
    // Read after the close, when the desktop has what was set.
    ASSERT_TRUE(headless_getclipboard(CF_TEXT, &bytes));
    EXPECT_EQ(bytes, std::string("abc", 4));

    // The length is given because the bytes contain zeros: two UTF-16 units and a closing one make
    // 6 bytes.
    ASSERT_TRUE(headless_setclipboard({{CF_UNICODETEXT, std::string("h\0i\0\0\0", 6)}}));
    EXPECT_FALSE(headless_getclipboard(CF_TEXT, &bytes)) << "emptied first";
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL u = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(GlobalSize(u), 6u);
    EXPECT_EQ(std::u16string((const char16_t *)GlobalLock(u)), u"hi");
    GlobalUnlock(u);
    CloseClipboard();
    // The one open has been closed already, so a second close fails.
    EXPECT_FALSE(CloseClipboard());

    // Opened again by the thread that has it open, it keeps what was put there.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL t = GlobalAlloc(GMEM_MOVEABLE, 3);
    memcpy(GlobalLock(t), "xy", 3);
    GlobalUnlock(t);
    EXPECT_EQ(SetClipboardData(CF_TEXT, t), t);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_TEXT), t);
    // One close is enough after two opens by the same thread: the desktop can read the text right
    // after it.
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(headless_getclipboard(CF_TEXT, &bytes));
    EXPECT_EQ(bytes, std::string("xy", 3));
}

// What another program left on the clipboard is gone once it is emptied:
// nothing reads back, whether or not it was read before, and at the close
// the desktop holds nothing either.
TEST_F(Window, EmptiedClipboardHoldsNothing) {
    // Both ways round, since a format that was read may be held on this side as well as on the
    // desktop, and emptying has to clear both.
    for (bool readfirst : {false, true}) {
        SCOPED_TRACE(readfirst ? "read before emptying" : "emptied at once");
        // "old" in both formats, each with its NUL: 4 bytes as 8-bit text and 4 units of 2 bytes,
        // 8 in all, as UTF-16.
        ASSERT_TRUE(headless_setclipboard(
            {{CF_TEXT, std::string("old", 4)}, {CF_UNICODETEXT, std::string("o\0l\0d\0\0\0", 8)}}));
        ASSERT_TRUE(OpenClipboard(nullptr));
        if (readfirst) {
            ASSERT_NE(GetClipboardData(CF_TEXT), nullptr);
        }
        ASSERT_TRUE(EmptyClipboard());
        // Both formats are asked for, so neither can remain behind the other.
        for (UINT f : {CF_TEXT, CF_UNICODETEXT}) {
            EXPECT_EQ(GetClipboardData(f), nullptr) << f;
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED) << f;
        }
        ASSERT_TRUE(CloseClipboard());
        std::string bytes;
        for (UINT f : {CF_TEXT, CF_UNICODETEXT})
            EXPECT_FALSE(headless_getclipboard(f, &bytes)) << f << " still holds " << bytes;
        // Opening again must not bring back what the desktop had before.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "opened again";
        ASSERT_TRUE(CloseClipboard());
    }
}

// The lock count goes from 0 to 2 and back. GlobalUnlock tells whether the block is still locked,
// so its FALSE has two meanings that the last error separates.
TEST_F(Window, MovableMemoryCountsItsLocks) {
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
    ASSERT_NE(m, nullptr);
    uint8_t *p = (uint8_t *)GlobalLock(m);
    ASSERT_NE(p, nullptr);
    // A movable block's handle is not its address; the bytes are reached through GlobalLock.
    EXPECT_NE((void *)p, m);
    EXPECT_EQ(p[9], 0);
    // The second lock raises the count to 2 and gives the same address.
    EXPECT_EQ(GlobalLock(m), p);
    EXPECT_TRUE(GlobalUnlock(m)) << "still locked once";
    // The count reaches 0: FALSE with ERROR_SUCCESS means unlocked, while the next call finds
    // nothing locked and fails.
    EXPECT_FALSE(GlobalUnlock(m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalSize(m), 10u);
    EXPECT_EQ(GlobalFree(m), nullptr);
    // GlobalFree returns null when it worked and the handle when it did not, so the second call
    // reports a failure.
    EXPECT_EQ(GlobalFree(m), m);
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 3);
    EXPECT_EQ(GlobalLock(f), f) << "fixed memory is its own address";
    GlobalFree(f);
}

} // namespace
