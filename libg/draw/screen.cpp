// The screen bitmap's record of what changed: the one changed rectangle, and
// when to stop merging into it and send it to the window first.
#include "libg/draw/screen.h"

#include <climits>

namespace libg {

Bitmap screen;
vyr::QLock scrlock;
int32_t dirtyimmediate;
int32_t dirtyalways;
void (*scrsend)(Rect r);

namespace {

enum {
    SMALLUNION = 1024, // changes whose union is no larger always merge
};

int64_t area(Rect r) {
    return (int64_t)(r.max.y - r.min.y) * (r.max.x - r.min.x);
}

void send(Rect r) {
    if (scrsend != nullptr) scrsend(r);
}

} // namespace

Scrhold::Scrhold(const Bitmap *b) : took(b == &screen && !vyr::holdqlock(&scrlock)) {
    if (took) vyr::qlock(&scrlock);
}

Scrhold::~Scrhold() {
    if (took) vyr::qunlock(&scrlock);
}

void scrlockdrop() {
    if (vyr::holdqlock(&scrlock)) vyr::qunlock(&scrlock);
}

void bdirty(Bitmap *b, Rect r) {
    if (b != &screen) return;
    Scrhold hold;
    if (!rectclip(&r, screen.r)) return;
    Rect &d = screen.dirtyr;
    if (dirtyimmediate) {
        if (!rectempty(d)) send(d);
        screen.dirtywaste = 0;
        d = r;
        return;
    }
    if (rectempty(d)) {
        screen.dirtywaste = 0;
        d = r;
        return;
    }
    Rect u = rectunion(d, r);
    if (dirtyalways) {
        d = u;
        return;
    }
    int64_t waste = screen.dirtywaste + area(u) - area(d) - area(r);
    if (waste < 0) waste = 0;
    screen.dirtywaste = waste > INT32_MAX ? INT32_MAX : (int32_t)waste;
    if (area(u) <= SMALLUNION || 2 * waste < area(u) || rectoverlap(d, r)) {
        d = u;
        return;
    }
    // The union would copy too much that did not change: send the old one.
    send(d);
    screen.dirtywaste = 0;
    d = r;
}

} // namespace libg
