// Copies of a window's store to the screen: on X straight into its X window
// (through shared memory when the server offers it, see x11.h), on Wayland
// into shared-memory buffers of our own (see wayland.h), from the thread
// that drew when it can; else by the display thread through SDL's surface.
#include "display.h"
#include "gdi/rect.h"
#include "wayland.h"
#include "x11.h"

#include <algorithm>

namespace display {

namespace {

// The areas of r inside the store (which the caller has locked), at most
// MAXPENDING of them.
template <class Area> int storeareas(HWND h, const RECT *r, int n, Area a[MAXPENDING]) {
    int na = 0;
    for (int i = 0; i < n && na < MAXPENDING; i++) {
        RECT c = rectclip(r[i], h->width, h->height);
        if (!rectempty(c)) a[na++] = Area{c.left, c.top, c.right - c.left, c.bottom - c.top};
    }
    return na;
}

// Copies the window's changes out from a thread that draws, straight into
// its X window or its Wayland buffers, without waking the display thread;
// should what Xlib read meanwhile hold events for it, it is woken for them.
// false when the window cannot be drawn into so: the display thread is
// asked to copy the changes.
bool putnow(Dwin *d) {
    if ((d->xid == 0 && d->wlt == nullptr) || d->gone) return false;
    HWND h = d->hwnd;
    std::vector<RECT> p;
    {
        std::lock_guard<std::mutex> g(d->pendinglock);
        p.swap(d->pending);
    }
    if (p.empty()) return true;
    int done;
    {
        std::lock_guard<std::mutex> g(h->storelock);
        if (d->wlt != nullptr) {
            wl::Area a[MAXPENDING];
            int na = storeareas(h, p.data(), (int)p.size(), a);
            done = na == 0
                       ? 1
                       : wl::put(d->wlt, h->pixels.data(), h->width, h->height, h->width, a, na);
        } else {
            x11::Area a[MAXPENDING];
            int na = storeareas(h, p.data(), (int)p.size(), a);
            done =
                na == 0 || x11::put(d->xid, h->pixels.data(), h->width, h->height, h->width, a, na)
                    ? 1
                    : -1;
        }
    }
    if (done != 1) {
        // Kept for the display thread, or for when the compositor gives a
        // buffer back.
        std::lock_guard<std::mutex> g(d->pendinglock);
        for (const RECT &r : p) addpending(d->pending, r);
        return done == 0;
    }
    if (d->xid != 0 && x11::queuedalready()) nudge();
    return true;
}

} // namespace

// On X straight into its X window, on Wayland into a buffer of ours, else
// through SDL's surface, updated in one go.
void copyout(Dwin *d, const RECT *r, int n) {
    if (d->sw == nullptr || d->gone) return;
    HWND h = d->hwnd;
    if (d->wlt != nullptr) {
        int done;
        {
            std::lock_guard<std::mutex> g(h->storelock);
            wl::Area a[MAXPENDING];
            int na = storeareas(h, r, n, a);
            if (na == 0) return;
            done = wl::put(d->wlt, h->pixels.data(), h->width, h->height, h->width, a, na);
        }
        // Kept for when the compositor gives a buffer back.
        if (done == 0) {
            std::lock_guard<std::mutex> g(d->pendinglock);
            for (int i = 0; i < n; i++) addpending(d->pending, r[i]);
        }
        return;
    }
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
            RECT c = rectclip(r[i], std::min(h->width, sf->w), std::min(h->height, sf->h));
            if (rectempty(c)) continue;
            int x0 = c.left, y0 = c.top, w = c.right - c.left, ht = c.bottom - c.top;
            SDL_ConvertPixels(
                w, ht, SDL_PIXELFORMAT_RGB888, h->pixels.data() + (size_t)y0 * h->width + x0,
                h->width * 4, sf->format->format,
                (uint8_t *)sf->pixels + (size_t)y0 * sf->pitch + x0 * sf->format->BytesPerPixel,
                sf->pitch);
            sr[nsr++] = SDL_Rect{x0, y0, w, ht};
        }
        if (SDL_MUSTLOCK(sf)) SDL_UnlockSurface(sf);
    }
    if (nsr > 0) SDL_UpdateWindowSurfaceRects(d->sw, sr, nsr);
}

void copyall(Dwin *d) {
    RECT all{0, 0, 1 << 30, 1 << 30};
    copyout(d, &all, 1);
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

// At once where that can be done from this thread, else by the display
// thread, asked once.
void askcopy(Dwin *d) {
    if (putnow(d)) return;
    if (!d->copypending.exchange(true) && !push(EVCOPY, d)) d->copypending = false;
}

} // namespace display
