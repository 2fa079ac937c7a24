// The headless desktop: windows live only in the core's records and their
// pixel stores, and tests play the user through headless.h: they stand for
// the window manager (moving, sizing, activating), for the user's mouse and
// keys, and for another program using the clipboard.
#include "win32/headless.h"
#include "desktop.h"

#include <map>

using namespace wcore;

namespace {

enum {
    SCREENW = 1024,
    SCREENH = 768,
};

// The frame around every client area: borders and a caption, as a desktop
// would draw them.
const RECT frame = {4, 24, 4, 4};

std::mutex screenlock; // over everything below
int screenw = SCREENW, screenh = SCREENH;
WPARAM held; // the mouse buttons down
// The clipboard as another program sees it.
desktop::Clipformats &clip = *new desktop::Clipformats;
// The icon each window was made with, as its title bar would show it.
struct Icon {
    const uint32_t *argb;
    int w, h;
};
std::map<HWND, Icon> &icons = *new std::map<HWND, Icon>;

void minimize(HWND hwnd) {
    Placement p;
    if (placement(hwnd, &p)) placed(hwnd, SW_SHOWMINIMIZED, p.origin, p.cw, p.ch, p.frame);
}

void maximize(HWND hwnd) {
    Placement p;
    if (!placement(hwnd, &p)) return;
    int sw, sh;
    desktop::screensize(&sw, &sh);
    placed(hwnd, SW_SHOWMAXIMIZED, POINT{p.frame.left, p.frame.top},
           sw - p.frame.left - p.frame.right, sh - p.frame.top - p.frame.bottom, p.frame);
}

void restore(HWND hwnd) {
    Placement p;
    if (!placement(hwnd, &p) || p.show == SW_SHOWNORMAL) return;
    const RECT &n = p.normal;
    placed(hwnd, SW_SHOWNORMAL, POINT{n.left + p.frame.left, n.top + p.frame.top},
           n.right - n.left - p.frame.left - p.frame.right,
           n.bottom - n.top - p.frame.top - p.frame.bottom, p.frame);
}

// The buttons held once this one went down or up.
WPARAM press(WPARAM button, bool down) {
    std::lock_guard<std::mutex> g(screenlock);
    if (down)
        held |= button;
    else
        held &= ~button;
    return held;
}

void click(HWND hwnd, int x, int y, WPARAM button, bool down) {
    if (!IsWindow(hwnd)) return;
    WPARAM buttons = press(button, down);
    // With no window manager to do it, a press on a window that is not
    // active activates it, unless the mouse is captured.
    if (down && GetCapture() == nullptr && GetActiveWindow() != hwnd)
        activate(hwnd, WA_CLICKACTIVE);
    mouse(hwnd, POINT{x, y}, buttonmsg(button, down), buttons);
}

} // namespace

namespace desktop {

bool open(DWORD *err) {
    std::lock_guard<std::mutex> g(screenlock);
    if (screenw > 0 && screenh > 0) return true;
    *err = ERROR_NO_DISPLAY;
    return false;
}

void screensize(int *w, int *h) {
    std::lock_guard<std::mutex> g(screenlock);
    *w = screenw;
    *h = screenh;
}

RECT workarea() {
    std::lock_guard<std::mutex> g(screenlock);
    return RECT{0, 0, screenw, screenh};
}

RECT defaultframe() {
    return frame;
}

// The core's records are all there is of a window: it has no record here
// but its icon.
bool create(HWND hwnd, const Newwindow &nw, Window **w, DWORD *) {
    *w = nullptr;
    std::lock_guard<std::mutex> g(screenlock);
    if (nw.icon != nullptr) icons[hwnd] = Icon{nw.icon, nw.iconw, nw.iconh};
    return true;
}

void destroy(HWND hwnd, Window *) {
    std::lock_guard<std::mutex> g(screenlock);
    icons.erase(hwnd);
}

void show(HWND hwnd, Window *, Showas how) {
    switch (how) {
    case MINIMIZE: minimize(hwnd); break;
    case MAXIMIZE: maximize(hwnd); break;
    case RESTORE: restore(hwnd); break;
    case HIDE:
    case SHOW: break;
    }
}

void move(HWND hwnd, Window *, POINT origin, int cw, int ch) {
    Placement p;
    if (placement(hwnd, &p)) placed(hwnd, p.show, origin, cw, ch, p.frame);
}

void setfocus(HWND, Window *) {}

void setcapture(HWND) {}

// Input comes from the tests' threads; no thread waits for it.
bool inputthread() {
    return false;
}

void waitinput(std::unique_lock<std::mutex> &) {}

void wakeinput() {}

// What is drawn stays in the store, where tests read it.
void present(HWND, Window *, const RECT &) {}

void flush() {}

void showcursor() {}

void freecursor(HCURSOR) {}

// As on a real desktop, the window under the pointer hears that it moved.
void setcursorpos(int x, int y) {
    WPARAM buttons;
    {
        std::lock_guard<std::mutex> g(screenlock);
        buttons = held;
    }
    mouse(nullptr, POINT{x, y}, WM_MOUSEMOVE, buttons);
}

void clipput(const Clipformats &formats) {
    std::lock_guard<std::mutex> g(screenlock);
    clip = formats;
}

bool clipget(UINT format, std::string *bytes) {
    std::lock_guard<std::mutex> g(screenlock);
    for (auto &f : clip)
        if (f.first == format) {
            *bytes = f.second;
            return true;
        }
    return false;
}

} // namespace desktop

void headless_setscreen(int w, int h) {
    std::lock_guard<std::mutex> g(screenlock);
    screenw = w;
    screenh = h;
}

void headless_move(HWND hwnd, int x, int y) {
    Placement p;
    if (placement(hwnd, &p)) placed(hwnd, p.show, POINT{x, y}, p.cw, p.ch, p.frame);
}

void headless_resize(HWND hwnd, int w, int h) {
    Placement p;
    if (placement(hwnd, &p)) placed(hwnd, p.show, p.origin, w, h, p.frame);
}

void headless_minimize(HWND hwnd) {
    minimize(hwnd);
    deactivate(hwnd);
}

void headless_maximize(HWND hwnd) {
    maximize(hwnd);
    activate(hwnd, WA_ACTIVE);
}

void headless_restore(HWND hwnd) {
    restore(hwnd);
    activate(hwnd, WA_ACTIVE);
}

void headless_expose(HWND hwnd, const RECT *r) {
    exposed(hwnd, r);
}

void headless_cover(HWND hwnd, bool covered) {
    wcore::covered(hwnd, covered);
}

void headless_close(HWND hwnd) {
    closed(hwnd);
}

void headless_activate(HWND hwnd) {
    activate(hwnd, WA_ACTIVE);
}

void headless_deactivate() {
    activate(nullptr, WA_INACTIVE);
}

void headless_modifiers(bool shift, bool control) {
    modifiers(shift, control);
}

void headless_mousemove(HWND hwnd, int x, int y) {
    WPARAM buttons;
    {
        std::lock_guard<std::mutex> g(screenlock);
        buttons = held;
    }
    mouse(hwnd, POINT{x, y}, WM_MOUSEMOVE, buttons);
}

void headless_press(HWND hwnd, int x, int y, WPARAM b) {
    click(hwnd, x, y, b, true);
}

void headless_release(HWND hwnd, int x, int y, WPARAM b) {
    click(hwnd, x, y, b, false);
}

void headless_key(WPARAM vk) {
    key(nullptr, vk, true, false);
    key(nullptr, vk, false, false);
}

void headless_type(const std::u16string &text) {
    typed(nullptr, text);
}

void headless_idle(HWND hwnd) {
    waitidle(hwnd);
}

bool headless_setclipboard(const std::vector<std::pair<UINT, std::string>> &formats) {
    return clipbyother([&] { desktop::clipput(formats); });
}

bool headless_getclipboard(UINT format, std::string *bytes) {
    return desktop::clipget(format, bytes);
}

HCURSOR headless_cursor() {
    return GetCursor();
}

POINT headless_pointer() {
    POINT p;
    GetCursorPos(&p);
    return p;
}

std::vector<uint32_t> headless_icon(HWND hwnd, int *w, int *h) {
    std::lock_guard<std::mutex> g(screenlock);
    auto i = icons.find(hwnd);
    if (i == icons.end()) {
        *w = *h = 0;
        return {};
    }
    *w = i->second.w;
    *h = i->second.h;
    return std::vector<uint32_t>(i->second.argb, i->second.argb + (size_t)*w * *h);
}
