// The window calls by the ANSI or wide choice. On the A path names cross as
// UTF-8: no code page is involved, so only ASCII reads the same to a system
// that expects one.
#include "startup/startup.h"
#include "startup/wrap.h"

namespace {

enum {
    NAMEBUF = 260, // bytes of a name converted for an A call
};

// A name for an A call: the UTF-8 of s in buf, or s itself when it is no
// string (null, an atom or a resource number).
LPCSTR aname(char *buf, const Char16 *s) {
    if (IS_INTRESOURCE(s)) return (LPCSTR)s;
    winwidetoutf(buf, s, NAMEBUF);
    return buf;
}

} // namespace

LRESULT sendmessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (usewide) return SendMessageW(hwnd, msg, wparam, lparam);
    return SendMessageA(hwnd, msg, wparam, lparam);
}

BOOL postmessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (usewide) return PostMessageW(hwnd, msg, wparam, lparam);
    return PostMessageA(hwnd, msg, wparam, lparam);
}

BOOL getmessage(MSG *msg, HWND hwnd, UINT min, UINT max) {
    if (usewide) return GetMessageW(msg, hwnd, min, max);
    return GetMessageA(msg, hwnd, min, max);
}

LRESULT dispatchmessage(const MSG *msg) {
    if (usewide) return DispatchMessageW(msg);
    return DispatchMessageA(msg);
}

HWND createwindowex(DWORD exstyle, const Char16 *cls, const Char16 *title, DWORD style, int x,
                    int y, int w, int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    if (usewide)
        return CreateWindowExW(exstyle, cls, title, style, x, y, w, h, parent, menu, inst, param);
    char cbuf[NAMEBUF], tbuf[NAMEBUF];
    return CreateWindowExA(exstyle, aname(cbuf, cls), aname(tbuf, title), style, x, y, w, h, parent,
                           menu, inst, param);
}

ATOM registerclass(const WNDCLASSW *wc) {
    if (usewide) return RegisterClassW(wc);
    char mbuf[NAMEBUF], cbuf[NAMEBUF];
    WNDCLASSA a{wc->style,
                wc->lpfnWndProc,
                wc->cbClsExtra,
                wc->cbWndExtra,
                wc->hInstance,
                wc->hIcon,
                wc->hCursor,
                wc->hbrBackground,
                aname(mbuf, wc->lpszMenuName),
                aname(cbuf, wc->lpszClassName)};
    return RegisterClassA(&a);
}

HICON loadicon(HINSTANCE inst, const Char16 *name) {
    if (usewide) return LoadIconW(inst, name);
    char buf[NAMEBUF];
    return LoadIconA(inst, aname(buf, name));
}

HCURSOR loadcursor(HINSTANCE inst, const Char16 *name) {
    if (usewide) return LoadCursorW(inst, name);
    char buf[NAMEBUF];
    return LoadCursorA(inst, aname(buf, name));
}

HMODULE getmodulehandle(const Char16 *name) {
    if (usewide) return GetModuleHandleW(name);
    char buf[NAMEBUF];
    return GetModuleHandleA(aname(buf, name));
}

DWORD setclasslong(HWND hwnd, int index, LONG value) {
    if (usewide) return SetClassLongW(hwnd, index, value);
    return SetClassLongA(hwnd, index, value);
}

LRESULT defwindowproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (usewide) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}
