// Inside the display desktop: real windows on the user's screen through
// SDL2. Every SDL video call is made on one thread, the one that made the
// first window (the display thread); other threads reach it only by pushing
// an event, which is also how a drawing thread has a window's store copied
// to the screen. What SDL reports becomes the core's placed, activate and
// input. This header holds the record kept of each window and what the
// desktop's files share; the rest of the program sees desktop.h only.
#pragma once

#include "desktop.h"

#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace wl {
struct Target;
}

struct desktop::Window {
    HWND hwnd;
    SDL_Window *sw = nullptr; // null once destroyed
    std::atomic<bool> copypending{false};
    // The areas of the store changed since the last copy, each copied on
    // its own: two small changes far apart are not one large copy.
    std::mutex pendinglock;
    std::vector<RECT> pending;
    unsigned long xid = 0;         // its X window, when on X
    wl::Target *wlt = nullptr;     // what it is drawn through, when on Wayland
    std::atomic<bool> gone{false}; // another program destroyed the X window
    // On the display thread: unmapped (minimised, or hidden by another
    // program), and wholly covered by other windows, as X last said, or out
    // of the compositor's sight, as Wayland's frames last said.
    bool hidden = false, obscured = false;
};

namespace display {

using Dwin = desktop::Window;

enum {
    MAXPENDING = 8, // separate changed areas a window keeps before it unites them
};

// What a pushed event asks the display thread to do.
enum : Sint32 {
    EVWAKE = 1, // a queue has something for the display thread
    EVCOPY,     // a window's store changed
    EVRUN,      // run the std::function in data1
};

// ---- the display thread (thread.cpp) ----

bool ondisplaythread();
// The event type of ours, 0 until the desktop is open.
extern std::atomic<Uint32> evtype;
// Written to wake the display thread's wait (queue.cpp); -1 when there is
// none.
extern int wakepipe[2];
void nudge();
// Pushes an event of ours to the display thread; false when it cannot.
bool push(Sint32 code, void *data);
// Runs fn on the display thread: now when already there, else later; false
// when it cannot be handed over.
bool ondisplay(std::function<void()> fn);
// Runs fn on the display thread and waits for it; not at all when the
// desktop is not open.
void ondisplaywait(std::function<void()> fn);

// ---- windows (window.cpp) ----

// On the display thread: our windows by SDL's window id and by X window.
Dwin *bysdlid(Uint32 sdlid);
extern std::unordered_map<unsigned long, Dwin *> &byx;
// Tells the core where SDL says the window now is.
void report(Dwin *d);
void windowevent(const SDL_WindowEvent &e);

// ---- visibility (visible.cpp) ----

// Tells the core whether anything of the window can be seen.
void seen(Dwin *d, bool hidden, bool obscured);
// What X tells beneath SDL: a window destroyed by another program, or
// covered wholly or no longer.
void xevent(const SDL_Event &e);
// What Wayland's frames tell (wl::Owner's seen, arg the window).
void wlseen(void *d, bool inview);
// The display went away beneath SDL (it says so by its quit event): every
// window is closed, as by its close button, and nothing waits on it again.
void displaygone();

// ---- copies to the screen (copy.cpp) ----

// Copies parts of the window's store to the screen; on the display thread.
void copyout(Dwin *d, const RECT *r, int n);
void copyall(Dwin *d);
// Copies what changed since the last copy (EVCOPY); on the display thread.
void copydamage(Dwin *d);
// Has the window's changes copied out, from whichever thread.
void askcopy(Dwin *d);

// ---- changed areas and batching (batch.cpp) ----

// Adds a changed area to the window's list; the caller holds pendinglock.
void addpending(std::vector<RECT> &p, const RECT &r);

// ---- input (input.cpp) ----

// Handles a mouse, key or text event; false for any other.
bool input(const SDL_Event &e);
// The window got the focus from the desktop: it is activated, by a click
// or not.
void focusgained(HWND h);

} // namespace display
