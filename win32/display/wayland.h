// What the display desktop does with Wayland itself, beneath SDL: SDL gives
// a window no surface to draw into there (not without an OpenGL renderer
// behind it, which redraws and sends the whole window at every change), so
// a window's store is copied into shared-memory buffers of our own and
// attached to SDL's Wayland surface, only the changed areas named to the
// compositor. And whether the compositor still draws the window: it answers
// a frame request only while it shows the window, and leaves it unanswered
// while the window cannot be seen (minimised, on another workspace, or, as
// some compositors do, wholly covered). Puts come from whichever thread
// draws, the rest from the display thread. Kept apart, as the X part is,
// from the Windows names.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace wl {

struct Target;

// Called once on the display thread after SDL's video has started: whether
// SDL runs on Wayland, and the compositor's shared-memory buffers found.
// When it does not, the calls below do nothing.
void watch();
// The connection to the compositor, -1 when not on Wayland.
int connection();
// Sends what is buffered and tells whether events have already been read
// from the compositor, so that waiting on the connection would miss them.
bool queued();
// Reads what the compositor sent and calls the handlers (ours and SDL's);
// false when the connection failed.
bool dispatch();

// Who a target tells: seen whenever the compositor's frames show the window
// to be in sight or no longer; ready once a buffer comes back after a put
// found none free.
struct Owner {
    void (*seen)(void *arg, bool inview);
    void (*ready)(void *arg);
    void *arg;
};
// The drawing target of an SDL window, null when not on Wayland or when the
// compositor offers no shared memory.
Target *target(SDL_Window *w, Owner o);
// The window is about to be destroyed: nothing is drawn through it again.
void forget(Target *t);
// SDL shows the window (after it did) or takes it off the screen (before
// it does): a surface takes buffers only while it is shown, and holds none
// of ours once shown afresh.
void mapped(Target *t, bool shown);
// The window's size as SDL now has it: a store of another size is not put.
void sized(Target *t, int w, int h);

struct Area {
    int x, y, w, h;
};
// Copies areas of rows of 0x00RRGGBB pixels (width by height, stride pixels
// apart) into a buffer, attaches it and names the areas to the compositor;
// from any thread. 1 when done (or nothing is to be done: a window not shown,
// a store of another size than the window's); 0 when both buffers are still
// held by the compositor, and the owner is told once one comes back; -1 when
// it cannot be done (no target, no memory).
int put(Target *t, const uint32_t *pixels, int width, int height, int stride, const Area *a, int n);

// SDL has handled events of the desktop's (which may have changed the
// decorations drawn round the windows): SDL's surfaces are committed, now
// or soon. On the display thread.
void decorate();

// Milliseconds until a frame request goes unanswered so long that the
// window counts as out of sight, or until a commit that decorate put off is
// due; -1 for never. Once the wait has lasted that long, expire does what
// is due, and tells whether a target's owner was told that its window went
// out of sight.
int timeout();
bool expire();

} // namespace wl
