// The pixel store behind every window of the stand-in.
#include "win32/store.h"
#include "storemark.h"

#include <algorithm>

// Keeps each window's pixels as unpadded rows, together with one rectangle bounding what was drawn
// since the damage was last taken. A write changes pixels and widens the damage under the same
// storelock, then calls the changed hook once the lock is free.
void storemark(HWND w, const RECT &r) {
    rectunite(w->damage, r);
}

HWND win32_barewindow(int width, int height) {
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND w = new HWND__;
    w->width = width;
    w->height = height;
    w->pixels.assign((size_t)width * height, 0);
    return w;
}

void win32_freewindow(HWND w) {
    delete w;
}

uint32_t win32_getpixel(HWND w, int x, int y) {
    std::lock_guard<std::mutex> g(w->storelock);
    // No 0x00RRGGBB colour has this value, so it marks a place outside the window.
    if (x < 0 || y < 0 || x >= w->width || y >= w->height) return 0xFFFFFFFF;
    return w->pixels[(size_t)y * w->width + x];
}

std::vector<uint32_t> win32_readpixels(HWND w, int *width, int *height) {
    std::lock_guard<std::mutex> g(w->storelock);
    if (width != nullptr) *width = w->width;
    if (height != nullptr) *height = w->height;
    return w->pixels;
}

BOOL win32_takedamage(HWND w, RECT *r) {
    std::lock_guard<std::mutex> g(w->storelock);
    RECT d = w->damage;
    // Cleared under the lock it was read under, so a write from another thread lands in this
    // damage or the next and is not lost.
    w->damage = RECT{};
    if (r != nullptr) *r = d;
    return d.left < d.right && d.top < d.bottom;
}

void win32_storewrite(HWND w, int x, int y, int width, int height, const uint32_t *rgb,
                      int stride) {
    RECT r;
    {
        std::lock_guard<std::mutex> g(w->storelock);
        int x0 = std::max(x, 0), y0 = std::max(y, 0);
        int x1 = std::min(x + width, w->width), y1 = std::min(y + height, w->height);
        if (x0 >= x1 || y0 >= y1) return;
        for (int j = y0; j < y1; j++) {
            // Skips what was clipped off, counting stride in pixels: with x = -3 each row starts
            // at its fourth source pixel.
            const uint32_t *src = rgb + (size_t)(j - y) * stride + (x0 - x);
            std::copy(src, src + (x1 - x0), w->pixels.begin() + (size_t)j * w->width + x0);
        }
        r = RECT{x0, y0, x1, y1};
        storemark(w, r);
    }
    if (w->changed != nullptr) w->changed(w, &r);
}
