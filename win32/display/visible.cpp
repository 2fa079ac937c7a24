// Whether anything of a window can be seen: SDL's hidden and shown, what X
// says beneath SDL (covered wholly or not, destroyed by another program),
// and what Wayland's frames say (see wayland.h).
#include "display.h"
#include "x11.h"

using namespace wcore;

namespace display {

namespace {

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

} // namespace

void seen(Dwin *d, bool hidden, bool obscured) {
    bool was = d->hidden || d->obscured;
    d->hidden = hidden;
    d->obscured = obscured;
    if (was != (hidden || obscured)) covered(d->hwnd, hidden || obscured);
}

void wlseen(void *d, bool inview) {
    Dwin *w = (Dwin *)d;
    seen(w, w->hidden, !inview);
}

void xevent(const SDL_Event &e) {
    if (unsigned long xid = x11::destroyed(e)) xgone(xid);
    unsigned long xid;
    int obscured = x11::obscured(e, &xid);
    auto it = obscured >= 0 ? byx.find(xid) : byx.end();
    if (it != byx.end()) seen(it->second, it->second->hidden, obscured == 1);
}

} // namespace display
