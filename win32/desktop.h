// The seam between the window core (core/) and the desktop its windows live
// on: what a desktop provides (namespace desktop), and what the core offers a
// desktop back (namespace wcore). Two desktops implement it: display/ puts the
// windows on the user's screen, headless/ keeps them in memory for tests. A
// program links exactly one; the core is the same for both.
//
// A desktop turns what happens on it into the core's calls (placed, activate,
// exposed, closed, mouse, key, typed); the core turns them into the messages a
// window procedure sees, and calls the desktop to make, show and move
// windows, to wait for input, to show what was drawn, the cursor and the
// clipboard. A desktop sees windows only through this header: their handles,
// the pixel store (store.h) and the Windows calls themselves.
#pragma once

#include "core/text.h"
#include "win32/inspect.h"
#include "win32/store.h"
#include "win32/user.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

// The desktop's own record of a window, defined by each desktop (it may be
// none: a desktop that keeps nothing gives a null one).
struct Window;

// A window as the core has laid it out, for the desktop to make.
struct Newwindow {
    std::string title; // UTF-8
    POINT origin;      // of the client area, on the desktop
    int cw, ch;        // the client area's size
    // Its class's icon, when that is one of the program's resources (which
    // live as long as the program): iconw by iconh pixels, 0xAARRGGBB.
    const uint32_t *icon = nullptr;
    int iconw = 0, iconh = 0;
};

// Clipboard formats with their bytes, as another program sees them.
typedef std::vector<std::pair<UINT, std::string>> Clipformats;

// ---- what a desktop provides ----
// Each runs on the caller's thread, with no lock of the core held, unless
// said otherwise.

// Readies the desktop for windows of the calling thread; false with the
// error number set when there is none (or none for this thread).
bool open(DWORD *err);
// The desktop's size; 0 by 0 when it is not there (yet).
void screensize(int *w, int *h);
// The part of it that windows may cover (less the desktop's own panels), in
// desktop coordinates: all of it when the desktop tells no less; empty when
// it is not there.
RECT workarea();
// The frame a new window gets around its client area.
RECT defaultframe();

// Makes the desktop's window, on the thread that owns it; *w is the
// desktop's record, handed back to the calls below. false with the error set.
bool create(HWND hwnd, const Newwindow &nw, Window **w, DWORD *err);
// The window is gone from the core; the desktop takes it off the screen.
void destroy(HWND hwnd, Window *w);
// What ShowWindow asks of the desktop: to hide the window, to show it as it
// is, or minimised, maximised or restored. The desktop reports where the
// window then lies (wcore::placed).
enum Showas { HIDE, SHOW, MINIMIZE, MAXIMIZE, RESTORE };
void show(HWND hwnd, Window *w, Showas how);
// What MoveWindow asks: the client area at origin on the desktop, cw by ch.
// The desktop reports where the window then lies (wcore::placed).
void move(HWND hwnd, Window *w, POINT origin, int cw, int ch);
void setfocus(HWND hwnd, Window *w);
// The desktop's mouse goes to hwnd wherever the pointer is (null: released).
void setcapture(HWND hwnd);

// Reading input. A desktop may read its input on a thread that also owns
// windows (the display thread): whether the calling thread is that one. Such
// a thread waits in waitinput instead of on its queue, handling input as it
// comes, until the core's wakeinput (from any thread) or until the input it
// handled gave the core something to do; lk, the lock of the thread's queue,
// is held on entry and on return. A desktop without such a thread answers
// false and is never asked to wait.
bool inputthread();
void waitinput(std::unique_lock<std::mutex> &lk);
void wakeinput();

// Showing pixels. The area r (client coordinates) of the window's store has
// changed: the desktop shows it, at once or when the thread that drew flushes
// (GdiFlush). Called on the drawing thread with no store lock held, inside
// whatever locks the drawer holds, so it must not wait for another thread
// that draws.
void present(HWND hwnd, Window *w, const RECT &r);
// GdiFlush on the calling thread: what present held back of it is shown now.
void flush();

// The cursor. The core's current cursor (GetCursor, win32_cursorimage)
// changed: the desktop shows it. A made cursor was destroyed: whatever the
// desktop made of it goes too. The pointer is moved to (x, y) on the desktop.
void showcursor();
void freecursor(HCURSOR c);
void setcursorpos(int x, int y);

// The clipboard. A thread of ours emptied it and closed it with these
// formats: the desktop's clipboard holds them now. And a format the core
// does not hold: the desktop's bytes of it, or false. Called with the
// core's clipboard lock held.
void clipput(const Clipformats &formats);
bool clipget(UINT format, std::string *bytes);

} // namespace desktop

namespace wcore {

// ---- what the core offers a desktop ----

// The window now lies so (origin and size of the client area, its frame):
// the store follows the size, and WM_SIZE and WM_MOVE are sent for whatever
// changed, so that each is handled before the window changes again. A shown
// state other than SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED keeps
// the current one.
void placed(HWND hwnd, int show, POINT origin, int cw, int ch, RECT frame);
// Where the window lies now, as placed last; false for no window.
struct Placement {
    int show;
    POINT origin;
    int cw, ch;
    RECT frame;
    RECT normal; // the outer rectangle when restored
};
bool placement(HWND hwnd, Placement *p);
// Makes hwnd the active window (null: none), telling (sending to) the one
// that was active, and it, how: WA_ACTIVE or WA_CLICKACTIVE.
void activate(HWND hwnd, WORD how);
// hwnd is no longer active, if it was: then no window is.
void deactivate(HWND hwnd);
// Part of the client area (null: all of it) was uncovered and needs painting.
void exposed(HWND hwnd, const RECT *r);
// The user asks to close the window (its close box).
void closed(HWND hwnd);
// Other windows now cover the shown window wholly (or it was hidden
// behind the program's back), or no longer do: WM_SHOWWINDOW says so, and
// an uncovered window is painted afresh.
void covered(HWND hwnd, bool covered);

// Input. Shift and control are held or not, for the input that follows.
void modifiers(bool shift, bool control);
// The pointer moved, or a button went down or up (msg: WM_MOUSEMOVE or a
// button message), with these buttons (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON)
// now held. The pointer is at p in hwnd's client area, or, with no hwnd, at
// p on the desktop, over whichever shown window's client area holds it. The
// message goes to the window that has captured the mouse, else to that one,
// in its own client coordinates.
void mouse(HWND hwnd, POINT p, UINT msg, WPARAM buttons);
// The message of a button (MK_LBUTTON, MK_RBUTTON or MK_MBUTTON) going down
// or up; 0 for any other.
UINT buttonmsg(WPARAM button, bool down);
// A key going down (again, when it repeats) or up, and typed text (one
// WM_CHAR per UTF-16 unit), for the window with the focus, or hwnd when none
// has it.
void key(HWND hwnd, WPARAM vk, bool down, bool repeat);
void typed(HWND hwnd, const std::u16string &text);

// Waits until the thread of the window waits for messages with nothing left
// to do (or has ended).
void waitidle(HWND hwnd);
// Another program changes the clipboard: runs change, unless a thread of
// ours has the clipboard open (false then), as one program at a time may
// have it open.
bool clipbyother(const std::function<void()> &change);

} // namespace wcore
