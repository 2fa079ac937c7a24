// The display thread: starting SDL's video on the thread that makes the
// first window, and handing work to that thread from any other.
#include "display.h"
#include "wayland.h"
#include "x11.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace wcore;

#if defined(__SANITIZE_THREAD__)
// The decorations drawn round a window on Wayland (libdecor's) set their
// titles with pango, which starts fontconfig on a thread of its own; these
// libraries are not built with the thread sanitizer, which cannot see their
// own synchronisation.
extern "C" const char *__tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n"
           "race:libglib-2.0.so\nrace:libcairo.so\nrace:libdecor-cairo.so\n";
}
#endif

// The console part's message box asks here first (console.cpp).
extern int (*win32_messageboxhook)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace display {

std::atomic<Uint32> evtype{0};
int wakepipe[2] = {-1, -1};

namespace {

// The drivers that put windows on a screen; SDL falls back silently to ones
// that do not ("offscreen", "dummy"), which count as no display.
const char *const realdrivers[] = {"x11", "wayland", "kmsdrm"};

std::mutex dlock; // over opened, dthread, screenw, screenh
bool opened;
std::thread::id dthread;
int screenw, screenh;

int showbox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    Uint32 flags = type & MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    std::string t = toutf8(text), c = toutf8(caption);
    return SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), nullptr) == 0 ? (int)IDOK : 0;
}

// Installed whenever the display desktop is linked in: this file always is,
// as it holds desktop::open.
const bool boxhooked = (win32_messageboxhook = showbox, true);

} // namespace

bool ondisplaythread() {
    std::lock_guard<std::mutex> g(dlock);
    return opened && std::this_thread::get_id() == dthread;
}

void nudge() {
    if (wakepipe[1] < 0) return;
    char c = 0;
    (void)!::write(wakepipe[1], &c, 1); // a full pipe wakes it already
}

bool push(Sint32 code, void *data) {
    Uint32 t = evtype.load();
    if (t == 0) return false;
    SDL_Event e{};
    e.type = t;
    e.user.code = code;
    e.user.data1 = data;
    if (SDL_PushEvent(&e) != 1) return false;
    nudge();
    return true;
}

bool ondisplay(std::function<void()> fn) {
    if (ondisplaythread()) {
        fn();
        return true;
    }
    auto *f = new std::function<void()>(std::move(fn));
    if (push(EVRUN, f)) return true;
    delete f;
    return false;
}

void ondisplaywait(std::function<void()> fn) {
    if (ondisplaythread()) {
        fn();
        return;
    }
    struct Call {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } call;
    bool ok = false;
    {
        std::lock_guard<std::mutex> g(dlock);
        ok = opened;
    }
    if (!ok) return;
    bool queued = ondisplay([&] {
        fn();
        std::lock_guard<std::mutex> g(call.m);
        call.done = true;
        call.cv.notify_all();
    });
    if (!queued) return;
    std::unique_lock<std::mutex> lk(call.m);
    call.cv.wait(lk, [&] { return call.done; });
}

} // namespace display

namespace desktop {

using namespace display;

bool open(DWORD *err) {
    std::lock_guard<std::mutex> g(dlock);
    if (opened) {
        // All SDL video calls stay on one thread.
        if (std::this_thread::get_id() == dthread) return true;
        *err = ERROR_NOT_SUPPORTED;
        return false;
    }
    (void)boxhooked;
    // A software surface, not one backed by OpenGL (which would recreate the
    // window and cost a hundred megabytes); no signal handlers of SDL's; the
    // desktop's compositor and screen saver left as they are; windows closed
    // by the user are the program's business.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The click that activates a window reaches it, after the activation.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // An X display and no Wayland one: straight to X, without the Wayland
    // library's complaints on the way; neither: only the console's own
    // display is left to try. SDL_VIDEODRIVER still decides.
    if (getenv("WAYLAND_DISPLAY") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, getenv("DISPLAY") != nullptr ? "x11" : "kmsdrm");
    x11::threads();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *err = ERROR_NO_DISPLAY;
        return false;
    }
    const char *drv = SDL_GetCurrentVideoDriver();
    bool real = false;
    for (const char *d : realdrivers) real |= drv != nullptr && strcmp(drv, d) == 0;
    SDL_Rect b;
    if (!real || SDL_GetDisplayBounds(0, &b) != 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *err = ERROR_NO_DISPLAY;
        return false;
    }
    screenw = b.w;
    screenh = b.h;
    evtype = SDL_RegisterEvents(1);
    if (pipe2(wakepipe, O_CLOEXEC | O_NONBLOCK) < 0) wakepipe[0] = wakepipe[1] = -1;
    x11::watch();
    wl::watch();
    SDL_StartTextInput();
    dthread = std::this_thread::get_id();
    opened = true;
    return true;
}

void screensize(int *w, int *h) {
    std::lock_guard<std::mutex> g(dlock);
    *w = opened ? screenw : 0;
    *h = opened ? screenh : 0;
}

RECT workarea() {
    RECT r{};
    ondisplaywait([&] {
        SDL_Rect b;
        if (SDL_GetDisplayUsableBounds(0, &b) == 0) r = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
    });
    return r;
}

bool inputthread() {
    return ondisplaythread();
}

} // namespace desktop
