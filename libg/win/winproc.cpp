// The window procedure of every window: it turns the system's messages into
// event-pipe records (mouse, key, refresh, reshape) and never calls into the
// program. Records are written only after winlock is released.
#include "evrecord.h"
#include "startup/wrap.h"
#include "win.h"

namespace libg {

namespace {

enum : int32_t {
    KEYDOWNARROW = 128,
    KEYDELETE = 127,
};

// Decides whether mouse messages reach the program. WM_ACTIVATE sets the state; mouse itself makes
// the one other change, from clicked to active.
enum {
    MSTATEINACTIVE = 0,
    MSTATECLICKED = 1, // activated by a click: nothing until no button is held
    MSTATEACTIVE = 2,
};

// Called without winlock, because a write to a full pipe blocks until the program reads, and the
// program may need the lock before it does.
void evwrite(const uint8_t *rec, int n) {
    vyr::write(evwfd, rec, n);
}

void key(int32_t code) {
    uint8_t rec[EVMAXLEN];
    evwrite(rec, evkey(rec, (uint16_t)code));
}

// Positions left of or above the window are negative 16-bit values: 0xFFFB must become -5, not
// 65531.
int32_t sext16(WORD v) {
    return (int16_t)v;
}

// Sets or clears one reason why the window cannot be seen: 1 when it can be
// seen now and could not before, 0 for the reverse, -1 when nothing changed
// for the program. The caller holds winlock.
int32_t unsee(Win *w, int32_t why, bool set) {
    int32_t was = w->unseen;
    w->unseen = set ? was | why : was & ~why;
    if ((was == 0) == (w->unseen == 0)) return -1;
    return w->unseen == 0;
}

LRESULT reshape(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Win *w = winlockhwnd(hwnd);
    if (w == nullptr) return defwindowproc(hwnd, msg, wparam, lparam);
    // r stays as the program last took it: every change away from it sends
    // one more record, a change back to it clears moved.
    w->moved = !recteq(winrect(w), w->r);
    int32_t id = w->id, moved = w->moved;
    int32_t seen = -1;
    if (msg == WM_SIZE) seen = unsee(w, UNSEENMIN, wparam == SIZE_MINIMIZED);
    vyr::qunlock(&winlock);
    uint8_t rec[EVMAXLEN];
    if (moved) evwrite(rec, evreshape(rec, id));
    if (seen >= 0) evwrite(rec, evseen(rec, id, seen));
    return 0;
}

LRESULT showwindow(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    Win *w = winlockhwnd(hwnd);
    if (w == nullptr) return 0;
    int32_t why = lparam == SW_OTHERZOOM || lparam == SW_OTHERUNZOOM ? UNSEENCOVERED : UNSEENHIDDEN;
    int32_t id = w->id, seen = unsee(w, why, !wparam);
    vyr::qunlock(&winlock);
    uint8_t rec[EVMAXLEN];
    if (seen >= 0) evwrite(rec, evseen(rec, id, seen));
    return 0;
}

LRESULT activate(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Win *w = winlockhwnd(hwnd);
    if (w == nullptr) return defwindowproc(hwnd, msg, wparam, lparam);
    switch (LOWORD(wparam)) {
    case WA_INACTIVE: w->mstate = MSTATEINACTIVE; break;
    case WA_ACTIVE: w->mstate = MSTATEACTIVE; break;
    case WA_CLICKACTIVE: w->mstate = MSTATECLICKED; break;
    default: winlockfatal("unknown WM_ACTIVE flag %d", (int)LOWORD(wparam));
    }
    int32_t mstate = w->mstate;
    vyr::qunlock(&winlock);
    if (mstate == MSTATEINACTIVE)
        ReleaseCapture();
    else
        SetFocus(hwnd);
    sendmessage(hwnd, WM_SETCURSOR, (WPARAM)hwnd, 0);
    return 0;
}

LRESULT paint(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    RECT pr = ps.rcPaint;
    EndPaint(hwnd, &ps);
    Win *w = winlockhwnd(hwnd);
    if (w == nullptr) return defwindowproc(hwnd, msg, wparam, lparam);
    if (w->moved) {
        vyr::qunlock(&winlock);
        return defwindowproc(hwnd, msg, wparam, lparam);
    }
    // Every block the paint touches, of those the window shows.
    int32_t z = scrzoom;
    Rect r = rectmake((int32_t)floordiv(pr.left, z), (int32_t)floordiv(pr.top, z),
                      (int32_t)ceildiv(pr.right, z), (int32_t)ceildiv(pr.bottom, z));
    r = rectaddpt(r, w->r.min);
    bool some = rectclip(&r, w->r);
    int32_t id = w->id;
    vyr::qunlock(&winlock);
    if (!some) return 0;
    uint8_t rec[EVMAXLEN];
    evwrite(rec, evrefresh(rec, id, r));
    return 0;
}

LRESULT mouse(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    int32_t buttons = 0;
    if (wparam & MK_LBUTTON) buttons |= 1;
    if (wparam & MK_MBUTTON) buttons |= 2;
    if (wparam & MK_RBUTTON) buttons |= wparam & MK_SHIFT ? 2 : 4;
    int32_t x = sext16(LOWORD(lparam)), y = sext16(HIWORD(lparam));
    Win *w = winlockhwnd(hwnd);
    if (w == nullptr) return defwindowproc(hwnd, msg, wparam, lparam);
    // The block under the pointer; a pointer left of or above the window
    // (while captured) is in the blocks there.
    int32_t z = scrzoom;
    x = (int32_t)floordiv(x, z) + w->r.min.x;
    y = (int32_t)floordiv(y, z) + w->r.min.y;
    switch (w->mstate) {
    case MSTATEINACTIVE: vyr::qunlock(&winlock); return 0;
    case MSTATECLICKED:
        // The click that activated the window, and any motion with it held,
        // are not the program's.
        if (buttons != 0) {
            vyr::qunlock(&winlock);
            return 0;
        }
        w->mstate = MSTATEACTIVE;
        break;
    case MSTATEACTIVE: break;
    default: winlockfatal("unknown mstate");
    }
    int32_t id = w->id;
    vyr::qunlock(&winlock);
    uint8_t rec[EVMAXLEN];
    evwrite(rec, evmouse(rec, id, x, y, buttons, (int32_t)GetTickCount()));
    return 0;
}

void realize(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    SelectPalette(dc, palette, FALSE);
    // A non-zero result means that entries were mapped anew and the colours on the screen may be
    // wrong, so the whole window is repainted.
    if (RealizePalette(dc) != 0) InvalidateRect(hwnd, nullptr, FALSE);
    ReleaseDC(hwnd, dc);
}

LRESULT changecursor(HWND hwnd, WPARAM wparam) {
    vyr::qlock(&winlock);
    HCURSOR c = nullptr;
    if (wparam == 1) c = mkcursor(&cursorimage);
    // Serves both the request for the arrow and an image that the system refused.
    if (c == nullptr) c = arrowcursor;
    // The call returns the value it replaces, so 0 stands for failure.
    if (setclasslong(hwnd, GCL_HCURSOR, (LONG)(ULONG_PTR)c) == 0) {
        winerrstr();
        winlockfatal("setclasslong: %r");
    }
    SetCursor(c);
    // The old cursor goes last, when neither the class nor the screen uses it. The shared arrow is
    // not this code's to destroy, and null means there was no change before.
    if (installedcursor != nullptr && installedcursor != arrowcursor &&
        !DestroyCursor(installedcursor)) {
        winerrstr();
        winlockfatal("cursor destory failed: %r\n");
    }
    installedcursor = c;
    vyr::qunlock(&winlock);
    return 0;
}

} // namespace

LRESULT winproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_DESTROY: vyr::exits(nullptr);
    case WM_MOVE:
    case WM_SIZE: return reshape(hwnd, msg, wparam, lparam);
    case WM_ACTIVATE: return activate(hwnd, msg, wparam, lparam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return 0;
    case WM_PAINT: return paint(hwnd, msg, wparam, lparam);
    case WM_SHOWWINDOW: return showwindow(hwnd, wparam, lparam);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUIT: vyr::exits(nullptr);
    case WM_KEYDOWN:
        if (wparam == VK_DOWN) key(KEYDOWNARROW);
        if (wparam == VK_DELETE) key(KEYDELETE);
        return 0;
    case WM_CHAR: {
        int32_t c = LOWORD(wparam);
        key(c == 10 ? 13 : c == 13 ? 10 : c);
        return 0;
    }
    case WM_MOUSEMOVE: return mouse(hwnd, msg, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: SetCapture(hwnd); return mouse(hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: ReleaseCapture(); return mouse(hwnd, msg, wparam, lparam);
    case WM_QUERYNEWPALETTE: realize(hwnd); return 0;
    case WM_PALETTECHANGED:
        if ((HWND)wparam == hwnd || (HWND)wparam == msgwin)
            return defwindowproc(hwnd, msg, wparam, lparam);
        realize(hwnd);
        return 0;
    case WM_WINNEW: return winnew((Winreq *)lparam);
    case WM_WINCURSOR: return changecursor(hwnd, wparam);
    }
    return defwindowproc(hwnd, msg, wparam, lparam);
}

} // namespace libg
