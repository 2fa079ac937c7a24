// The changed areas of each window's store, kept apart while few and united
// past MAXPENDING, and the batching of a drawing thread's changes until its
// GdiFlush (or its batch limit), so that what it draws between two flushes
// reaches the screen in one update.
#include "display.h"
#include "gdi/rect.h"

#include <algorithm>

namespace display {

namespace {

// A batching thread's windows with changes held back, and how many changes.
thread_local std::vector<Dwin *> heldwins;
thread_local DWORD nheld;

void flushheld() {
    for (Dwin *d : heldwins) askcopy(d);
    heldwins.clear();
    nheld = 0;
}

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

} // namespace

// One already covered adds nothing, one covering others replaces them; past
// MAXPENDING areas they become their union.
void addpending(std::vector<RECT> &p, const RECT &r) {
    if (rectempty(r)) return;
    for (const RECT &q : p)
        if (rectinside(r, q)) return;
    std::erase_if(p, [&](const RECT &q) { return rectinside(q, r); });
    p.push_back(r);
    if (p.size() <= MAXPENDING) return;
    RECT u{};
    for (const RECT &q : p) rectunite(u, q);
    p.assign(1, u);
}

} // namespace display

namespace desktop {

// Runs on whichever thread drew.
void present(HWND, Window *d, const RECT &r) {
    display::changed(d, r);
}

void flush() {
    display::flushheld();
}

} // namespace desktop
