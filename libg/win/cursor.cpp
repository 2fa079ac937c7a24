// The program's own mouse cursor, a 16 by 16 picture in two colours: the
// request side (wincursor) and its making into a system cursor (mkcursor),
// which only the window thread does, as it owns every cursor it installs.
#include "libg/win/cursor.h"
#include "startup/wrap.h"
#include "win.h"

namespace libg {

namespace {

enum {
    CURSORROWS = 16,
    CURSORROWBYTES = 2,
};

} // namespace

HCURSOR mkcursor(Cursor *cur) {
    int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
    int bpr = (w + 7) / 8;
    uint8_t *andmask = (uint8_t *)vyr::malloc((size_t)bpr * h);
    uint8_t *xormask = (uint8_t *)vyr::mallocz((size_t)bpr * h, 1);
    if (andmask == nullptr || xormask == nullptr) {
        vyr::free(andmask);
        vyr::free(xormask);
        return nullptr;
    }
    // Outside the picture's corner everything stays transparent.
    vyr::memset(andmask, 0xFF, (size_t)bpr * h);
    for (int row = 0; row < CURSORROWS && row < h; row++)
        for (int k = 0; k < CURSORROWBYTES && k < bpr; k++) {
            uint8_t white = cur->white[row * CURSORROWBYTES + k];
            uint8_t black = cur->black[row * CURSORROWBYTES + k];
            andmask[row * bpr + k] = ~(white | black);
            xormask[row * bpr + k] = white & ~black;
        }
    HCURSOR c = CreateCursor(winmodule, -cur->offset.x, -cur->offset.y, w, h, andmask, xormask);
    vyr::free(andmask);
    vyr::free(xormask);
    return c;
}

void wincursor(Cursor *cur) {
    vyr::qlock(&winlock);
    if (cur != nullptr) cursorimage = *cur;
    HWND newest = nwintab > 0 ? wintab[0]->hwnd : nullptr;
    vyr::qunlock(&winlock);
    // The window thread builds and installs it; this returns before.
    if (newest != nullptr) postmessage(newest, WM_WINCURSOR, cur != nullptr ? 1 : 0, 0);
}

void winmovemouse(int x, int y) {
    vyr::qlock(&winlock);
    SetCursorPos(x, y);
    vyr::qunlock(&winlock);
}

} // namespace libg
