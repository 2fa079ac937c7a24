// Activation, focus and capture: which window is active, which gets the
// keys, which gets the mouse wherever the pointer is.
#include "core.h"

namespace wcore {

// Null in any of these means no such window. They are read and changed under wndlock.
HWND active, focuswin, capturewin;

// The new state is set under wndlock, and the messages go out after it is released, because window
// procedures call functions that lock it again.
void activate(HWND hwnd, WORD how) {
    HWND old, oldfocus = nullptr;
    bool oldmin = false, newmin = false;
    {
        std::lock_guard<std::mutex> g(wndlock);
        old = active;
        if (old == hwnd) return;
        Wnd *w = nullptr;
        if (hwnd != nullptr && (w = lookup(hwnd)) == nullptr) return;
        if (old != nullptr) {
            Wnd *o = lookup(old);
            oldmin = o != nullptr && o->show == SW_SHOWMINIMIZED;
            // Focus is dropped here only when the old active window itself had it. The new one
            // gains it when its WM_ACTIVATE reaches defproc, which calls SetFocus.
            if (focuswin == old) {
                oldfocus = old;
                focuswin = nullptr;
            }
        }
        newmin = w != nullptr && w->show == SW_SHOWMINIMIZED;
        active = hwnd;
    }
    if (old != nullptr) {
        // The high word says whether the window is minimized: a minimized one losing activation
        // gets 0x10000, since WA_INACTIVE is 0.
        deliver(old, WM_ACTIVATE, WA_INACTIVE | (oldmin ? 1 << 16 : 0), (LPARAM)hwnd);
        if (oldfocus != nullptr) deliver(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    }
    if (hwnd != nullptr) deliver(hwnd, WM_ACTIVATE, how | (newmin ? 1 << 16 : 0), (LPARAM)old);
}

void deactivate(HWND hwnd) {
    if (GetActiveWindow() == hwnd) activate(nullptr, WA_INACTIVE);
}

// The caller holds wndlock. No message is sent, as the window is being forgotten.
void letgo(HWND hwnd) {
    if (active == hwnd) active = nullptr;
    if (focuswin == hwnd) focuswin = nullptr;
    if (capturewin == hwnd) capturewin = nullptr;
}

} // namespace wcore

using namespace wcore;

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> g(wndlock);
    return active;
}

HWND SetFocus(HWND hwnd) {
    HWND old;
    desktop::Window *d = nullptr;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = nullptr;
        if (hwnd != nullptr && (w = lookup(hwnd)) == nullptr) return nullptr;
        old = focuswin;
        // Setting the same focus again sends nothing, so a handler that repeats SetFocus on its
        // own window does not recurse.
        if (old == hwnd) return old;
        focuswin = hwnd;
        if (w != nullptr) d = w->desk;
    }
    if (old != nullptr) deliver(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    if (hwnd != nullptr) {
        deliver(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
        desktop::setfocus(hwnd, d);
    }
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> g(wndlock);
    return focuswin;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(wndlock);
        if (lookup(hwnd) == nullptr) return nullptr;
        old = capturewin;
        capturewin = hwnd;
    }
    desktop::setcapture(hwnd);
    return old;
}

BOOL ReleaseCapture() {
    {
        std::lock_guard<std::mutex> g(wndlock);
        // With nothing captured this still succeeds, and the desktop is not called.
        if (capturewin == nullptr) return TRUE;
        capturewin = nullptr;
    }
    desktop::setcapture(nullptr);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> g(wndlock);
    return capturewin;
}
