// Inside the window layer: the window thread's state and the operations that
// run on it, shared by its files (win, winproc, cursor, clip, diag) and tests.
#pragma once

#include "libg/win/cursor.h"
#include "libg/win/update.h"
#include "libg/win/window.h"
#include "win32/user.h"

namespace libg {

// The window thread's own messages, to msgwin or to a window of its own.
enum : UINT {
    WM_WINNEW = WM_USER,        // lparam a Winreq to make a window for; answers its id or -1
    WM_WINCURSOR = WM_USER + 1, // the cursor changes: wparam 1 the stored image, 0 the arrow
};

extern HWND msgwin; // the hidden window that takes requests
extern HINSTANCE winmodule;
extern int32_t displayw, displayh;
extern int evwfd; // write end of the event pipe; -1 until wininit
extern HCURSOR arrowcursor;
// Under winlock: the program's cursor image, and the cursor installed in the
// window class (null until the first change).
extern Cursor cursorimage;
extern HCURSOR installedcursor;

[[noreturn]] void winthread(uint8_t ct[256][3]);
LRESULT winproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
int winnew(Winreq *req);
HCURSOR mkcursor(Cursor *cur);

// fatal, having released winlock if the caller holds it: ending the program
// runs the exit flush, which takes winlock again.
[[noreturn]] void winlockfatal(const char *fmt, ...);

} // namespace libg
