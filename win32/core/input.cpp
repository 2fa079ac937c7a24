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

UINT buttonmsg(WPARAM button, bool down) {
    switch (button) {
    case MK_LBUTTON: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case MK_RBUTTON: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case MK_MBUTTON: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    return 0;
}

namespace {

HWND keytarget(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    return focuswin != nullptr ? focuswin : hwnd;
}

} // namespace

// The repeat count is 1; bit 30 says the key was down before, bit 31 that
// it goes up.
void key(HWND hwnd, WPARAM vk, bool down, bool repeat) {
    LPARAM lp = 1 | (repeat ? (LPARAM)1 << 30 : 0) | (down ? 0 : (LPARAM)0xC0000000);
    if (HWND h = keytarget(hwnd)) postinput(h, down ? WM_KEYDOWN : WM_KEYUP, vk, lp);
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
