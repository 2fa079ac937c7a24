// The window part of the stand-in: window classes and windows, each thread's
// message queue and loop, messages sent across threads, painting, activation,
// focus and capture, cursors and icons, the clipboard and movable memory.
// The A variants take and give UTF-8 bytes; the W variants UTF-16.
//
// Which desktop the windows live on is chosen when a program is linked:
// win32_display puts them on the user's screen, win32_headless keeps them in
// memory for tests (win32/headless.h).
#pragma once

#include "win32/gdi.h"

#include <cstddef>

typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HICON__ *HICON;
typedef HICON HCURSOR; // as on Windows: a cursor is an icon with a hot spot
typedef struct HMENU__ *HMENU;
typedef HANDLE HGLOBAL;
typedef WORD ATOM;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;

typedef LRESULT (*WNDPROC)(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // GetTickCount when the message was made
    POINT pt;   // the pointer's screen position then
    // The stand-in's own: the control key's state when a keyboard message
    // was made, which TranslateMessage goes by (the system keeps such key
    // state in step with the queue, not with the keyboard).
    BOOL control;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName; // or an atom (MAKEINTATOM)
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// What WM_NCCREATE and WM_CREATE carry in lparam.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint; // client coordinates
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct WINDOWPLACEMENT {
    UINT length; // the caller sets it to 44, the size of this record
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition; // the outer rectangle when restored, screen coordinates
};

// Resource numbers stand where names would: values below 0x10000.
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTATOMA(a) MAKEINTRESOURCEA(a)
#define MAKEINTATOMW(a) MAKEINTRESOURCEW(a)
#define IS_INTRESOURCE(p) (((ULONG_PTR)(p) >> 16) == 0)
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define LOWORD(v) ((WORD)((ULONG_PTR)(v)&0xFFFF))
#define HIWORD(v) ((WORD)(((ULONG_PTR)(v) >> 16) & 0xFFFF))

enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003, // lparam: the client area's new origin, screen coordinates
    WM_SIZE = 0x0005, // wparam: SIZE_*; lparam: the client area's width and height
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_SETCURSOR = 0x0020,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_QUERYNEWPALETTE = 0x030F,
    WM_PALETTECHANGED = 0x0311,
    WM_USER = 0x0400,
};

enum : DWORD {
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_VISIBLE = 0x10000000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
};

enum : int {
    CW_USEDEFAULT = (int)0x80000000,
};

// ShowWindow commands; the first three are also GetWindowPlacement's states.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// WM_SHOWWINDOW's lparam when the window is not shown or hidden itself:
// another window now covers it wholly, or no longer does.
enum : LPARAM {
    SW_OTHERZOOM = 2,
    SW_OTHERUNZOOM = 4,
};

enum : WPARAM {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// WM_ACTIVATE's low word.
enum : WORD {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
};

// The key and button state in the wparam of mouse messages.
enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};

// Virtual keys: letters and digits are their upper-case ASCII codes.
enum : WPARAM {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
};

// WM_SETCURSOR's hit-test code (low word of lparam).
enum : WORD {
    HTNOWHERE = 0,
    HTCLIENT = 1,
};

enum : UINT {
    SPI_GETWORKAREA = 0x0030,
};

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
};

enum : int {
    GCL_HCURSOR = -12,
    GCL_HICON = -14,
};

enum : UINT {
    CF_TEXT = 1,
    CF_UNICODETEXT = 13,
};

enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_DDESHARE = 0x2000,
};

// ---- classes and windows ----

// 0 when a class of that name (compared without regard to ASCII case) exists.
ATOM RegisterClassA(const WNDCLASSA *wc);
ATOM RegisterClassW(const WNDCLASSW *wc);
// Top-level windows only (no parent, no menu). The window belongs to the
// calling thread; its messages are handled by that thread's loop. A class
// with the stock white brush has its client area white from the start.
HWND CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
HWND CreateWindowExW(DWORD exstyle, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w,
                     int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowUnicode(HWND hwnd); // its class was registered with RegisterClassW
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
// The outer rectangle becomes (x, y, x + w, y + h); repaint invalidates the
// whole client area.
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
int GetWindowTextW(HWND hwnd, LPWSTR buf, int size);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *wp);
BOOL ClientToScreen(HWND hwnd, POINT *p);
BOOL GetClientRect(HWND hwnd, RECT *r);
// The previous value, or 0 with the last error set.
DWORD SetClassLongA(HWND hwnd, int index, LONG value);
DWORD SetClassLongW(HWND hwnd, int index, LONG value);
DWORD GetClassLongW(HWND hwnd, int index);

// ---- messages ----

// 0 for WM_QUIT, -1 on failure, otherwise nonzero. Messages sent from other
// threads are handled inside the wait; a paint message is made only when no
// posted message waits and one of the thread's windows has an invalid area.
BOOL GetMessageA(MSG *msg, HWND hwnd, UINT min, UINT max);
BOOL GetMessageW(MSG *msg, HWND hwnd, UINT min, UINT max);
// Makes WM_CHAR for the keys that type a control character (return, back
// space, tab, escape, control with a letter). Printable text reaches the
// window as WM_CHAR from the desktop's input method directly.
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageA(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);
// To a window of another thread: waits until that thread's loop has run the
// window procedure, handling messages sent to the caller meanwhile.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// A null window posts to the calling thread's own queue.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int code);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Milliseconds since the system started, wrapping after 49.7 days.
DWORD GetTickCount();

// ---- painting ----

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
// A null rectangle is the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase);
BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL erase);

// ---- activation, focus, capture ----

HWND GetActiveWindow();
// Return the window that had it before.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- the system, modules, cursors and icons ----

// The program's resources, as the resource compiler would link them into its
// image: a program that has any defines win32_resources, a table ended by an
// entry with a null name. Without it a program has none.
struct Win32resource {
    const char *name;     // found regardless of ASCII case, as resource names are
    int w, h;             // an icon of w by h pixels
    const uint32_t *argb; // rows top-down, 0xAARRGGBB, alpha not premultiplied
};
extern const Win32resource win32_resources[] __attribute__((weak));

int GetSystemMetrics(int index);
// SPI_GETWORKAREA only: the desktop's work area into the RECT at p.
BOOL SystemParametersInfoA(UINT action, UINT uparam, LPVOID p, UINT winini);
BOOL SystemParametersInfoW(UINT action, UINT uparam, LPVOID p, UINT winini);
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
// The predefined cursors and icons (inst null, a resource number), and the
// program's own icons by name (inst the program's module, see below).
HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name);
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
HICON LoadIconA(HINSTANCE inst, LPCSTR name);
HICON LoadIconW(HINSTANCE inst, LPCWSTR name);
// Masks of (w + 7) / 8 bytes per row, h rows. Per pixel: AND 0 XOR 0 black,
// AND 0 XOR 1 white, AND 1 XOR 0 transparent, AND 1 XOR 1 inverted.
HCURSOR CreateCursor(HINSTANCE inst, int xhot, int yhot, int w, int h, const void *andmask,
                     const void *xormask);
// Predefined cursors are never destroyed; destroying one does nothing.
BOOL DestroyCursor(HCURSOR c);
HCURSOR SetCursor(HCURSOR c);
HCURSOR GetCursor();
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT *p);

// ---- the clipboard ----

// One thread at a time has the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The data stays the clipboard's: the caller may lock it until it closes
// the clipboard. The stand-in makes neither text format from the other; a
// format the clipboard does not hold fails with ERROR_NOT_SUPPORTED.
HANDLE GetClipboardData(UINT format);
// The clipboard takes over the memory.
HANDLE SetClipboardData(UINT format, HANDLE data);

// ---- movable memory ----

HGLOBAL GlobalAlloc(UINT flags, size_t n);
LPVOID GlobalLock(HGLOBAL h);
// Nonzero while still locked; 0 when this unlocked it (last error 0), or
// on failure.
BOOL GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
// Null on success, else the handle.
HGLOBAL GlobalFree(HGLOBAL h);
