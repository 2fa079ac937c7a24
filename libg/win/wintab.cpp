// The table of windows, which the window thread fills and every copy to a
// window consults, with the lock over it.
#include "libg/win/window.h"

namespace libg {

Win **wintab;
int32_t nwintab;
vyr::QLock winlock;

Win *winbyid(int id) {
    VY_ASSERT(vyr::holdqlock(&winlock));
    for (int32_t i = 0; i < nwintab; i++)
        if (wintab[i]->id == id) return wintab[i];
    return nullptr;
}

Win *winbyhwnd(HWND hwnd) {
    VY_ASSERT(vyr::holdqlock(&winlock));
    for (int32_t i = 0; i < nwintab; i++)
        if (wintab[i]->hwnd == hwnd) return wintab[i];
    return nullptr;
}

namespace {

Win *held(Win *w) {
    if (w == nullptr) vyr::qunlock(&winlock);
    return w;
}

} // namespace

Win *winlockid(int id) {
    vyr::qlock(&winlock);
    return held(winbyid(id));
}

Win *winlockhwnd(HWND hwnd) {
    vyr::qlock(&winlock);
    return held(winbyhwnd(hwnd));
}

} // namespace libg
