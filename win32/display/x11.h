// What the display desktop needs of X itself, beneath SDL: knowing that
// another program destroyed one of our windows, and not dying of the errors
// that requests still naming it draw from the server. Kept apart from the
// window code, since the X headers define names the Windows ones also use.
#pragma once

#include <SDL.h>

namespace x11 {

// Whether SDL runs on X; the calls below do nothing when it does not.
bool active();
// Called once on the display thread after SDL's video has started: errors
// that name a window we made and that no longer exists are let pass, every
// other error goes on to the handler before ours; SDL is asked for the X
// events it does not handle itself.
void watch();
// The X window behind an SDL window, 0 when there is none; it is remembered
// for the error handler.
unsigned long windowof(SDL_Window *w);
// The X window another program destroyed, if the event says so; else 0.
unsigned long destroyed(const SDL_Event &e);
// The descriptor of SDL's connection to the X server, -1 until windowof has
// seen a window; on the display thread.
int connection();
// Sends what is buffered and tells whether events have already been read
// from the server (as a reply was waited for), so that waiting on the
// connection would miss them.
bool queued();
// The same without sending: after a reply has been waited for.
bool queuedalready();

} // namespace x11
