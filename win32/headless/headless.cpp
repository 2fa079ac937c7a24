// The headless desktop: windows live only in the core's records and their
// pixel stores, the queues wait on condition variables, and tests play the
// user through headless.h.
#include "win32/headless.h"
#include "../core/core.h"

using namespace wcore;

namespace {

enum {
    SCREENW = 1024,
    SCREENH = 768,
};

// The frame around every client area: borders and a caption, as a desktop
// would draw them.
const RECT frame = {4, 24, 4, 4};

std::mutex screenlock;
int screenw = SCREENW, screenh = SCREENH;

struct Place {
    int show;
    POINT origin;
    int cw, ch;
    RECT frame, normal;
};

bool placeof(HWND hwnd, Place *p) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return false;
    *p = Place{w->show, w->origin, w->cw, w->ch, w->frame, w->normal};
    return true;
}

void minimize(HWND hwnd) {
    Place p;
    if (placeof(hwnd, &p)) placed(hwnd, SW_SHOWMINIMIZED, p.origin, p.cw, p.ch, p.frame);
}

void maximize(HWND hwnd) {
    Place p;
    if (!placeof(hwnd, &p)) return;
    int sw, sh;
    wbe::screensize(&sw, &sh);
    placed(hwnd, SW_SHOWMAXIMIZED, POINT{p.frame.left, p.frame.top},
           sw - p.frame.left - p.frame.right, sh - p.frame.top - p.frame.bottom, p.frame);
}

void restore(HWND hwnd) {
    Place p;
    if (!placeof(hwnd, &p) || p.show == SW_SHOWNORMAL) return;
    const RECT &n = p.normal;
    placed(hwnd, SW_SHOWNORMAL, POINT{n.left + p.frame.left, n.top + p.frame.top},
           n.right - n.left - p.frame.left - p.frame.right,
           n.bottom - n.top - p.frame.top - p.frame.bottom, p.frame);
}

void mouse(HWND hwnd, int x, int y, UINT msg, WPARAM button, bool down) {
    HWND target;
    POINT c;
    WPARAM flags;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        POINT p{w->origin.x + x, w->origin.y + y};
        input.pointer = p;
        if (down)
            input.buttons |= button;
        else
            input.buttons &= ~button;
        target = capture() != nullptr ? capture() : hwnd;
        Wnd *t = lookup(target);
        c = POINT{p.x - t->origin.x, p.y - t->origin.y};
        flags = mkflags();
    }
    if (msg != WM_MOUSEMOVE && down && GetCapture() == nullptr && GetActiveWindow() != hwnd)
        activate(hwnd, WA_CLICKACTIVE);
    postinput(target, msg, flags, packpoint(c.x, c.y));
}

UINT buttonmsg(WPARAM button, bool down) {
    switch (button) {
    case MK_LBUTTON: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case MK_RBUTTON: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case MK_MBUTTON: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    return 0;
}

} // namespace

namespace wbe {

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

RECT defaultframe() {
    return frame;
}

bool create(Wnd *, DWORD *) {
    return true;
}

void destroy(Wnd *) {}

void show(Wnd *w, int cmd) {
    switch (cmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: minimize(w->hwnd); break;
    case SW_SHOWMAXIMIZED: maximize(w->hwnd); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE: restore(w->hwnd); break;
    }
}

void wait(Queue *q, std::unique_lock<std::mutex> &lk) {
    q->cv.wait(lk);
}

void wake(Queue *q) {
    q->cv.notify_all();
}

void setcursor(Cur *) {}

void freecursor(Cur *) {}

// As on a real desktop, the window under the pointer hears that it moved.
void setcursorpos(int x, int y) {
    HWND h;
    POINT c;
    WPARAM flags;
    {
        std::lock_guard<std::mutex> g(wndlock);
        h = capture() != nullptr ? capture() : windowat(POINT{x, y});
        Wnd *w = lookup(h);
        if (w == nullptr) return;
        c = POINT{x - w->origin.x, y - w->origin.y};
        flags = mkflags();
    }
    postinput(h, WM_MOUSEMOVE, flags, packpoint(c.x, c.y));
}

void setcapture(HWND) {}

void setfocus(HWND) {}

void clipopen(std::vector<std::pair<UINT, HGLOBAL>> &) {}

void clipclose(const std::vector<std::pair<UINT, HGLOBAL>> &) {}

HGLOBAL clipget(UINT) {
    return nullptr;
}

} // namespace wbe

void headless_setscreen(int w, int h) {
    std::lock_guard<std::mutex> g(screenlock);
    screenw = w;
    screenh = h;
}

void headless_move(HWND hwnd, int x, int y) {
    Place p;
    if (placeof(hwnd, &p)) placed(hwnd, p.show, POINT{x, y}, p.cw, p.ch, p.frame);
}

void headless_resize(HWND hwnd, int w, int h) {
    Place p;
    if (placeof(hwnd, &p)) placed(hwnd, p.show, p.origin, w, h, p.frame);
}

void headless_minimize(HWND hwnd) {
    minimize(hwnd);
    if (GetActiveWindow() == hwnd) activate(nullptr, WA_INACTIVE);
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
    invalidate(hwnd, r, false);
}

void headless_close(HWND hwnd) {
    postinput(hwnd, WM_CLOSE, 0, 0);
}

void headless_activate(HWND hwnd) {
    activate(hwnd, WA_ACTIVE);
}

void headless_deactivate() {
    activate(nullptr, WA_INACTIVE);
}

void headless_modifiers(bool shift, bool control) {
    std::lock_guard<std::mutex> g(wndlock);
    input.shift = shift;
    input.control = control;
}

void headless_mousemove(HWND hwnd, int x, int y) {
    mouse(hwnd, x, y, WM_MOUSEMOVE, 0, false);
}

void headless_press(HWND hwnd, int x, int y, WPARAM button) {
    mouse(hwnd, x, y, buttonmsg(button, true), button, true);
}

void headless_release(HWND hwnd, int x, int y, WPARAM button) {
    mouse(hwnd, x, y, buttonmsg(button, false), button, false);
}

void headless_key(WPARAM vk) {
    HWND h = GetFocus();
    if (h == nullptr) return;
    postinput(h, WM_KEYDOWN, vk, 1);
    postinput(h, WM_KEYUP, vk, (LPARAM)0xC0000001);
}

void headless_type(const std::u16string &text) {
    HWND h = GetFocus();
    if (h == nullptr) return;
    for (char16_t c : text) postinput(h, WM_CHAR, c, 1);
}

void headless_idle(HWND hwnd) {
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        q = w->q;
    }
    std::unique_lock<std::mutex> lk(q->m);
    q->idlecv.wait(lk, [&] { return q->idle || q->dead; });
}

bool headless_setclipboard(const std::vector<std::pair<UINT, std::string>> &formats) {
    return clipreplace(formats);
}

bool headless_getclipboard(UINT format, std::string *bytes) {
    return clippeek(format, bytes);
}

HCURSOR headless_cursor() {
    return GetCursor();
}

POINT headless_pointer() {
    POINT p;
    GetCursorPos(&p);
    return p;
}
