// The window record of the stand-in as the drawing calls see it: the pixel
// store of the client area, one RGB value per pixel. This is the bare record;
// the window core (classes, message queues, window procedures) and the
// desktop the window lives on extend it with the rest of what a window is.
#pragma once

#include "win32/gdi.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct HWND__ {
    std::mutex storelock; // guards width, height, pixels and damage
    int width = 0;        // of the client area, in pixels
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top-down
    // The union of the areas changed since the desktop last took it (empty
    // when left >= right), for a desktop that copies to a screen by polling.
    RECT damage{};
    // Called after every change of the store, without storelock held, with
    // the changed area in client coordinates: the window core sets it so
    // that the desktop shows that area. It runs on the drawing thread, inside
    // whatever locks the drawer holds (libg holds winlock), so it must not
    // wait for another thread that draws.
    void (*changed)(HWND w, const RECT *r) = nullptr;
    void *backend = nullptr; // the window core's record
};

// Called by GdiFlush on the flushing thread: the window core sets it so that
// a desktop that holds back the changes of a batching thread
// (GdiSetBatchLimit) shows them now.
extern void (*win32_gdiflushhook)();

// A bare window of the given client size, all black (nothing drawn yet).
HWND win32_barewindow(int width, int height);
void win32_freewindow(HWND w);
// A copy of the store, rows top-down; 0xFFFFFFFF outside the client area.
uint32_t win32_getpixel(HWND w, int x, int y);
std::vector<uint32_t> win32_readpixels(HWND w, int *width, int *height);
// Takes the accumulated damage and clears it; FALSE when nothing changed.
BOOL win32_takedamage(HWND w, RECT *r);
// Copies rows of RGB values into the store at (x, y), clipped to the client
// area; stride is in pixels. Updates the damage and calls changed.
void win32_storewrite(HWND w, int x, int y, int width, int height, const uint32_t *rgb, int stride);
