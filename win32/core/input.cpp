// What the desktop's input becomes: the key and button state, and mouse, key
// and character messages for the window they belong to (the one under the
// pointer or holding the capture, the one with the focus).
#include "core.h"

namespace wcore {

Inputstate input;

WPARAM mkflags() {
    return input.buttons | (input.shift ? (WPARAM)MK_SHIFT : 0) |
           (input.control ? (WPARAM)MK_CONTROL : 0);
}

void modifiers(bool shift, bool control) {
    std::lock_guard<std::mutex> g(wndlock);
    input.shift = shift;
    input.control = control;
}

void mouse(HWND hwnd, POINT p, UINT msg, WPARAM buttons) {
    HWND target;
    POINT c;
    WPARAM flags;
    {
        std::lock_guard<std::mutex> g(wndlock);
        if (hwnd != nullptr) {
            Wnd *w = lookup(hwnd);
            if (w == nullptr) return;
            p = POINT{w->origin.x + p.x, w->origin.y + p.y};
        }
        input.pointer = p;
        input.buttons = buttons;
        target = capturewin != nullptr ? capturewin : hwnd != nullptr ? hwnd : windowat(p);
        Wnd *t = lookup(target);
        if (t == nullptr) return;
        c = POINT{p.x - t->origin.x, p.y - t->origin.y};
        flags = mkflags();
    }
    postinput(target, msg, flags, packpoint(c.x, c.y));
}

namespace {

HWND keytarget(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    return focuswin != nullptr ? focuswin : hwnd;
}

} // namespace

void key(HWND hwnd, UINT msg, WPARAM vk, LPARAM lparam) {
    if (HWND h = keytarget(hwnd)) postinput(h, msg, vk, lparam);
}

void typed(HWND hwnd, const std::u16string &text) {
    HWND h = keytarget(hwnd);
    if (h == nullptr) return;
    for (char16_t c : text) postinput(h, WM_CHAR, c, 1);
}

void closed(HWND hwnd) {
    postinput(hwnd, WM_CLOSE, 0, 0);
}

} // namespace wcore
