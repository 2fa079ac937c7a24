// The display desktop on an X server of the test's own: the real message
// box, what counts as no display, and the pointer.
#include "testing/wait.h"
#include "testing/xvfb.h"
#include "win32/user.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <thread>
#include <vector>

// SDL's input-method support talks to D-Bus, whose library keeps memory to
// the end; and SDL's per-thread error buffers stay behind when a thread that
// made windows ends, as the loops here do. Neither is ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\n";
}

namespace {

vytest::Xvfb *server() {
    static vytest::Xvfb *x = new vytest::Xvfb(640, 480);
    return x;
}

vytest::Result probe(const std::vector<std::string> &env, const std::string &text) {
    vytest::Run r;
    r.argv = {vytest::testbin("boxprobe"), text};
    r.env = env;
    r.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    r.timeout = 30;
    return vytest::run(r);
}

TEST(DisplayBox, ARealBoxWhenThereIsADisplay) {
    if (!server()->ok()) GTEST_SKIP() << server()->why();
    vytest::Result res;
    std::thread t([&] { res = probe({"DISPLAY=" + server()->display()}, "the reason"); });
    // The box comes up on the empty (black) screen.
    int bx = -1, by = -1;
    std::string why;
    for (int waited = 0; bx < 0 && waited < 10000; waited += 100) {
        vytest::Shot s;
        if (vytest::screenshot(*server(), &s, &why))
            for (int i = 0; bx < 0 && i < s.width * s.height; i++)
                if (s.rgb[i] != 0) bx = i % s.width, by = i / s.width;
        if (bx < 0) usleep(100 * 1000);
    }
    EXPECT_GE(bx, 0) << "no box: " << why;
    // Its button answers the return key; with no window manager the keys go
    // to the window under the pointer.
    server()->run(
        {"xdotool", "mousemove", std::to_string(bx + 5), std::to_string(by + 5), "key", "Return"});
    t.join();
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.err, "") << "shown, not written";
}

TEST(DisplayBox, StandardErrorWithout) {
    vytest::Result res = probe({}, "the reason");
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.err, "fatal error: the reason\n");
}

// The test's server as this process's display, and no Wayland one; false
// when the server is not there.
bool useserver() {
    if (!server()->ok()) return false;
    setenv("DISPLAY", server()->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
}

LRESULT plain(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

// Whether a window can be made, and the error when not, in a process whose
// environment has only these.
void trywindow(const char *display, const char *driver) {
    if (display != nullptr)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (driver != nullptr) setenv("SDL_VIDEODRIVER", driver, 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain;
    wc.lpszClassName = u"probe";
    RegisterClassW(&wc);
    HWND h =
        CreateWindowExW(0, u"probe", u"probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (h != nullptr) _exit(0);
    _exit(GetLastError() == ERROR_NO_DISPLAY ? 3 : 4);
}

TEST(DisplayDeathTest, OnlyARealDisplayCounts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!server()->ok()) GTEST_SKIP() << server()->why();
    std::string d = server()->display();
    EXPECT_EXIT(trywindow(d.c_str(), nullptr), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(trywindow(nullptr, nullptr), testing::ExitedWithCode(3), "");
    // SDL would quietly put the window nowhere; that is no display either.
    EXPECT_EXIT(trywindow(d.c_str(), "offscreen"), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(trywindow(d.c_str(), "dummy"), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(trywindow(":999", nullptr), testing::ExitedWithCode(3), "") << "no server there";
}

// A window with its loop on a thread of its own, as a program has; the
// window's class and title are its name.
class Loop {
  public:
    explicit Loop(WNDPROC proc = plain, const char16_t *name = u"loop") {
        t = std::thread([this, proc, name] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
            wc.lpszClassName = name;
            RegisterClassW(&wc);
            HWND h = CreateWindowExW(0, name, name, WS_OVERLAPPEDWINDOW, 20, 30, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
            if (h != nullptr) ShowWindow(h, SW_SHOW);
            {
                std::lock_guard<std::mutex> g(m);
                hwnd = h;
                ready = true;
            }
            cv.notify_all();
            MSG msg;
            while (h != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        vytest::Deadline d("the loop's thread to make its window");
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return ready; });
    }
    ~Loop() {
        if (hwnd != nullptr) PostMessageW(hwnd, WM_QUIT, 0, 0);
        vytest::Deadline d("the loop's thread to end at its quit message");
        t.join();
    }
    HWND hwnd = nullptr;

  private:
    std::thread t;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
};

TEST(DisplayPointer, SetCursorPosMovesTheRealPointer) {
    if (!useserver()) GTEST_SKIP() << server()->why();
    Loop loop;
    ASSERT_NE(loop.hwnd, nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    // From this thread: the display thread warps it.
    SetCursorPos(123, 45);
    std::string at;
    for (int waited = 0; waited < 5000; waited += 100) {
        at = server()->run({"xdotool", "getmouselocation"}).out;
        if (at.rfind("x:123 y:45 ", 0) == 0) break;
        usleep(100 * 1000);
    }
    EXPECT_EQ(at.substr(0, 11), "x:123 y:45 ");
    // A cursor made of masks is accepted by the desktop and shown.
    uint8_t andm[4 * 32], xorm[4 * 32] = {};
    memset(andm, 0xFF, sizeof andm);
    andm[0] = 0;
    HCURSOR c = CreateCursor(nullptr, 0, 0, 32, 32, andm, xorm);
    ASSERT_NE(c, nullptr);
    SetCursor(c);
    EXPECT_EQ(GetCursor(), c);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(DestroyCursor(c));
}

// The SDL id of our window with that title, 0 when there is none.
Uint32 sdlwindowid(const char *title) {
    Uint32 id = 0;
    for (Uint32 i = 1; i < 1000; i++)
        if (SDL_Window *w = SDL_GetWindowFromID(i); w && strcmp(SDL_GetWindowTitle(w), title) == 0)
            id = i;
    return id;
}

// A key event pushed into SDL's queue, as if the desktop had sent it.
void pushkey(Uint32 id, SDL_Keycode sym, SDL_Scancode code, Uint16 mod, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

std::mutex charlock;
std::vector<std::pair<UINT, WPARAM>> heldlog; // the window's keys, characters, presses

LRESULT heldproc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_RBUTTONDOWN) {
        std::lock_guard<std::mutex> g(charlock);
        heldlog.push_back({m, w});
    }
    return DefWindowProcW(h, m, w, l);
}

// A key is read with the modifiers of its own event. SDL's state is that
// after every event already queued, so when the desktop is slow a quick
// ctrl+Return has its control released by then: here SDL has seen no
// control key at all, and only the events say it is down.
TEST(DisplayKeys, ModifiersAreThoseOfTheKeysEvent) {
    if (!useserver()) GTEST_SKIP() << server()->why();
    Loop loop(heldproc, u"keys");
    ASSERT_NE(loop.hwnd, nullptr);
    Uint32 id = sdlwindowid("keys");
    ASSERT_NE(id, 0u);
    for (Uint16 mod : {KMOD_LCTRL, KMOD_NONE})
        for (bool down : {true, false}) pushkey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, mod, down);
    // The display thread waits on the server and on a pipe of its own, not
    // on SDL's queue: a message posted to the window wakes it.
    PostMessageW(loop.hwnd, WM_NULL, 0, 0);
    std::vector<WPARAM> got;
    for (int waited = 0; waited < 5000; waited += 20) {
        {
            std::lock_guard<std::mutex> g(charlock);
            got.clear();
            for (auto [m, w] : heldlog)
                if (m == WM_CHAR) got.push_back(w);
        }
        if (got.size() >= 2) break;
        usleep(20 * 1000);
    }
    EXPECT_EQ(got, (std::vector<WPARAM>{10, 13})) << "ctrl+Return, then Return";
}

// Either Control key, either Shift key, held over a Return and a click of
// the right button: the key itself, the character and the button's flags are
// the same for the right-hand key as for the left-hand one.
TEST(DisplayKeys, RightHandModifiersAreTheLeftHandOnes) {
    if (!useserver()) GTEST_SKIP() << server()->why();
    Loop loop(heldproc, u"held");
    ASSERT_NE(loop.hwnd, nullptr);
    Uint32 id = sdlwindowid("held");
    ASSERT_NE(id, 0u);
    auto click = [&](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_RIGHT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = 5;
        e.button.y = 5;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    struct Row {
        const char *name;
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        WPARAM vk, ret, flag; // the key's own code, Return's character, the click's flag
    } rows[] = {
        {"left control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, VK_CONTROL, 10, MK_CONTROL},
        {"right control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, VK_CONTROL, 10, MK_CONTROL},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, VK_SHIFT, 13, MK_SHIFT},
        {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, VK_SHIFT, 13, MK_SHIFT},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        {
            std::lock_guard<std::mutex> g(charlock);
            heldlog.clear();
        }
        pushkey(id, r.sym, r.code, r.mod, true);
        pushkey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, r.mod, true);
        pushkey(id, SDLK_RETURN, SDL_SCANCODE_RETURN, r.mod, false);
        click(true);
        click(false);
        pushkey(id, r.sym, r.code, KMOD_NONE, false);
        pushkey(id, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true); // the end of the row's input
        // The display thread waits on the server and on a pipe of its own, not
        // on SDL's queue: a message posted to the window wakes it.
        PostMessageW(loop.hwnd, WM_NULL, 0, 0);
        const std::pair<UINT, WPARAM> end = {WM_KEYDOWN, 'A'};
        std::vector<std::pair<UINT, WPARAM>> got;
        ASSERT_TRUE(vytest::waituntil("the key after the row's input", [&] {
            std::lock_guard<std::mutex> g(charlock);
            got = heldlog;
            return !got.empty() && got.back() == end;
        }));
        got.pop_back();
        std::vector<std::pair<UINT, WPARAM>> want = {
            {WM_KEYDOWN, r.vk},
            {WM_KEYDOWN, VK_RETURN},
            {WM_CHAR, r.ret},
            {WM_KEYUP, VK_RETURN},
            {WM_RBUTTONDOWN, MK_RBUTTON | r.flag},
            {WM_KEYUP, r.vk},
        };
        EXPECT_EQ(got, want);
    }
}

// Emptied and closed, the clipboard takes away what another program had put
// on the desktop's: nothing reads back, here or there.
TEST(DisplayClipboard, EmptiedTakesAwayTheDesktopsText) {
    if (!useserver()) GTEST_SKIP() << server()->why();
    Loop loop;
    ASSERT_NE(loop.hwnd, nullptr);
    // xclip stays behind to serve it, away from our pipes.
    ASSERT_EQ(server()
                  ->run({"sh", "-c",
                         "printf %s 'from xclip' | xclip -i -selection clipboard >/dev/null 2>&1"})
                  .code,
              0);
    ASSERT_TRUE(vytest::waituntil("xclip's text on the clipboard", [] {
        if (!OpenClipboard(nullptr)) return false;
        HGLOBAL h = GetClipboardData(CF_TEXT);
        bool there = h != nullptr && std::string((const char *)GlobalLock(h)) == "from xclip";
        if (h != nullptr) GlobalUnlock(h);
        CloseClipboard();
        return there;
    }));
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    ASSERT_TRUE(CloseClipboard());
    vytest::Result out = server()->run({"xclip", "-o", "-selection", "clipboard"});
    EXPECT_EQ(out.out, "") << "the desktop still holds it";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "read back from the desktop";
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "read back from the desktop";
    ASSERT_TRUE(CloseClipboard());
}

// What another thread draws reaches the screen at once, unless the thread
// batches: then at its GdiFlush, or when its batch is full.
TEST(DisplayBatch, HeldUntilTheThreadFlushes) {
    if (!useserver()) GTEST_SKIP() << server()->why();
    Loop loop;
    ASSERT_NE(loop.hwnd, nullptr);
    POINT o{0, 0};
    ClientToScreen(loop.hwnd, &o);
    // The colour of the screen at a client point, once it is c (or when the
    // wait is over).
    auto shows = [&](int x, int y, uint32_t c, int ms) {
        uint32_t got = ~0u;
        for (int waited = 0; waited <= ms; waited += 50) {
            vytest::Shot s;
            std::string why;
            if (vytest::screenshot(*server(), &s, &why)) got = s.at(o.x + x, o.y + y);
            if (got == c || waited == ms) break;
            usleep(50 * 1000);
        }
        return got;
    };
    ASSERT_EQ(shows(10, 10, 0xFFFFFF, 5000), 0xFFFFFFu) << "the window is not there, white";

    // 8 by 8 pixels of palette index 0, black in the default palette.
    struct {
        BITMAPINFOHEADER h;
        WORD index[256];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = 8;
    bi.h.biHeight = -8;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 8;
    uint8_t black[64] = {};
    auto draw = [&](int x) {
        HDC dc = GetDC(loop.hwnd);
        StretchDIBits(dc, x, 10, 8, 8, 0, 0, 8, 8, black, (BITMAPINFO *)&bi, DIB_PAL_COLORS,
                      SRCCOPY);
        ReleaseDC(loop.hwnd, dc);
    };
    EXPECT_EQ(GdiSetBatchLimit(3), 1u);
    draw(10);
    draw(30);
    EXPECT_EQ(shows(10, 10, 0, 500), 0xFFFFFFu) << "shown before the flush";
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(shows(10, 10, 0, 5000), 0u);
    EXPECT_EQ(shows(30, 10, 0, 5000), 0u);
    for (int x : {50, 70, 90}) draw(x); // the third fills the batch
    EXPECT_EQ(shows(90, 10, 0, 5000), 0u);
    EXPECT_EQ(GdiSetBatchLimit(0), 3u);
    draw(110);
    EXPECT_EQ(shows(110, 10, 0, 5000), 0u) << "not batching, and held";
}

} // namespace
