// Painting: each window's invalid area, the paint message it makes, and
// BeginPaint and EndPaint with the background erased.
#include "core.h"
#include "gdi/rect.h"

namespace wcore {

// Clips the area to the client area (all of it when r is null), joins it to what is already
// invalid and wakes the window's queue. An area that clips to nothing changes nothing.
void invalidate(HWND hwnd, const RECT *r, bool erase) {
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        RECT a = rectclip(r != nullptr ? *r : RECT{0, 0, w->cw, w->ch}, w->cw, w->ch);
        if (rectempty(a)) return;
        rectunite(w->invalid, a);
        // Once asked for, an erase stays asked for until BeginPaint clears it: a later call with
        // false does not take it back.
        w->erase |= erase;
        q = w->q;
    }
    {
        // The queue has its own lock, taken after wndlock is released, so the two are not nested
        // here.
        std::lock_guard<std::mutex> g(q->m);
        q->idle = false;
    }
    wake(q);
}

void exposed(HWND hwnd, const RECT *r) {
    invalidate(hwnd, r, false);
}

// Fills the area BeginPaint handed out with the class background.
BOOL erasebackground(HWND hwnd) {
    RECT r;
    long colour;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        r = w->painting;
        colour = brushcolour(w->cls->brush);
    }
    // A negative colour means there is no background to fill.
    if (colour < 0 || rectempty(r)) return FALSE;
    std::vector<uint32_t> row((size_t)(r.right - r.left) * (r.bottom - r.top), (uint32_t)colour);
    win32_storewrite(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, row.data(),
                     r.right - r.left);
    return TRUE;
}

} // namespace wcore

using namespace wcore;

BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    invalidate(hwnd, r, erase);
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
        // Area and erase flag are taken and cleared under one lock, so an invalidation that comes
        // later counts towards the next paint.
        inv = rectempty(w->invalid) ? RECT{} : w->invalid;
        erase = w->erase;
        w->invalid = RECT{};
        w->erase = false;
        // erasebackground reads its area from here, so this must be set before WM_ERASEBKGND goes
        // out.
        w->painting = inv;
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = GetDC(hwnd);
    ps->rcPaint = inv;
    // Called without wndlock, which is not recursive and which erasebackground takes itself. An
    // answer of 0 leaves the erasing to the caller, told by fErase.
    if (erase && callproc(hwnd, WM_ERASEBKGND, (WPARAM)ps->hdc, 0) == 0) ps->fErase = TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
    if (ps != nullptr && ps->hdc != nullptr) ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}
