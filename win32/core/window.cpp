// Window classes and windows for either desktop: creation and destruction,
// placement, the invalid area and painting, activation, focus and capture.
#include "gdi/storemark.h"
#include "text.h"
#include "core.h"

#include <algorithm>
#include <unordered_set>

namespace wcore {

std::mutex wndlock;
Inputstate input;

namespace {

enum {
    FIRSTATOM = 0xC000, // where Windows starts the atoms of registered classes
    CASCADE0 = 32,      // the first default window's outer corner
    CASCADESTEP = 24,   // and how far each next one moves down and right
    CASCADEN = 8,
    DEFAULTW = 640, // client size of a default window on a desktop too small to halve
    DEFAULTH = 480,
};

// Never freed, as nothing of the window part is: the process may end while
// another thread still uses them.
std::vector<Class *> &classes = *new std::vector<Class *>;
ATOM nextatom = FIRSTATOM;
std::unordered_set<HWND> &live = *new std::unordered_set<HWND>;
// Every window made, oldest first: the newest lies on top.
std::vector<Wnd *> &windows = *new std::vector<Wnd *>;
HWND active, focuswin, capturewin;
int ndefault;

RECT clip(RECT r, int w, int h) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, (LONG)w);
    r.bottom = std::min(r.bottom, (LONG)h);
    return r;
}

RECT outer(POINT origin, int cw, int ch, RECT frame) {
    return RECT{origin.x - frame.left, origin.y - frame.top, origin.x + cw + frame.right,
                origin.y + ch + frame.bottom};
}

std::u16string fold(std::u16string s) {
    for (char16_t &c : s)
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
    return s;
}

// The caller holds wndlock.
Class *findclass(const void *name, bool unicode) {
    if (IS_INTRESOURCE(name)) {
        for (Class *c : classes)
            if (c->atom == (ATOM)(ULONG_PTR)name) return c;
        return nullptr;
    }
    std::u16string n = fold(unicode ? std::u16string((LPCWSTR)name) : fromutf8((LPCSTR)name));
    for (Class *c : classes)
        if (c->name == n) return c;
    return nullptr;
}

ATOM registerclass(const WNDCLASSW &wc, const void *name, bool unicode) {
    if (name == nullptr || IS_INTRESOURCE(name) || wc.lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(wndlock);
    if (findclass(name, unicode) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Class *c = new Class;
    c->name = fold(unicode ? std::u16string((LPCWSTR)name) : fromutf8((LPCSTR)name));
    c->atom = nextatom++;
    c->unicode = unicode;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->inst = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->brush = wc.hbrBackground;
    classes.push_back(c);
    return c->atom;
}

// Fills the whole store with the class background, before anyone draws.
void fillstore(HWND h, long colour) {
    if (colour < 0) return;
    std::lock_guard<std::mutex> g(h->storelock);
    std::fill(h->pixels.begin(), h->pixels.end(), (uint32_t)colour);
}

// Resizes the store, keeping what overlaps and erasing the rest.
void resizestore(HWND h, int w, int ht, long colour) {
    RECT all{0, 0, w, ht};
    {
        std::lock_guard<std::mutex> g(h->storelock);
        std::vector<uint32_t> px((size_t)w * ht, colour < 0 ? 0 : (uint32_t)colour);
        int cw = std::min(w, h->width), ch = std::min(ht, h->height);
        for (int y = 0; y < ch; y++)
            std::copy_n(h->pixels.begin() + (size_t)y * h->width, cw, px.begin() + (size_t)y * w);
        h->pixels.swap(px);
        h->width = w;
        h->height = ht;
        if (w > 0 && ht > 0) storemark(h, all);
    }
    if (w > 0 && ht > 0 && h->changed != nullptr) h->changed(h, &all);
}

// The messages the system sends, as a window changes: handled before the
// next change, whichever thread makes it.
void deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    SendMessageW(h, msg, wp, lp);
}

HWND createwindow(DWORD exstyle, const void *cls, const std::u16string &title, bool notitle,
                  DWORD style, int x, int y, int w, int h, HWND parent, HMENU menu, HINSTANCE inst,
                  LPVOID param, bool unicode) {
    if (parent != nullptr || menu != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED); // top-level windows only
        return nullptr;
    }
    DWORD err;
    if (!wbe::open(&err)) {
        SetLastError(err);
        return nullptr;
    }
    Wnd *wn = new Wnd;
    long colour;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Class *c = cls == nullptr ? nullptr : findclass(cls, unicode);
        if (c == nullptr) {
            delete wn;
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        wn->cls = c;
        colour = brushcolour(c->brush);
        int sw, sh;
        wbe::screensize(&sw, &sh);
        RECT f = wbe::defaultframe();
        POINT corner;
        if (x == CW_USEDEFAULT) {
            int k = ndefault++ % CASCADEN;
            corner = POINT{CASCADE0 + k * CASCADESTEP, CASCADE0 + k * CASCADESTEP};
        } else {
            corner = POINT{x, y};
        }
        if (w == CW_USEDEFAULT) {
            wn->cw = sw >= 2 * DEFAULTW ? sw / 2 : std::min((int)DEFAULTW, std::max(sw, 1));
            wn->ch = sh >= 2 * DEFAULTH ? sh / 2 : std::min((int)DEFAULTH, std::max(sh, 1));
        } else {
            wn->cw = std::max(0, w - (int)(f.left + f.right));
            wn->ch = std::max(0, h - (int)(f.top + f.bottom));
        }
        wn->frame = f;
        wn->origin = POINT{corner.x + f.left, corner.y + f.top};
        wn->normal = outer(wn->origin, wn->cw, wn->ch, f);
    }
    wn->q = myqueue();
    wn->style = style;
    wn->exstyle = exstyle;
    wn->title = title;
    HWND hw = win32_barewindow(wn->cw, wn->ch);
    hw->backend = wn;
    wn->hwnd = hw;
    fillstore(hw, colour);
    if (!wbe::create(wn, &err)) {
        win32_freewindow(hw);
        delete wn;
        SetLastError(err);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(wndlock);
        live.insert(hw);
        windows.push_back(wn);
    }
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = inst;
    cs.cx = wn->normal.right - wn->normal.left;
    cs.cy = wn->normal.bottom - wn->normal.top;
    cs.x = wn->normal.left;
    cs.y = wn->normal.top;
    cs.style = (LONG)style;
    cs.lpszName = notitle ? nullptr : wn->title.c_str();
    cs.lpszClass = u"";
    cs.dwExStyle = exstyle;
    if (!callproc(hw, WM_NCCREATE, 0, (LPARAM)&cs)) {
        DestroyWindow(hw);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (callproc(hw, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(hw);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    callproc(hw, WM_SIZE, SIZE_RESTORED, packpoint(wn->cw, wn->ch));
    callproc(hw, WM_MOVE, 0, packpoint(wn->origin.x, wn->origin.y));
    if (style & WS_VISIBLE) ShowWindow(hw, SW_SHOW);
    return hw;
}

} // namespace

LPARAM packpoint(int x, int y) {
    return (LPARAM)(DWORD)((WORD)x | (DWORD)(WORD)y << 16);
}

Wnd *lookup(HWND hwnd) {
    if (hwnd == nullptr || live.count(hwnd) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return (Wnd *)hwnd->backend;
}

long brushcolour(HBRUSH b) {
    if (b != nullptr && b == (HBRUSH)GetStockObject(WHITE_BRUSH)) return 0xFFFFFF;
    return -1;
}

WPARAM mkflags() {
    return input.buttons | (input.shift ? (WPARAM)MK_SHIFT : 0) |
           (input.control ? (WPARAM)MK_CONTROL : 0);
}

HWND windowat(POINT p) {
    for (size_t i = windows.size(); i-- > 0;) {
        Wnd *w = windows[i];
        if (w->destroyed || !w->visible || w->show == SW_SHOWMINIMIZED) continue;
        if (p.x >= w->origin.x && p.y >= w->origin.y && p.x < w->origin.x + w->cw &&
            p.y < w->origin.y + w->ch)
            return w->hwnd;
    }
    return nullptr;
}

HWND capture() {
    return capturewin;
}
HWND focus() {
    return focuswin;
}

void placed(HWND hwnd, int show, POINT origin, int cw, int ch, RECT frame) {
    bool movech, sizech, showch, restored;
    int newshow, oldcw, oldch;
    long colour;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        newshow = show >= SW_SHOWNORMAL && show <= SW_SHOWMAXIMIZED ? show : w->show;
        showch = newshow != w->show;
        restored = showch && w->show == SW_SHOWMINIMIZED;
        movech = origin.x != w->origin.x || origin.y != w->origin.y;
        sizech = cw != w->cw || ch != w->ch;
        oldcw = w->cw;
        oldch = w->ch;
        w->origin = origin;
        w->cw = cw;
        w->ch = ch;
        w->frame = frame;
        w->show = newshow;
        if (newshow == SW_SHOWNORMAL) w->normal = outer(origin, cw, ch, frame);
        colour = brushcolour(w->cls->brush);
    }
    if (sizech) {
        resizestore(hwnd, cw, ch, colour);
        // Without CS_HREDRAW and CS_VREDRAW only what the growth uncovers needs painting.
        RECT right{oldcw, 0, cw, ch}, below{0, oldch, cw, ch};
        if (cw > oldcw) invalidate(hwnd, &right, false);
        if (ch > oldch) invalidate(hwnd, &below, false);
    }
    if (showch && newshow == SW_SHOWMINIMIZED)
        deliver(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    else if (sizech || showch)
        deliver(hwnd, WM_SIZE, newshow == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                packpoint(cw, ch));
    if (movech && newshow != SW_SHOWMINIMIZED)
        deliver(hwnd, WM_MOVE, 0, packpoint(origin.x, origin.y));
    if (restored) invalidate(hwnd, nullptr, false);
}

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
            if (focuswin == old) {
                oldfocus = old;
                focuswin = nullptr;
            }
        }
        newmin = w != nullptr && w->show == SW_SHOWMINIMIZED;
        active = hwnd;
    }
    if (old != nullptr) {
        deliver(old, WM_ACTIVATE, WA_INACTIVE | (oldmin ? 1 << 16 : 0), (LPARAM)hwnd);
        if (oldfocus != nullptr) deliver(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    }
    if (hwnd != nullptr) deliver(hwnd, WM_ACTIVATE, how | (newmin ? 1 << 16 : 0), (LPARAM)old);
}

void invalidate(HWND hwnd, const RECT *r, bool erase) {
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        RECT a = clip(r != nullptr ? *r : RECT{0, 0, w->cw, w->ch}, w->cw, w->ch);
        if (rectempty(a)) return;
        rectunite(w->invalid, a);
        w->erase |= erase;
        q = w->q;
    }
    {
        std::lock_guard<std::mutex> g(q->m);
        q->idle = false;
    }
    wbe::wake(q);
}

HWND paintable(Queue *q, HWND only) {
    for (Wnd *w : windows)
        if (w->q == q && !w->destroyed && w->visible && w->show != SW_SHOWMINIMIZED &&
            !rectempty(w->invalid) && (only == nullptr || only == w->hwnd))
            return w->hwnd;
    return nullptr;
}

namespace {

// The caller holds wndlock.
void forget(HWND hwnd) {
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return;
    w->destroyed = true;
    w->visible = false;
    live.erase(hwnd);
    if (active == hwnd) active = nullptr;
    if (focuswin == hwnd) focuswin = nullptr;
    if (capturewin == hwnd) capturewin = nullptr;
}

} // namespace

} // namespace wcore

using namespace wcore;

ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSW w{wc->style, wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor,     wc->hbrBackground, nullptr,        nullptr};
    return registerclass(w, wc->lpszClassName, false);
}

ATOM RegisterClassW(const WNDCLASSW *wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerclass(*wc, wc->lpszClassName, true);
}

HWND CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    return createwindow(exstyle, cls, fromutf8(title), title == nullptr, style, x, y, w, h, parent,
                        menu, inst, param, false);
}

HWND CreateWindowExW(DWORD exstyle, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    return createwindow(exstyle, cls, title != nullptr ? title : u"", title == nullptr, style, x, y,
                        w, h, parent, menu, inst, param, true);
}

BOOL DestroyWindow(HWND hwnd) {
    Wnd *w;
    bool wasactive;
    {
        std::lock_guard<std::mutex> g(wndlock);
        w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        if (!onowner(w)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        wasactive = active == hwnd;
        w->visible = false;
    }
    if (wasactive) activate(nullptr, WA_INACTIVE);
    callproc(hwnd, WM_DESTROY, 0, 0);
    callproc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> g(wndlock);
        forget(hwnd);
    }
    wbe::destroy(w);
    {
        std::lock_guard<std::mutex> g(w->q->m);
        auto &p = w->q->posted;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG &m) { return m.hwnd == hwnd; }),
                p.end());
    }
    {
        std::lock_guard<std::mutex> g(hwnd->storelock);
        hwnd->width = hwnd->height = 0;
        std::vector<uint32_t>().swap(hwnd->pixels);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    return hwnd != nullptr && live.count(hwnd) != 0;
}

BOOL IsWindowUnicode(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    return w != nullptr && w->cls->unicode;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    return w != nullptr && w->visible;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    Wnd *w;
    bool was, now, act = false, deact = false;
    {
        std::lock_guard<std::mutex> g(wndlock);
        w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        was = w->visible;
        switch (cmd) {
        case SW_HIDE: now = false; break;
        case SW_SHOWNORMAL:
        case SW_SHOW:
        case SW_SHOWMAXIMIZED:
        case SW_SHOWMINIMIZED:
        case SW_RESTORE: now = act = true; break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA: now = true; break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: now = deact = true; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
        }
        w->visible = now;
        deact |= !now;
        deact = deact && active == hwnd;
    }
    if (now != was) deliver(hwnd, WM_SHOWWINDOW, now, 0);
    wbe::show(w, cmd);
    if (now && !was) invalidate(hwnd, nullptr, false);
    if (act) activate(hwnd, WA_ACTIVE);
    if (deact) activate(nullptr, WA_INACTIVE);
    return was;
}

namespace {

// The title copied into buf, cut to size - 1 units, and terminated.
template <typename C, typename S> int copytitle(C *buf, int size, const S &t) {
    if (buf == nullptr || size <= 0) return 0;
    int n = std::min((int)t.size(), size - 1);
    std::copy_n(t.begin(), n, buf);
    buf[n] = 0;
    return n;
}

bool titleof(HWND hwnd, std::u16string *t) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return false;
    *t = w->title;
    return true;
}

} // namespace

int GetWindowTextW(HWND hwnd, LPWSTR buf, int size) {
    std::u16string t;
    return titleof(hwnd, &t) ? copytitle(buf, size, t) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int size) {
    std::u16string t;
    return titleof(hwnd, &t) ? copytitle(buf, size, toutf8(t)) : 0;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *wp) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return FALSE;
    if (wp == nullptr || wp->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    wp->flags = 0;
    wp->showCmd = w->show;
    wp->ptMinPosition = POINT{-1, -1};
    wp->ptMaxPosition = POINT{-1, -1};
    wp->rcNormalPosition = w->normal;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT *p) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr || p == nullptr) return FALSE;
    p->x += w->origin.x;
    p->y += w->origin.y;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *r) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr || r == nullptr) return FALSE;
    *r = w->show == SW_SHOWMINIMIZED ? RECT{} : RECT{0, 0, w->cw, w->ch};
    return TRUE;
}

namespace {

DWORD setclasslong(HWND hwnd, int index, LONG value) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return 0;
    HICON h = (HICON)(ULONG_PTR)(DWORD)value;
    if (h != nullptr && cursorof(h) == nullptr) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return 0;
    }
    HICON *field;
    switch (index) {
    case GCL_HCURSOR: field = &w->cls->cursor; break;
    case GCL_HICON: field = &w->cls->icon; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    HICON old = *field;
    *field = h;
    if (old == nullptr) SetLastError(ERROR_SUCCESS);
    return (DWORD)(ULONG_PTR)old;
}

DWORD getclasslong(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return 0;
    switch (index) {
    case GCL_HCURSOR: return (DWORD)(ULONG_PTR)w->cls->cursor;
    case GCL_HICON: return (DWORD)(ULONG_PTR)w->cls->icon;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace

DWORD SetClassLongA(HWND hwnd, int index, LONG value) {
    return setclasslong(hwnd, index, value);
}
DWORD SetClassLongW(HWND hwnd, int index, LONG value) {
    return setclasslong(hwnd, index, value);
}
DWORD GetClassLongA(HWND hwnd, int index) {
    return getclasslong(hwnd, index);
}
DWORD GetClassLongW(HWND hwnd, int index) {
    return getclasslong(hwnd, index);
}

BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    invalidate(hwnd, r, erase);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *r) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return FALSE;
    // Only a whole validation, or one covering the invalid area, empties it;
    // the invalid area is one rectangle, not a region.
    if (r == nullptr || (r->left <= w->invalid.left && r->top <= w->invalid.top &&
                         r->right >= w->invalid.right && r->bottom >= w->invalid.bottom)) {
        w->invalid = RECT{};
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return FALSE;
    if (r != nullptr) *r = rectempty(w->invalid) ? RECT{} : w->invalid;
    return !rectempty(w->invalid);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
    RECT inv;
    bool erase;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return nullptr;
        if (ps == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        inv = rectempty(w->invalid) ? RECT{} : w->invalid;
        erase = w->erase;
        w->invalid = RECT{};
        w->erase = false;
        w->painting = inv;
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = GetDC(hwnd);
    ps->rcPaint = inv;
    if (erase && callproc(hwnd, WM_ERASEBKGND, (WPARAM)ps->hdc, 0) == 0) ps->fErase = TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
    if (ps != nullptr && ps->hdc != nullptr) ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// Fills the area BeginPaint handed out with the class background.
BOOL wcore::erasebackground(HWND hwnd) {
    RECT r;
    long colour;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        r = w->painting;
        colour = brushcolour(w->cls->brush);
    }
    if (colour < 0 || rectempty(r)) return FALSE;
    std::vector<uint32_t> row((size_t)(r.right - r.left) * (r.bottom - r.top), (uint32_t)colour);
    win32_storewrite(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, row.data(),
                     r.right - r.left);
    return TRUE;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> g(wndlock);
    return active;
}

HWND SetFocus(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(wndlock);
        if (hwnd != nullptr && lookup(hwnd) == nullptr) return nullptr;
        old = focuswin;
        if (old == hwnd) return old;
        focuswin = hwnd;
    }
    if (old != nullptr) deliver(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    if (hwnd != nullptr) {
        deliver(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
        wbe::setfocus(hwnd);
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
    wbe::setcapture(hwnd);
    return old;
}

BOOL ReleaseCapture() {
    {
        std::lock_guard<std::mutex> g(wndlock);
        if (capturewin == nullptr) return TRUE;
        capturewin = nullptr;
    }
    wbe::setcapture(nullptr);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> g(wndlock);
    return capturewin;
}
