// Inside the window part: the records of classes, windows and message queues
// that the core keeps for either desktop, the core's services to a backend,
// and the calls every backend (display/, headless/) provides. A backend turns
// what happens on its desktop into calls of placed, activate, postinput and
// invalidate; the core turns them into the messages a window procedure sees.
#pragma once

#include "win32/store.h"
#include "win32/user.h"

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
    std::mutex m; // guards everything below
    std::condition_variable cv;
    std::condition_variable idlecv;
    std::deque<MSG> posted;
    std::deque<Sent *> sent;
    bool quit = false;
    int quitcode = 0;
    bool idle = false; // the owner waits with nothing to do
    bool dead = false; // its thread has ended
    std::thread::id tid;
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
    void *be = nullptr; // the backend's own

    // Under wndlock.
    bool visible = false;
    bool destroyed = false;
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
// (active, focus and capture windows, the current cursor). Never held while a
// window procedure runs; a queue's lock may be held when it is taken.
extern std::mutex wndlock;

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
// The caller holds wndlock.
Wnd *lookup(HWND hwnd);
// The calling thread's queue, made on first use.
Queue *myqueue();
bool onowner(const Wnd *w);

// ---- what backends report ----

// The window now lies so (origin and size of the client area, its frame):
// the store follows the size, and WM_SIZE and WM_MOVE are sent for whatever
// changed, so that each is handled before the window changes again. A shown
// state other than 1, 2, 3 keeps the current one.
void placed(HWND hwnd, int show, POINT origin, int cw, int ch, RECT frame);
// Makes hwnd the active window (null: none), telling (sending to) the one
// that was active, and it, how being WA_ACTIVE or WA_CLICKACTIVE.
void activate(HWND hwnd, WORD how);
// A message from the desktop's input, into the owner's queue.
BOOL postinput(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Adds to the window's invalid area (null: the whole client area).
void invalidate(HWND hwnd, const RECT *r, bool erase);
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
// The colour a class's background brush erases to, or -1 for none.
long brushcolour(HBRUSH b);
// The window procedure, called on the owner thread with no lock held.
LRESULT callproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Two 16-bit coordinates in one message parameter, x in the low word.
LPARAM packpoint(int x, int y);
// Each of these four: the caller holds wndlock.
// The topmost shown window whose client area holds p, or null.
HWND windowat(POINT p);
HWND capture();
HWND focus();
// A window of q (only that one, when given) with an invalid area to paint.
HWND paintable(Queue *q, HWND only);
// WM_ERASEBKGND's default: the area being painted gets the class background.
BOOL erasebackground(HWND hwnd);

// ---- cursors (cursor.cpp) ----

struct Cur {
    bool live = true;
    bool icon = false;
    int sysid = 0; // a predefined cursor's resource number, else 0
    int w = 0, h = 0;
    int xhot = 0, yhot = 0;
    std::vector<uint8_t> andmask, xormask;
    void *be = nullptr; // the backend's cursor, made on its thread
};
// The cursor record of a handle, or null. The caller holds wndlock.
Cur *cursorof(HCURSOR c);
// The record of the current cursor (null: none). The caller holds wndlock.
extern HCURSOR current;

// ---- the clipboard (clipboard.cpp) ----

// Movable memory holding a copy of these bytes, or null.
HGLOBAL globalcopy(const void *p, size_t n);
// Another program empties the clipboard and puts these formats on it;
// false while a thread of ours has it open.
bool clipreplace(const std::vector<std::pair<UINT, std::string>> &formats);
// A format as another program reads it.
bool clippeek(UINT format, std::string *bytes);

} // namespace wcore

// The calls a backend provides. Each runs on the caller's thread unless said.
namespace wbe {

// Readies the desktop for windows of the calling thread; false with the
// error number set when there is none.
bool open(DWORD *err);
// The desktop's size; 0 by 0 when it is not there (yet).
void screensize(int *w, int *h);
// The frame a new window gets around its client area.
RECT defaultframe();
// Makes the desktop's window for w (on the owner thread); the core has set
// its geometry, which the backend may correct. false with the error set.
bool create(wcore::Wnd *w, DWORD *err);
void destroy(wcore::Wnd *w);
// Hides, shows, minimises, maximises or restores, as ShowWindow's command.
void show(wcore::Wnd *w, int cmd);
// The owner waits for its queue: lk (the queue's lock) is held on entry and
// on return; wake must make a waiting owner return.
void wait(wcore::Queue *q, std::unique_lock<std::mutex> &lk);
void wake(wcore::Queue *q);
// The cursor the desktop shows (null: none); called with wndlock held.
void setcursor(wcore::Cur *c);
// A custom cursor is gone; called with wndlock held.
void freecursor(wcore::Cur *c);
void setcursorpos(int x, int y);
void setcapture(HWND hwnd); // null releases
void setfocus(HWND hwnd);

// The clipboard's text as another program would see it. The core calls
// these with the clipboard open by the caller.
// Opening: the backend may drop formats the desktop holds itself.
void clipopen(std::vector<std::pair<UINT, HGLOBAL>> &formats);
// The clipboard was emptied and given these formats: hand them to the desktop.
void clipclose(const std::vector<std::pair<UINT, HGLOBAL>> &formats);
// A format not held by the core: the desktop's, or null.
HGLOBAL clipget(UINT format);

} // namespace wbe
