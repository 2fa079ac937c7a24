// Windows: their records, creation and destruction, showing them, and where
// they lie on the desktop (placement, client area, the store that follows
// its size).
#include "core.h"
#include "gdi/storemark.h"

#include <algorithm>
#include <unordered_set>

namespace wcore {

// Guards the window records, the two lists below and the input state. It is not recursive, so code
// here lets go of it before it calls a window procedure, the desktop or invalidate.
std::mutex wndlock;

namespace {

enum {
    CASCADE0 = 32,    // the first default window's outer corner
    CASCADESTEP = 24, // and how far each next one moves down and right
    // The cascade starts over after this many windows: offsets run 32, 56, up to 32 + 7 * 24 =
    // 200, then 32 again.
    CASCADEN = 8,
    DEFAULTW = 640, // client size of a default window on a desktop too small to halve
    DEFAULTH = 480,
};

// Never freed, as nothing of the window part is: the process may end while
// another thread still uses them.
std::unordered_set<HWND> &live = *new std::unordered_set<HWND>;
// Every window made, oldest first: the newest lies on top.
std::vector<Wnd *> &windows = *new std::vector<Wnd *>;
// Counts the windows placed by default, under wndlock; its remainder by CASCADEN picks the next
// step of the cascade.
int ndefault;

// The outer rectangle around a client area. Origin (14, 44), client size 100 by 100 and a frame of
// 4, with 24 on top, give (10, 20) to (118, 148).
RECT outer(POINT origin, int cw, int ch, RECT frame) {
    return RECT{origin.x - frame.left, origin.y - frame.top, origin.x + cw + frame.right,
                origin.y + ch + frame.bottom};
}

// Fills the whole store with the class background, before anyone draws.
void fillstore(HWND h, long colour) {
    // A negative colour means no background: the pixels stay as they are.
    if (colour < 0) return;
    std::lock_guard<std::mutex> g(h->storelock);
    std::fill(h->pixels.begin(), h->pixels.end(), (uint32_t)colour);
}

// Resizes the store, keeping what overlaps and erasing the rest.
void resizestore(HWND h, int w, int ht, long colour) {
    RECT all{0, 0, w, ht};
    {
        std::lock_guard<std::mutex> g(h->storelock);
        // A new buffer is needed because rows lie end to end: a new width moves the start of each
        // row but the first, so the overlap is copied row by row.
        std::vector<uint32_t> px((size_t)w * ht, colour < 0 ? 0 : (uint32_t)colour);
        int cw = std::min(w, h->width), ch = std::min(ht, h->height);
        for (int y = 0; y < ch; y++)
            std::copy_n(h->pixels.begin() + (size_t)y * h->width, cw, px.begin() + (size_t)y * w);
        h->pixels.swap(px);
        h->width = w;
        h->height = ht;
        if (w > 0 && ht > 0) storemark(h, all);
    }
    // Told after storelock is released; for a window on the desktop this is present. An empty
    // store has nothing to show and is not reported.
    if (w > 0 && ht > 0 && h->changed != nullptr) h->changed(h, &all);
}

// The store's change hook of every window: the desktop shows the change.
void present(HWND h, const RECT *r) {
    desktop::present(h, ((Wnd *)h->backend)->desk, *r);
}

// GdiFlush reaches the desktop, whichever thread flushes; set before any
// thread starts.
const bool flushhooked = (win32_gdiflushhook = desktop::flush, true);

// Works in stages: refuse what is not supported, open the desktop, settle class and geometry under
// wndlock, make the store and the desktop's window, enter the record in the lists, and then send
// the creation messages. A failure before the lists undoes its work directly; one after them goes
// through DestroyWindow.
HWND createwindow(DWORD exstyle, const void *cls, const std::u16string &title, bool notitle,
                  DWORD style, int x, int y, int w, int h, HWND parent, HMENU menu, HINSTANCE inst,
                  LPVOID param, bool unicode) {
    if (parent != nullptr || menu != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED); // top-level windows only
        return nullptr;
    }
    DWORD err;
    if (!desktop::open(&err)) {
        SetLastError(err);
        return nullptr;
    }
    (void)flushhooked;
    // A thread that reads the desktop's input waits for it.
    if (desktop::inputthread()) myqueue()->input = true;
    // Default windows go where windows may: within the desktop's work area.
    RECT wa = desktop::workarea();
    RECT f = desktop::defaultframe();
    // The largest client size that still fits the work area with its frame around it.
    int sw = wa.right - wa.left - (f.left + f.right), sh = wa.bottom - wa.top - (f.top + f.bottom);
    Wnd *wn = new Wnd;
    long colour;
    desktop::Newwindow nw{};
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
        // Without an icon that has pixels, the icon fields of nw stay zero from its
        // initialisation.
        if (Cur *i = cursorof(c->icon); i != nullptr && i->argb != nullptr) {
            nw.icon = i->argb;
            nw.iconw = i->w;
            nw.iconh = i->h;
        }
        // A default w makes the height default too, and h is not looked at. Half the room is taken
        // from 1280 by 960 up: a width of 1300 gives 650, 1000 gives 640, and 500 gives 500.
        if (w == CW_USEDEFAULT) {
            wn->cw = sw >= 2 * DEFAULTW ? sw / 2 : std::min((int)DEFAULTW, std::max(sw, 1));
            wn->ch = sh >= 2 * DEFAULTH ? sh / 2 : std::min((int)DEFAULTH, std::max(sh, 1));
        } else {
            // Callers give the outer size, records keep the client size: 108 wide less a frame of
            // 4 on either side is 100. A size smaller than the frame gives 0, not a negative
            // number.
            wn->cw = std::max(0, w - (int)(f.left + f.right));
            wn->ch = std::max(0, h - (int)(f.top + f.bottom));
        }
        POINT corner;
        // As with the size, a default x decides for both: y is then ignored.
        if (x == CW_USEDEFAULT) {
            // Down the cascade, but never past the work area's far edges.
            int k = ndefault++ % CASCADEN;
            int ow = wn->cw + f.left + f.right, oh = wn->ch + f.top + f.bottom;
            corner =
                POINT{wa.left + CASCADE0 + k * CASCADESTEP, wa.top + CASCADE0 + k * CASCADESTEP};
            // The inner min pulls the window back from the far edge, the outer max has the last
            // word: a window larger than the work area starts at its near corner and runs over the
            // far one.
            corner.x = std::max(wa.left, std::min(corner.x, wa.right - ow));
            corner.y = std::max(wa.top, std::min(corner.y, wa.bottom - oh));
        } else {
            corner = POINT{x, y};
        }
        wn->frame = f;
        // From here on positions are those of the client area's corner, not of the frame's.
        wn->origin = POINT{corner.x + f.left, corner.y + f.top};
        wn->normal = outer(wn->origin, wn->cw, wn->ch, f);
    }
    wn->q = myqueue();
    wn->style = style;
    wn->exstyle = exstyle;
    wn->title = title;
    HWND hw = win32_barewindow(wn->cw, wn->ch);
    // present and lookup find the record through this pointer, so it is set before the window can
    // be drawn on or looked up.
    hw->backend = wn;
    wn->hwnd = hw;
    fillstore(hw, colour);
    nw.title = toutf8(wn->title);
    nw.origin = wn->origin;
    nw.cw = wn->cw;
    nw.ch = wn->ch;
    // On failure nothing refers to the window yet, so store and record are freed directly and no
    // message is sent.
    if (!desktop::create(hw, nw, &wn->desk, &err)) {
        win32_freewindow(hw);
        delete wn;
        SetLastError(err);
        return nullptr;
    }
    // Hooked up after desktop::create has filled in wn->desk, which present hands on.
    hw->changed = present;
    {
        std::lock_guard<std::mutex> g(wndlock);
        // lookup accepts the handle from here on. This must come before the first message, since
        // the procedure may call functions that look the window up.
        live.insert(hw);
        windows.push_back(wn);
    }
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = inst;
    // The rectangle as settled above, so the procedure sees real numbers where the caller passed
    // CW_USEDEFAULT.
    cs.cx = wn->normal.right - wn->normal.left;
    cs.cy = wn->normal.bottom - wn->normal.top;
    cs.x = wn->normal.left;
    cs.y = wn->normal.top;
    cs.style = (LONG)style;
    // A null title stays null here, though the record keeps it as an empty string. The pointer
    // leads into that record.
    cs.lpszName = notitle ? nullptr : wn->title.c_str();
    cs.lpszClass = u"";
    cs.dwExStyle = exstyle;
    if (!callproc(hw, WM_NCCREATE, 0, (LPARAM)&cs)) {
        // Destroying sends WM_DESTROY and WM_NCDESTROY as well. The error is set afterwards, so
        // that nothing done on the way replaces it.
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

// SW_SHOW and SW_SHOWNA fall through to SHOW, which names no particular state.
desktop::Showas showas(int cmd) {
    switch (cmd) {
    case SW_HIDE: return desktop::HIDE;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: return desktop::MINIMIZE;
    case SW_SHOWMAXIMIZED: return desktop::MAXIMIZE;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE: return desktop::RESTORE;
    }
    return desktop::SHOW;
}

// The caller holds wndlock.
void forget(HWND hwnd) {
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return;
    w->destroyed = true;
    w->visible = false;
    live.erase(hwnd);
    letgo(hwnd);
}

} // namespace

// Packs x into the low 16 bits and y into the high 16, as mouse, size and move messages carry
// them. (300, -20) becomes 0xFFEC012C; going through DWORD keeps a negative y from spreading into
// the higher bits of a wider LPARAM. Readers must cast each half back to a signed 16-bit number.
LPARAM packpoint(int x, int y) {
    return (LPARAM)(DWORD)((WORD)x | (DWORD)(WORD)y << 16);
}

// The caller holds wndlock. The handle is checked against live before it is followed, so one that
// has been destroyed gives null and an error code, not a stale record.
Wnd *lookup(HWND hwnd) {
    if (hwnd == nullptr || live.count(hwnd) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return (Wnd *)hwnd->backend;
}

// The caller holds wndlock. Goes from newest to oldest, so that the topmost window wins where
// several overlap. Right and bottom edges lie outside: a client area 100 wide at 14 takes 14 to
// 113.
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

// Goes from oldest to newest and gives the first window of q with something to paint. A null only
// means no particular window. Hidden and minimised windows keep their invalid area but are not
// reported until they show again.
HWND paintable(Queue *q, HWND only) {
    for (Wnd *w : windows)
        if (w->q == q && !w->destroyed && w->visible && w->show != SW_SHOWMINIMIZED &&
            !rectempty(w->invalid) && (only == nullptr || only == w->hwnd))
            return w->hwnd;
    return nullptr;
}

// Takes over a new placement: the differences are worked out and the record updated under wndlock,
// then store, invalid areas and messages follow with the lock released. A placement that changes
// nothing sends nothing.
void placed(HWND hwnd, int show, POINT origin, int cw, int ch, RECT frame) {
    bool movech, sizech, showch, restored;
    int newshow, oldcw, oldch;
    long colour;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        // A show value outside normal, minimised and maximised leaves the state as it was.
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
        // Kept from the last normal state, so that GetWindowPlacement can still tell where a
        // minimised or maximised window returns to.
        if (newshow == SW_SHOWNORMAL) w->normal = outer(origin, cw, ch, frame);
        colour = brushcolour(w->cls->brush);
    }
    if (sizech) {
        // The store takes its new size before WM_SIZE goes out, so a procedure that draws on that
        // message has the room.
        resizestore(hwnd, cw, ch, colour);
        // Without CS_HREDRAW and CS_VREDRAW only what the growth uncovers needs painting.
        RECT right{oldcw, 0, cw, ch}, below{0, oldch, cw, ch};
        // Growing from 100 by 100 to 110 by 100 invalidates x from 100 to 110. Shrinking
        // invalidates nothing. Growing both ways gives two strips, whose union is the whole client
        // area.
        if (cw > oldcw) invalidate(hwnd, &right, false);
        if (ch > oldch) invalidate(hwnd, &below, false);
    }
    // One WM_SIZE at most: minimising takes the first branch, whatever the size did.
    if (showch && newshow == SW_SHOWMINIMIZED)
        deliver(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    else if (sizech || showch)
        deliver(hwnd, WM_SIZE, newshow == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                packpoint(cw, ch));
    if (movech && newshow != SW_SHOWMINIMIZED)
        deliver(hwnd, WM_MOVE, 0, packpoint(origin.x, origin.y));
    // What was invalidated while minimised does not matter: the whole client area is painted
    // again.
    if (restored) invalidate(hwnd, nullptr, false);
}

void covered(HWND hwnd, bool now) {
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        // A repeated report of the same state stops here, so WM_SHOWWINDOW goes out once per
        // change.
        if (w == nullptr || w->covered == now) return;
        w->covered = now;
    }
    deliver(hwnd, WM_SHOWWINDOW, !now, now ? SW_OTHERZOOM : SW_OTHERUNZOOM);
    if (!now) invalidate(hwnd, nullptr, false);
}

// Copies the fields under one lock, so they belong to the same moment.
bool placement(HWND hwnd, Placement *p) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return false;
    *p = Placement{w->show, w->origin, w->cw, w->ch, w->frame, w->normal};
    return true;
}

} // namespace wcore

using namespace wcore;

HWND CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    // fromutf8 turns a null title into an empty one, so whether there was a title is passed
    // separately.
    return createwindow(exstyle, cls, fromutf8(title), title == nullptr, style, x, y, w, h, parent,
                        menu, inst, param, false);
}

HWND CreateWindowExW(DWORD exstyle, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    return createwindow(exstyle, cls, title != nullptr ? title : u"", title == nullptr, style, x, y,
                        w, h, parent, menu, inst, param, true);
}

// Runs on the window's own thread only. The messages go out while the handle is still valid, then
// it leaves live, and only then do the desktop's window, the queued messages and the pixels go.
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
        // Hidden before the messages go out, so that meanwhile neither windowat nor paintable
        // picks it.
        w->visible = false;
    }
    if (wasactive) activate(nullptr, WA_INACTIVE);
    callproc(hwnd, WM_DESTROY, 0, 0);
    callproc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> g(wndlock);
        forget(hwnd);
    }
    desktop::destroy(hwnd, w->desk);
    {
        // Messages posted earlier and not yet fetched are dropped, so the loop does not dispatch
        // them to a destroyed window.
        std::lock_guard<std::mutex> g(w->q->m);
        auto &p = w->q->posted;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG &m) { return m.hwnd == hwnd; }),
                p.end());
    }
    {
        std::lock_guard<std::mutex> g(hwnd->storelock);
        hwnd->width = hwnd->height = 0;
        // Swapping with an empty vector gives the memory back, where clear would keep it. The
        // handle's own structure remains.
        std::vector<uint32_t>().swap(hwnd->pixels);
    }
    return TRUE;
}

// Asks live directly and not through lookup, so a handle that is no window leaves the last error
// alone.
BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    return hwnd != nullptr && live.count(hwnd) != 0;
}

// Decided by how the class was registered, not by which CreateWindowEx variant made the window.
BOOL IsWindowUnicode(HWND hwnd) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    return w != nullptr && w->cls->unicode;
}

// Returns whether the window was visible before, not whether the call worked. The command is split
// into visibility, whether to activate and whether to give up being active; these are acted on
// once the lock is released.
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
        // Hiding or minimising takes activation away from this window alone; if another one is
        // active, that one stays so.
        deact = deact && active == hwnd;
    }
    if (now != was) deliver(hwnd, WM_SHOWWINDOW, now, 0);
    // Called even when the visibility stays the same, since a visible window may still be
    // minimised, maximised or restored.
    desktop::show(hwnd, w->desk, showas(cmd));
    if (now && !was) invalidate(hwnd, nullptr, false);
    if (act) activate(hwnd, WA_ACTIVE);
    if (deact) activate(nullptr, WA_INACTIVE);
    return was;
}

// Turns the outer rectangle into a client one and asks the desktop for it. The record keeps its
// old origin and size here; placed is what writes new ones.
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    Wnd *wn;
    POINT origin;
    int cw, ch;
    {
        std::lock_guard<std::mutex> g(wndlock);
        wn = lookup(hwnd);
        if (wn == nullptr) return FALSE;
        const RECT &f = wn->frame;
        origin = POINT{x + f.left, y + f.top};
        cw = std::max(0, w - (int)(f.left + f.right));
        ch = std::max(0, h - (int)(f.top + f.bottom));
    }
    desktop::move(hwnd, wn->desk, origin, cw, ch);
    if (repaint) invalidate(hwnd, nullptr, true);
    return TRUE;
}

// The title copied into buf, cut to size - 1 units, and terminated.
int GetWindowTextW(HWND hwnd, LPWSTR buf, int size) {
    std::u16string t;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return 0;
        // A copy, so the caller's buffer is written without the lock. For the title "loop" and a
        // size of 4, buf receives "loo" and the result is 3.
        t = w->title;
    }
    if (buf == nullptr || size <= 0) return 0;
    int n = std::min((int)t.size(), size - 1);
    std::copy_n(t.begin(), n, buf);
    buf[n] = 0;
    return n;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *wp) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return FALSE;
    // The caller must fill in length beforehand; a zeroed record is refused.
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

// Adds the client corner: (0, 0) in a window whose origin is (14, 44) becomes (14, 44).
BOOL ClientToScreen(HWND hwnd, POINT *p) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr || p == nullptr) return FALSE;
    p->x += w->origin.x;
    p->y += w->origin.y;
    return TRUE;
}

// A minimised window reports an empty rectangle, although its record may hold another size.
BOOL GetClientRect(HWND hwnd, RECT *r) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr || r == nullptr) return FALSE;
    *r = w->show == SW_SHOWMINIMIZED ? RECT{} : RECT{0, 0, w->cw, w->ch};
    return TRUE;
}
