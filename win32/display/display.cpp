// The display desktop: real windows on the user's screen through SDL2. Every
// SDL video call is made on one thread, the one that made the first window
// (the display thread); other threads reach it only by SDL_PushEvent, which
// is also how a drawing thread tells it to copy a window's store to the
// screen. What SDL reports becomes the core's placed, activate and input.
#include "desktop.h"
#include "x11.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace wcore;

// The console part's message box asks here first (console.cpp).
extern int (*win32_messageboxhook)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace {

// What a pushed event asks the display thread to do.
enum : Sint32 {
    EVWAKE = 1, // a queue has something for the display thread
    EVCOPY,     // a window's store changed
    EVRUN,      // run the std::function in data1
};

// The drivers that put windows on a screen; SDL falls back silently to ones
// that do not ("offscreen", "dummy"), which count as no display.
const char *const realdrivers[] = {"x11", "wayland", "kmsdrm"};

enum {
    MAXPENDING = 8, // separate changed areas a window keeps before it unites them
};

} // namespace

struct desktop::Window {
    HWND hwnd;
    SDL_Window *sw = nullptr; // null once destroyed
    std::atomic<bool> copypending{false};
    // The areas of the store changed since the last copy, each copied on
    // its own: two small changes far apart are not one large copy.
    std::mutex pendinglock;
    std::vector<RECT> pending;
    unsigned long xid = 0;         // its X window, when on X
    std::atomic<bool> gone{false}; // another program destroyed the X window
    // On the display thread: unmapped (minimised, or hidden by another
    // program), and wholly covered by other windows, as X last said.
    bool hidden = false, obscured = false;
};

namespace {

using Dwin = desktop::Window;

std::mutex dlock; // over opened, dthread, screenw, screenh
bool opened;
std::thread::id dthread;
int screenw, screenh;
std::atomic<Uint32> evtype{0};
std::atomic<bool> wakepending{false};
// On the display thread only; never freed.
std::unordered_map<Uint32, Dwin *> &bysdl = *new std::unordered_map<Uint32, Dwin *>;
std::unordered_map<unsigned long, Dwin *> &byx = *new std::unordered_map<unsigned long, Dwin *>;
// The SDL cursors made of the core's cursors, each on first use.
std::unordered_map<HCURSOR, SDL_Cursor *> &sdlcursors =
    *new std::unordered_map<HCURSOR, SDL_Cursor *>;
Uint32 held; // the mouse buttons down, as of the event being handled
// Shift and control as of the event being handled: SDL's own state is that
// after every event already queued, so a quick ctrl+Return would be seen
// with control released.
SDL_Keymod mods;

bool ondisplaythread() {
    std::lock_guard<std::mutex> g(dlock);
    return opened && std::this_thread::get_id() == dthread;
}

// Written to wake the display thread's wait (see desktop::waitinput).
int wakepipe[2] = {-1, -1};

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

// Runs fn on the display thread: now when already there, else later; false
// when it cannot be handed over.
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

// Runs fn on the display thread and waits for it.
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

// The areas of r inside the store (which the caller has locked), at most
// MAXPENDING of them.
int storeareas(HWND h, const RECT *r, int n, x11::Area a[MAXPENDING]) {
    int na = 0;
    for (int i = 0; i < n && na < MAXPENDING; i++) {
        int x0 = std::max(0, (int)r[i].left), y0 = std::max(0, (int)r[i].top);
        int x1 = std::min((int)r[i].right, h->width), y1 = std::min((int)r[i].bottom, h->height);
        if (x0 < x1 && y0 < y1) a[na++] = x11::Area{x0, y0, x1 - x0, y1 - y0};
    }
    return na;
}

// Copies parts of the window's store to the screen: on X straight into its
// X window, else through SDL's surface, updated in one go; on the display
// thread.
void copyout(Dwin *d, const RECT *r, int n) {
    if (d->sw == nullptr || d->gone) return;
    HWND h = d->hwnd;
    {
        std::lock_guard<std::mutex> g(h->storelock);
        x11::Area a[MAXPENDING];
        int na = storeareas(h, r, n, a);
        if (na == 0) return;
        if (x11::put(d->xid, h->pixels.data(), h->width, h->height, h->width, a, na)) return;
    }
    // After a resize SDL makes a new surface here.
    SDL_Surface *sf = SDL_GetWindowSurface(d->sw);
    if (sf == nullptr) return;
    SDL_Rect sr[MAXPENDING];
    int nsr = 0;
    {
        std::lock_guard<std::mutex> g(h->storelock);
        if (SDL_MUSTLOCK(sf)) SDL_LockSurface(sf);
        for (int i = 0; i < n && nsr < MAXPENDING; i++) {
            int x0 = std::max(0, (int)r[i].left), y0 = std::max(0, (int)r[i].top);
            int x1 = std::min({(int)r[i].right, h->width, sf->w});
            int y1 = std::min({(int)r[i].bottom, h->height, sf->h});
            if (x0 >= x1 || y0 >= y1) continue;
            SDL_ConvertPixels(
                x1 - x0, y1 - y0, SDL_PIXELFORMAT_RGB888,
                h->pixels.data() + (size_t)y0 * h->width + x0, h->width * 4, sf->format->format,
                (uint8_t *)sf->pixels + (size_t)y0 * sf->pitch + x0 * sf->format->BytesPerPixel,
                sf->pitch);
            sr[nsr++] = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
        }
        if (SDL_MUSTLOCK(sf)) SDL_UnlockSurface(sf);
    }
    if (nsr > 0) SDL_UpdateWindowSurfaceRects(d->sw, sr, nsr);
}

void copyall(Dwin *d) {
    RECT all{0, 0, 1 << 30, 1 << 30};
    copyout(d, &all, 1);
}

bool inside(const RECT &a, const RECT &b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// Adds a changed area to the window's list: one already covered adds
// nothing, one covering others replaces them; past MAXPENDING areas they
// become their union. The caller holds pendinglock.
void addpending(std::vector<RECT> &p, const RECT &r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (const RECT &q : p)
        if (inside(r, q)) return;
    std::erase_if(p, [&](const RECT &q) { return inside(q, r); });
    p.push_back(r);
    if (p.size() <= MAXPENDING) return;
    RECT u = p[0];
    for (const RECT &q : p) {
        u.left = std::min(u.left, q.left);
        u.top = std::min(u.top, q.top);
        u.right = std::max(u.right, q.right);
        u.bottom = std::max(u.bottom, q.bottom);
    }
    p.assign(1, u);
}

void copydamage(Dwin *d) {
    d->copypending = false;
    std::vector<RECT> p;
    {
        std::lock_guard<std::mutex> g(d->pendinglock);
        p.swap(d->pending);
    }
    if (!p.empty()) copyout(d, p.data(), (int)p.size());
}

// Copies the window's changes out from a thread that draws, straight into
// its X window, without waking the display thread; should what Xlib read
// meanwhile hold events for it, it is woken for them. false when the window
// cannot be drawn into so: the display thread is asked to copy the changes.
bool putnow(Dwin *d) {
    if (d->xid == 0 || d->gone) return false;
    HWND h = d->hwnd;
    std::vector<RECT> p;
    {
        std::lock_guard<std::mutex> g(d->pendinglock);
        p.swap(d->pending);
    }
    if (p.empty()) return true;
    bool done;
    {
        std::lock_guard<std::mutex> g(h->storelock);
        x11::Area a[MAXPENDING];
        int na = storeareas(h, p.data(), (int)p.size(), a);
        done = na == 0 || x11::put(d->xid, h->pixels.data(), h->width, h->height, h->width, a, na);
    }
    if (!done) {
        std::lock_guard<std::mutex> g(d->pendinglock);
        for (const RECT &r : p) addpending(d->pending, r);
        return false;
    }
    if (x11::queuedalready()) nudge();
    return true;
}

// Has the window's changes copied out: at once where that can be done from
// this thread, else by the display thread, asked once.
void askcopy(Dwin *d) {
    if (putnow(d)) return;
    if (!d->copypending.exchange(true) && !push(EVCOPY, d)) d->copypending = false;
}

// A batching thread's windows with changes held back, and how many changes.
thread_local std::vector<Dwin *> heldwins;
thread_local DWORD nheld;

void flushheld() {
    for (Dwin *d : heldwins) askcopy(d);
    heldwins.clear();
    nheld = 0;
}

// The changes of a thread that batches wait for its GdiFlush (or its batch
// limit), so that what it draws between two flushes reaches the screen in
// one update.
void changed(Dwin *d, const RECT &r) {
    {
        std::lock_guard<std::mutex> g(d->pendinglock);
        addpending(d->pending, r);
    }
    if (ondisplaythread()) {
        copydamage(d);
        return;
    }
    if (GdiGetBatchLimit() > 1) {
        if (std::find(heldwins.begin(), heldwins.end(), d) == heldwins.end()) heldwins.push_back(d);
        if (++nheld >= GdiGetBatchLimit()) flushheld();
        return;
    }
    askcopy(d);
}

Dwin *bysdlid(Uint32 sdlid) {
    auto it = bysdl.find(sdlid);
    return it == bysdl.end() ? nullptr : it->second;
}

// Tells the core where SDL says the window now is.
void report(Dwin *d) {
    if (d->sw == nullptr || d->gone) return;
    int x, y, w, ht, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(d->sw, &x, &y);
    SDL_GetWindowSize(d->sw, &w, &ht);
    if (SDL_GetWindowBordersSize(d->sw, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    Uint32 fl = SDL_GetWindowFlags(d->sw);
    int show = fl & SDL_WINDOW_MINIMIZED   ? SW_SHOWMINIMIZED
               : fl & SDL_WINDOW_MAXIMIZED ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
    placed(d->hwnd, show, POINT{x, y}, w, ht, RECT{left, top, right, bottom});
}

WPARAM buttonflags(Uint32 state) {
    WPARAM b = 0;
    if (state & SDL_BUTTON_LMASK) b |= MK_LBUTTON;
    if (state & SDL_BUTTON_MMASK) b |= MK_MBUTTON;
    if (state & SDL_BUTTON_RMASK) b |= MK_RBUTTON;
    return b;
}

void keymodifiers() {
    modifiers((mods & KMOD_SHIFT) != 0, (mods & KMOD_CTRL) != 0);
}

// The pointer over one of our windows, at (x, y) in its client area.
void pointer(Dwin *d, UINT msg, int x, int y, Uint32 state) {
    keymodifiers();
    mouse(d->hwnd, POINT{x, y}, msg, buttonflags(state));
}

WPARAM vkey(SDL_Keycode k) {
    if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
    if ((k >= '0' && k <= '9') || k == ' ') return k;
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    }
    return 0;
}

// Tells the core whether anything of the window can be seen.
void seen(Dwin *d, bool hidden, bool obscured) {
    bool was = d->hidden || d->obscured;
    d->hidden = hidden;
    d->obscured = obscured;
    if (was != (hidden || obscured)) covered(d->hwnd, hidden || obscured);
}

void windowevent(const SDL_WindowEvent &e) {
    Dwin *d = bysdlid(e.windowID);
    if (d == nullptr) return;
    HWND h = d->hwnd;
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        // The store keeps every pixel, so the screen is mended at once; the
        // window is asked to paint too, as the system would.
        copyall(d);
        exposed(h, nullptr);
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: report(d); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        report(d);
        copyall(d);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // Keys pressed elsewhere: SDL reads them from the desktop now.
        mods = SDL_GetModState();
        if (GetActiveWindow() == h) break;
        // A click gave the focus if a button is down or its press is next.
        SDL_Event next;
        bool click = held != 0 || SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN,
                                                 SDL_MOUSEBUTTONDOWN) > 0;
        activate(h, click ? WA_CLICKACTIVE : WA_ACTIVE);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST: deactivate(h); break;
    case SDL_WINDOWEVENT_CLOSE: closed(h); break;
    case SDL_WINDOWEVENT_HIDDEN: seen(d, true, d->obscured); break;
    // A window mapped again tells its visibility again.
    case SDL_WINDOWEVENT_SHOWN: seen(d, false, false); break;
    }
}

// Another program destroyed the window's X window (as xdotool windowclose
// does): nothing more is drawn there, and the window is closed as by its
// close button.
void xgone(unsigned long xid) {
    auto it = byx.find(xid);
    if (it == byx.end()) return; // one we destroyed ourselves
    Dwin *d = it->second;
    byx.erase(it);
    d->gone = true;
    closed(d->hwnd);
}

// Handles one event; false when it cannot have given the core anything to
// do (a copy only).
bool handle(const SDL_Event &e) {
    if (e.type == evtype.load()) {
        switch (e.user.code) {
        case EVWAKE: wakepending = false; break;
        case EVCOPY: copydamage((Dwin *)e.user.data1); return false;
        case EVRUN: {
            auto *f = (std::function<void()> *)e.user.data1;
            (*f)();
            delete f;
            break;
        }
        }
        return true;
    }
    switch (e.type) {
    case SDL_SYSWMEVENT: {
        if (unsigned long xid = x11::destroyed(e)) xgone(xid);
        unsigned long xid;
        int obscured = x11::obscured(e, &xid);
        auto it = obscured >= 0 ? byx.find(xid) : byx.end();
        if (it != byx.end()) seen(it->second, it->second->hidden, obscured == 1);
        break;
    }
    case SDL_WINDOWEVENT: windowevent(e.window); break;
    case SDL_MOUSEMOTION:
        held = e.motion.state;
        if (Dwin *d = bysdlid(e.motion.windowID))
            pointer(d, WM_MOUSEMOVE, e.motion.x, e.motion.y, held);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            held |= SDL_BUTTON(e.button.button);
        else
            held &= ~SDL_BUTTON(e.button.button);
        Dwin *d = bysdlid(e.button.windowID);
        UINT msg = buttonmsg(buttonflags(SDL_BUTTON(e.button.button)), down);
        if (d != nullptr && msg != 0) pointer(d, msg, e.button.x, e.button.y, held);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Dwin *d = bysdlid(e.key.windowID);
        WPARAM vk = vkey(e.key.keysym.sym);
        mods = (SDL_Keymod)e.key.keysym.mod;
        if (d == nullptr || vk == 0) break;
        keymodifiers();
        key(d->hwnd, vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
    }
    case SDL_TEXTINPUT: {
        if (Dwin *d = bysdlid(e.text.windowID)) typed(d->hwnd, fromutf8(e.text.text));
        break;
    }
    }
    return true;
}

SDL_SystemCursor syscursor(int id) {
    switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

// The SDL cursor of a cursor of the core's, made on first use; null when
// it is no cursor (any more) or SDL cannot show it. On the display thread.
SDL_Cursor *sdlcursor(HCURSOR h) {
    auto it = sdlcursors.find(h);
    if (it != sdlcursors.end()) return it->second;
    Win32cursor c;
    if (!win32_cursorimage(h, &c)) return nullptr;
    SDL_Cursor *s = nullptr;
    if (c.sysid != 0) {
        s = SDL_CreateSystemCursor(syscursor(c.sysid));
    } else if (c.w % 8 == 0) {
        // Windows: AND 0 XOR 0 black, AND 0 XOR 1 white, AND 1 XOR 0
        // transparent, AND 1 XOR 1 inverted; SDL: mask 1 data 1 black, mask 1
        // data 0 white, mask 0 data 0 transparent, mask 0 data 1 inverted.
        size_t n = c.andmask.size();
        std::vector<Uint8> data(n), mask(n);
        for (size_t i = 0; i < n; i++) {
            mask[i] = ~c.andmask[i];
            data[i] = ~(c.andmask[i] ^ c.xormask[i]);
        }
        s = SDL_CreateCursor(data.data(), mask.data(), c.w, c.h, c.xhot, c.yhot);
    }
    if (s != nullptr) sdlcursors[h] = s;
    return s;
}

// Shows the core's current cursor, whichever it is by now.
void showcurrent() {
    SDL_Cursor *s = sdlcursor(GetCursor());
    SDL_SetCursor(s != nullptr ? s : SDL_GetDefaultCursor());
}

int showbox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    Uint32 flags = type & MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    std::string t = toutf8(text), c = toutf8(caption);
    return SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), nullptr) == 0 ? (int)IDOK : 0;
}

// Installed whenever the display desktop is linked in.
const bool boxhooked = (win32_messageboxhook = showbox, true);

} // namespace

namespace desktop {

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

// Not known until the window manager has framed a window; SDL reports it then.
RECT defaultframe() {
    return RECT{};
}

bool create(HWND hwnd, const Newwindow &nw, Window **w, DWORD *err) {
    SDL_Window *s = SDL_CreateWindow(nw.title.c_str(), nw.origin.x, nw.origin.y, std::max(nw.cw, 1),
                                     std::max(nw.ch, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (s == nullptr) {
        *err = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (nw.icon != nullptr) {
        SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(
            (void *)nw.icon, nw.iconw, nw.iconh, 32, nw.iconw * 4, SDL_PIXELFORMAT_ARGB8888);
        if (icon != nullptr) SDL_SetWindowIcon(s, icon); // copied: the surface can go
        SDL_FreeSurface(icon);
    }
    Dwin *d = new Dwin;
    d->hwnd = hwnd;
    d->sw = s;
    d->xid = x11::windowof(s);
    if (d->xid != 0) byx[d->xid] = d;
    bysdl[SDL_GetWindowID(s)] = d;
    *w = d;
    return true;
}

void destroy(HWND, Window *d) {
    if (d == nullptr || d->sw == nullptr) return;
    bysdl.erase(SDL_GetWindowID(d->sw));
    if (d->xid != 0) {
        byx.erase(d->xid);
        x11::forget(d->xid);
    }
    SDL_DestroyWindow(d->sw);
    d->sw = nullptr;
}

void show(HWND, Window *d, Showas how) {
    ondisplay([d, how] {
        if (d->sw == nullptr || d->gone) return;
        if (how == HIDE) {
            SDL_HideWindow(d->sw);
            return;
        }
        SDL_ShowWindow(d->sw);
        if (how == MINIMIZE) SDL_MinimizeWindow(d->sw);
        if (how == MAXIMIZE) SDL_MaximizeWindow(d->sw);
        if (how == RESTORE) SDL_RestoreWindow(d->sw);
        // Where the window manager has put it.
        report(d);
        copyall(d);
    });
}

void move(HWND, Window *d, POINT origin, int cw, int ch) {
    ondisplay([d, origin, cw, ch] {
        if (d->sw == nullptr || d->gone) return;
        SDL_SetWindowPosition(d->sw, origin.x, origin.y);
        SDL_SetWindowSize(d->sw, std::max(cw, 1), std::max(ch, 1));
        report(d);
        copyall(d);
    });
}

void setfocus(HWND, Window *d) {
    ondisplay([d] {
        if (d->sw != nullptr && !d->gone && (SDL_GetWindowFlags(d->sw) & SDL_WINDOW_SHOWN))
            SDL_SetWindowInputFocus(d->sw);
    });
}

void setcapture(HWND h) {
    ondisplay([h] { SDL_CaptureMouse(h != nullptr ? SDL_TRUE : SDL_FALSE); });
}

bool inputthread() {
    return ondisplaythread();
}

void waitinput(std::unique_lock<std::mutex> &lk) {
    lk.unlock();
    SDL_Event e;
    int xfd = x11::connection();
    if (xfd < 0 || wakepipe[0] < 0) {
        if (SDL_WaitEvent(&e)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        lk.lock();
        return;
    }
    // On X, the thread waits on the connection and on a pipe of ours: SDL's
    // own wait would be woken by an event sent through the X server, a round
    // trip there and back for every change another thread draws. The
    // connection is read only when the server has sent something: our own
    // events need no pumping.
    for (bool xready = true;;) {
        if (xready) SDL_PumpEvents();
        bool any = false, copied = false;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            bool core = handle(e);
            any |= core;
            copied |= !core;
        }
        if (any) break;
        // A copy ends waiting for the server's answer: nothing is left to
        // send, and what came with the answer has been queued.
        if ((xready = copied ? x11::queuedalready() : x11::queued())) continue;
        struct pollfd p[2] = {{xfd, POLLIN, 0}, {wakepipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) break;
        xready = p[0].revents != 0;
        char buf[64];
        if (p[1].revents & POLLIN) (void)!::read(wakepipe[0], buf, sizeof buf);
    }
    lk.lock();
}

void wakeinput() {
    if (!ondisplaythread() && !wakepending.exchange(true) && !push(EVWAKE, nullptr))
        wakepending = false;
}

// Runs on whichever thread drew.
void present(HWND, Window *d, const RECT &r) {
    changed(d, r);
}

void flush() {
    flushheld();
}

// The display thread looks at the current cursor itself, now or when it
// gets to it.
void showcursor() {
    ondisplay(showcurrent);
}

void freecursor(HCURSOR c) {
    ondisplay([c] {
        auto it = sdlcursors.find(c);
        if (it == sdlcursors.end()) return;
        SDL_FreeCursor(it->second);
        sdlcursors.erase(it);
    });
}

void setcursorpos(int x, int y) {
    ondisplay([x, y] { SDL_WarpMouseGlobal(x, y); });
}

// The desktop's clipboard holds text: the 16-bit form when there is one,
// else the 8-bit one, each up to its first NUL.
void clipput(const Clipformats &formats) {
    std::string text;
    bool have = false;
    for (UINT want : {CF_UNICODETEXT, CF_TEXT})
        for (auto &f : formats)
            if (!have && f.first == want) {
                const std::string &b = f.second;
                if (want == CF_UNICODETEXT) {
                    std::u16string u(b.size() / 2, u'\0');
                    memcpy(u.data(), b.data(), 2 * u.size());
                    text = toutf8(u.substr(0, u.find(u'\0')));
                } else {
                    text = b.substr(0, b.find('\0'));
                }
                have = true;
            }
    ondisplaywait([&] { SDL_SetClipboardText(have ? text.c_str() : ""); });
}

bool clipget(UINT format, std::string *bytes) {
    if (format != CF_UNICODETEXT && format != CF_TEXT) return false;
    std::string text;
    bool have = false;
    ondisplaywait([&] {
        if (!SDL_HasClipboardText()) return;
        char *t = SDL_GetClipboardText();
        if (t != nullptr && *t != 0) {
            text = t;
            have = true;
        }
        SDL_free(t);
    });
    if (!have) return false;
    if (format == CF_TEXT) {
        bytes->assign(text.c_str(), text.size() + 1);
        return true;
    }
    std::u16string u = fromutf8(text.c_str());
    bytes->assign((const char *)u.c_str(), 2 * (u.size() + 1));
    return true;
}

} // namespace desktop
