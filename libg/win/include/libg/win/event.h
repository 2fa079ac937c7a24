// Events: the mouse, the keyboard, timers and file descriptors as sources
// the program's thread polls or waits on.
#pragma once

#include "libg/draw/geometry.h"

#include <cstdint>

namespace libg {

enum {
    EVMOUSE = 1,
    EVKEY = 2,
    NSLAVE = 32,
    EVDATA = 8320,
};

struct Mouse {
    int32_t buttons; // 1 left, 2 middle (or shifted right), 4 right
    Point xy;
    int32_t ticks;
};

struct Event {
    int32_t key;
    Mouse mouse;
    int32_t count;
    uint8_t bytes[EVDATA];
};

extern int evrfd; // read end of the event pipe

void eventinit(int flags);
int eventtimer(int key, int period);
int eventfile(int key, int fd, int n);
int eventready(int mask);
// Waits, handling refreshes and reshapes as the polls do, until somebody can
// see the window or an event waits for the program.
void scrwaitseen();
int mouseready();
int keyready();
int eventwait(int mask, Event *e);
int eventnext(Event *e);
Mouse eventmouse();
int eventkey();

} // namespace libg
