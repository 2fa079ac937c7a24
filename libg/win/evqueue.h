// Inside the event system: the table of event sources with their queues, the
// refresh and reshape state that the pipe reader leaves for the program's
// thread, and the producers' thread bodies. For the event code and its tests.
#pragma once

#include "libg/win/event.h"
#include "vyr/vyr.h"

#include <atomic>

namespace libg {

// One queued event; count bytes follow the record.
struct Evnode {
    Evnode *next;
    int32_t count;
};

inline uint8_t *evdata(Evnode *n) {
    return (uint8_t *)(n + 1);
}

struct Slave {
    vyr::QLock lock; // guards count, head and tail
    int32_t thread;  // 0 free; -1 assigned without a thread of its own
    int32_t fd;      // read by a file slave; -1 mouse and keyboard, 0 timer
    int32_t max;     // 0: only the newest event is kept; else producers wait at max
    int32_t count;
    vyr::Evobj room; // the consumer took from a full queue
    int32_t size;    // bytes per read (file), period in ms (timer)
    Evnode *head;    // oldest first
    Evnode *tail;
};

enum {
    KEYQUEUE = 100, // keys that may wait unread before econv stops converting
};

// The event state is never destroyed: its threads run until the process is
// gone, waiting on its locks and wake-ups even while a returning main runs
// the static destructors.
extern Slave *const slaves;                      // NSLAVE of them
extern int32_t nslaves;                          // one past the highest index assigned
extern int32_t mouseindex, keyindex, timerindex; // -1 until set up

// evlock guards refreshpending, refreshr and reshapepending, and every change
// of screen's rectangle once econv runs (econv compares refreshes with it).
// It is taken before winlock, never while winlock is held.
extern vyr::QLock &evlock;
// Written under evlock; the program's thread may glance at them without it.
extern std::atomic<int32_t> refreshpending;
extern Rect refreshr;
extern std::atomic<int32_t> reshapepending;
// Set by econv alone: the window has been seen again after nobody could see
// it, so that all of screen is to be copied at the next poll.
extern std::atomic<int32_t> seenpending;
extern vyr::Evobj &evwake; // something for the program's thread may have arrived

int eventslave(int key, void (*body)(void *), int fd, int size, int max);
void eventput(Slave *s, const void *bytes, int n);
Evnode *eventget(Slave *s);

void econv(void *);
void fileslave(void *slave);
void timerslave(void *slave);
// What econv has read and not yet converted.
struct Evbuf {
    uint8_t data[EVDATA];
    int n; // bytes at the start of data
};
// Converts every whole record in b and moves what is left of a partial one
// to the front; an unknown kind of record ends the program.
void econvbuf(Evbuf *b);

} // namespace libg
