// The ANSI or wide choice of Windows calls (by usewide), and the text of the
// last Windows error.
#pragma once

#include "startup/text16.h"
#include "win32/user.h"

// The last Windows error as one line of UTF-8 in buf; returns buf.
char *winerrtext(char *buf, int size);
// FormatMessage through its A or W variant; never with insert arguments.
DWORD formatmessage(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Char16 *buf, DWORD size,
                    va_list *args);

// ---- the window calls (library startup_win) ----
// Each stands for the Windows call of that name: with usewide the W variant
// gets the arguments unchanged; otherwise the A variant gets each name as
// UTF-8 in a 260-byte buffer. Atoms, resource numbers and null names pass
// unchanged on both paths.

LRESULT sendmessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL postmessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL getmessage(MSG *msg, HWND hwnd, UINT min, UINT max);
LRESULT dispatchmessage(const MSG *msg);
HWND createwindowex(DWORD exstyle, const Char16 *cls, const Char16 *title, DWORD style, int x,
                    int y, int w, int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
ATOM registerclass(const WNDCLASSW *wc);
HICON loadicon(HINSTANCE inst, const Char16 *name);
HCURSOR loadcursor(HINSTANCE inst, const Char16 *name);
HMODULE getmodulehandle(const Char16 *name);
DWORD setclasslong(HWND hwnd, int index, LONG value);
LRESULT defwindowproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
