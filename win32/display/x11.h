// What the display desktop does with X itself, beneath SDL: knowing that
// another program destroyed one of our windows, not dying of the errors that
// requests still naming it draw from the server, and drawing into windows
// from any thread. Kept apart from the window code, since the X headers
// define names the Windows ones also use.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace x11 {

// Before SDL's video starts: Xlib is made safe for calls from several
// threads (SDL asks for that too), as put is called from the drawing ones.
void threads();
// Called once on the display thread after SDL's video has started: errors
// that name a window we made and that no longer exists are let pass, every
// other error goes on to the handler before ours; SDL is asked for the X
// events it does not handle itself. Whether SDL runs on X is known from here
// on; when it does not, the calls below do nothing.
void watch();
// The X window behind an SDL window, 0 when there is none; it is remembered
// for the error handler, and its visibility is watched (obscured). On the
// display thread.
unsigned long windowof(SDL_Window *w);
// The X window another program destroyed, if the event says so; else 0.
unsigned long destroyed(const SDL_Event &e);
// Whether the event says other windows now cover an X window wholly (1) or
// not (0), that window in *xid; -1 for any other event.
int obscured(const SDL_Event &e, unsigned long *xid);
// The descriptor of SDL's connection to the X server, -1 until windowof has
// seen a window.
int connection();
// Sends what is buffered and tells whether events have already been read
// from the server, so that waiting on the connection would miss them.
bool queued();
// The same without sending: after a reply was waited for, or after put.
bool queuedalready();

// A rectangle of pixels, for put.
struct Area {
    int x, y, w, h;
};
// Draws areas of rows of 0x00RRGGBB pixels (width by height, stride pixels
// apart) into the X window at the same places, and sends them; from any
// thread. false, drawing nothing, when the window's visual does not take
// such pixels as they are, or when it has been forgotten.
bool put(unsigned long xid, const uint32_t *pixels, int width, int height, int stride,
         const Area *a, int n);
// A window of ours is about to be destroyed: put no longer draws there.
void forget(unsigned long xid);

} // namespace x11
