// Inside the window core: the records of classes, windows, message queues and
// cursors it keeps for either desktop, and what its files share. Desktops see
// none of this; they have desktop.h.
#pragma once

#include "desktop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wcore {

struct Queue;

// A message sent from another thread, waiting for the owner's loop.
struct Sent {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    Queue *from;
    LRESULT result = 0;
    bool done = false; // under from->m
};

// One per thread that owns windows or waits for messages. Never freed:
// windows and senders may still name it after its thread is gone.
struct Queue {
    std::mutex m; // guards everything below but input
    std::condition_variable cv;
    std::condition_variable idlecv;
    std::deque<MSG> posted;
    std::deque<Sent *> sent;
    bool quit = false;
    int quitcode = 0;
    bool idle = false; // the owner waits with nothing to do
    bool dead = false; // its thread has ended
    std::thread::id tid;
    // Its thread reads the desktop's input and waits in desktop::waitinput.
    std::atomic<bool> input{false};
};

struct Class {
    std::u16string name; // folded to lower-case ASCII
    ATOM atom;
    bool unicode;
    UINT style;
    WNDPROC proc;
    HINSTANCE inst;
    // under wndlock (SetClassLong)
    HICON icon;
    HCURSOR cursor;
    HBRUSH brush;
};

// What the core keeps of a window, in HWND__::backend.
struct Wnd {
    HWND hwnd;
    Queue *q;
    Class *cls;
    DWORD style;
    DWORD exstyle;
    std::u16string title;
    desktop::Window *desk = nullptr; // set before the window is live, then kept

    // Under wndlock.
    bool visible = false;
    bool destroyed = false;
    bool covered = false;     // by other windows, wholly, as the desktop says
    int show = SW_SHOWNORMAL; // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    POINT origin{};           // of the client area, on the desktop
    int cw = 0, ch = 0;       // client size when not minimised
    RECT frame{};             // the frame's thickness on each side of the client area
    RECT normal{};            // outer rectangle when restored
    RECT invalid{};           // client coordinates; empty when left >= right
    bool erase = false;
    RECT painting{}; // what BeginPaint handed out, for WM_ERASEBKGND
};

// Over the class table, every Wnd's fields marked so, and the desktop state
// (active, focus and capture windows, input state, the current cursor).
// Never held while a window procedure runs or the desktop is called, unless
// said; a queue's lock may be held when it is taken.
extern std::mutex wndlock;

// ---- window records (window.cpp) ----

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
// The caller holds wndlock.
Wnd *lookup(HWND hwnd);
// The topmost shown window whose client area holds p, or null. The caller
// holds wndlock.
HWND windowat(POINT p);
// A window of q (only that one, when given) with an invalid area to paint.
// The caller holds wndlock.
HWND paintable(Queue *q, HWND only);
// The messages the system sends as a window changes: handled before the
// next change, whichever thread makes it.
inline void deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    SendMessageW(h, msg, wp, lp);
}
// Two 16-bit coordinates in one message parameter, x in the low word.
LPARAM packpoint(int x, int y);

// ---- classes (class.cpp) ----

// The class of that name or atom; the caller holds wndlock.
Class *findclass(const void *name, bool unicode);
// The colour a class's background brush erases to, or -1 for none.
long brushcolour(HBRUSH b);

// ---- activation, focus and capture (focus.cpp) ----

// Under wndlock.
extern HWND active, focuswin, capturewin;
// A window going away holds none of them any more; the caller holds wndlock.
void letgo(HWND hwnd);

// ---- painting (paint.cpp) ----

// Adds to the window's invalid area (null: the whole client area).
void invalidate(HWND hwnd, const RECT *r, bool erase);
// WM_ERASEBKGND's default: the area being painted gets the class background.
BOOL erasebackground(HWND hwnd);

// ---- queues and messages (message.cpp) ----

// The calling thread's queue, made on first use.
Queue *myqueue();
bool onowner(const Wnd *w);
// The owner waits for its queue: lk (the queue's lock) is held on entry and
// on return. wake makes a waiting owner return.
void wait(Queue *q, std::unique_lock<std::mutex> &lk);
void wake(Queue *q);
// The window procedure, called on the owner thread with no lock held.
LRESULT callproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// A message from the desktop's input, into the owner's queue.
BOOL postinput(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- input state (input.cpp) ----

// The key and button state the desktop last reported, for MK_* flags and
// for TranslateMessage.
struct Inputstate {
    bool shift = false;
    bool control = false;
    WPARAM buttons = 0; // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON
    POINT pointer{};
};
extern Inputstate input; // under wndlock
WPARAM mkflags();        // the caller holds wndlock

// ---- cursors (cursor.cpp) ----

struct Cur {
    bool live = true;
    bool icon = false;
    int sysid = 0; // a predefined cursor's resource number, else 0
    int w = 0, h = 0;
    int xhot = 0, yhot = 0;
    std::vector<uint8_t> andmask, xormask;
    const uint32_t *argb = nullptr; // an icon of the program's resources: its w by h pixels
};
// The cursor record of a handle, or null. The caller holds wndlock.
Cur *cursorof(HCURSOR c);

// ---- movable memory (clipboard.cpp) ----

// Movable memory holding a copy of these bytes, or null.
HGLOBAL globalcopy(const void *p, size_t n);

} // namespace wcore
