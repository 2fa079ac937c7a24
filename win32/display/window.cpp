// The desktop's windows: SDL windows made, shown, moved and destroyed as the
// core asks, and what SDL says of them told back to the core.
#include "display.h"
#include "wayland.h"
#include "x11.h"

#include <algorithm>

using namespace wcore;

namespace display {

namespace {

// On the display thread only; never freed.
std::unordered_map<Uint32, Dwin *> &bysdl = *new std::unordered_map<Uint32, Dwin *>;

} // namespace

std::unordered_map<unsigned long, Dwin *> &byx = *new std::unordered_map<unsigned long, Dwin *>;

Dwin *bysdlid(Uint32 sdlid) {
    auto it = bysdl.find(sdlid);
    return it == bysdl.end() ? nullptr : it->second;
}

void report(Dwin *d) {
    if (d->sw == nullptr || d->gone) return;
    int x, y, w, ht, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(d->sw, &x, &y);
    SDL_GetWindowSize(d->sw, &w, &ht);
    if (SDL_GetWindowBordersSize(d->sw, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    Uint32 fl = SDL_GetWindowFlags(d->sw);
    // Never larger than the work area, frame and all (a frame is known only
    // once the window manager has put one round the window).
    SDL_Rect wa;
    int di = SDL_GetWindowDisplayIndex(d->sw);
    if (!(fl & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) &&
        SDL_GetDisplayUsableBounds(di < 0 ? 0 : di, &wa) == 0) {
        int mw = wa.w - left - right, mh = wa.h - top - bottom;
        if (mw > 0 && mh > 0 && (w > mw || ht > mh)) {
            SDL_SetWindowSize(d->sw, std::min(w, mw), std::min(ht, mh));
            SDL_GetWindowSize(d->sw, &w, &ht);
        }
    }
    int show = fl & SDL_WINDOW_MINIMIZED   ? SW_SHOWMINIMIZED
               : fl & SDL_WINDOW_MAXIMIZED ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
    wl::sized(d->wlt, w, ht);
    placed(d->hwnd, show, POINT{x, y}, w, ht, RECT{left, top, right, bottom});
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
    case SDL_WINDOWEVENT_FOCUS_GAINED: focusgained(h); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: deactivate(h); break;
    case SDL_WINDOWEVENT_CLOSE: closed(h); break;
    case SDL_WINDOWEVENT_HIDDEN: seen(d, true, d->obscured); break;
    // A window mapped again tells its visibility again.
    case SDL_WINDOWEVENT_SHOWN: seen(d, false, false); break;
    }
}

void displaygone() {
    std::vector<Dwin *> all;
    for (auto &[id, d] : bysdl) all.push_back(d);
    for (Dwin *d : all) closed(d->hwnd);
}

namespace {

// Called back from the Wayland part when a buffer comes back.
void wlready(void *d) {
    copydamage((Dwin *)d);
}

} // namespace

} // namespace display

namespace desktop {

using namespace display;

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
    if (d->xid == 0) d->wlt = wl::target(s, wl::Owner{wlseen, wlready, d});
    // Neither X nor Wayland to draw on directly: SDL's surface, or nothing
    // at all, and then no window that would only ever stay blank.
    if (d->xid == 0 && d->wlt == nullptr && SDL_GetWindowSurface(s) == nullptr) {
        SDL_DestroyWindow(s);
        delete d;
        *err = ERROR_NO_WINDOW_SURFACE;
        return false;
    }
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
    wl::forget(d->wlt);
    d->wlt = nullptr;
    SDL_DestroyWindow(d->sw);
    d->sw = nullptr;
}

void show(HWND, Window *d, Showas how) {
    ondisplay([d, how] {
        if (d->sw == nullptr || d->gone) return;
        if (how == HIDE) {
            wl::mapped(d->wlt, false);
            SDL_HideWindow(d->sw);
            return;
        }
        bool shown = SDL_GetWindowFlags(d->sw) & SDL_WINDOW_SHOWN;
        SDL_ShowWindow(d->sw);
        if (!shown) wl::mapped(d->wlt, true);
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

} // namespace desktop
