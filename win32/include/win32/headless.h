// The headless desktop (library win32_headless): windows held in memory with
// their pixel store (read them back with win32_getpixel and
// win32_readpixels, store.h), and what a test does to them as a user would.
// Each call acts as the desktop does: input goes into the queue of the
// window's thread, whose loop handles it (headless_idle waits until it has);
// the messages that tell a window it moved, changed size or was activated are
// sent, so these calls return once the window's thread has handled them.
#pragma once

#include "win32/user.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The desktop's size (1024 by 768 at first). 0 by 0 takes the desktop away:
// creating a window then fails with ERROR_NO_DISPLAY.
void headless_setscreen(int w, int h);

// The window is dragged so that its client area starts at (x, y).
void headless_move(HWND hwnd, int x, int y);
// Its client area is resized to w by h, the corner staying put.
void headless_resize(HWND hwnd, int w, int h);
void headless_minimize(HWND hwnd);
void headless_maximize(HWND hwnd);
void headless_restore(HWND hwnd);
// Part of the client area (null: all of it) was uncovered and needs painting.
void headless_expose(HWND hwnd, const RECT *r);
// Other windows cover the window wholly, or no longer do.
void headless_cover(HWND hwnd, bool covered);
// The close box is clicked.
void headless_close(HWND hwnd);
// The user switches to the window, or away from every window, without the mouse.
void headless_activate(HWND hwnd);
void headless_deactivate();

// Shift and control held or not, for the input that follows.
void headless_modifiers(bool shift, bool control);
// The pointer moves to (x, y) in the window's client coordinates, or a
// button (MK_LBUTTON, MK_RBUTTON or MK_MBUTTON) goes down or up there. A
// press on a window that is not active activates it first (WA_CLICKACTIVE).
// While a window has captured the mouse, it gets the messages instead.
void headless_mousemove(HWND hwnd, int x, int y);
void headless_press(HWND hwnd, int x, int y, WPARAM button);
void headless_release(HWND hwnd, int x, int y, WPARAM button);
// A key goes down and up in the window that has the focus.
void headless_key(WPARAM vk);
// Text typed into the window that has the focus: one WM_CHAR per UTF-16 unit.
void headless_type(const std::u16string &text);

// Waits until the thread of the window waits for messages with nothing left
// to do: everything given to it so far has been handled.
void headless_idle(HWND hwnd);

// The clipboard as another program sees it: emptied and given these formats
// (false while one of our threads has it open), or one format read.
bool headless_setclipboard(const std::vector<std::pair<UINT, std::string>> &formats);
bool headless_getclipboard(UINT format, std::string *bytes);

// The cursor the desktop shows, and where the pointer is.
HCURSOR headless_cursor();
POINT headless_pointer();
// The icon the desktop shows for the window, its class's when it was made:
// w by h pixels, 0xAARRGGBB; none (0 by 0) when that is a predefined icon.
std::vector<uint32_t> headless_icon(HWND hwnd, int *w, int *h);
