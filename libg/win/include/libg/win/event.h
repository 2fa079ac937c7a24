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

// Only the program's thread calls these, after binit; only those that say
// so block. Every poll and wait first copies screen's changes to the window
// and handles a pending refresh or reshape (onreshape, start.h).

// Sets up the sources in flags (EVMOUSE, EVKEY) and starts the pipe's reader.
void eventinit(int flags);
// A source ticking every period ms (1000 for 0 or less) on slave key (0: any
// free one); its mask. A second timer is reported through libgerror.
int eventtimer(int key, int period);
// A source reading fd up to n bytes at a time (EVDATA when n is outside 1 to
// EVDATA); its mask. The end of fd ends the program.
int eventfile(int key, int fd, int n);
// 0 when no slave in mask has an event, else 1 plus the lowest index of one
// that has. Never blocks.
int eventready(int mask);
// Blocks, handling refreshes and reshapes as the polls do, until somebody
// can see the window or an event waits for the program.
void scrwaitseen();
// eventready of the mouse, of the keyboard. Never block.
int mouseready();
int keyready();
// Blocks until a slave in mask has an event, takes it into e and returns
// that slave's mask; 0 at once for mask 0.
int eventwait(int mask, Event *e);
// eventwait on every slave.
int eventnext(Event *e);
// Block until the mouse (the keyboard) has an event; its position and
// buttons (its character code).
Mouse eventmouse();
int eventkey();

} // namespace libg
