// The event system: 32 event sources, each with a queue of its own, that the
// program's thread polls or waits on. The window's input arrives through the
// pipe reader (econv.cpp); timers and file descriptors get a thread each.
// The program's thread is the only consumer, and its polls also copy
// refreshes to the window and re-allocate screen after a reshape.
#include "evqueue.h"
#include "libg/draw/screen.h"
#include "libg/win/start.h"
#include "libg/win/update.h"

namespace libg {

Slave *const slaves = new Slave[NSLAVE](); // zero: every record free
int32_t nslaves;
int32_t mouseindex = -1;
int32_t keyindex = -1;
int32_t timerindex = -1;
vyr::QLock &evlock = *new vyr::QLock;
std::atomic<int32_t> refreshpending;
Rect refreshr;
std::atomic<int32_t> reshapepending;
std::atomic<int32_t> seenpending;
vyr::Evobj &evwake = *new vyr::Evobj;

namespace {

enum {
    TIMERPERIOD = 1000, // ms, for a timer asked for with no period
    ALLSLAVES = -1,     // every bit of a mask
};

int maskof(int i) {
    return (int)(1u << i);
}

} // namespace

int eventslave(int key, void (*body)(void *), int fd, int size, int max) {
    // Key 0 takes the first free record; a single-bit key exactly its own.
    int i = 0;
    while (i < NSLAVE && (((unsigned)key & ~(1u << i)) != 0 || slaves[i].thread != 0)) i++;
    if (i == NSLAVE) {
        libgerror("events: bad slave assignment");
        return 0;
    }
    if (i >= nslaves) nslaves = i + 1;
    Slave *s = &slaves[i];
    s->fd = fd;
    s->size = size;
    s->max = max;
    s->count = 0;
    s->head = s->tail = nullptr;
    s->thread = -1;
    if (body != nullptr) {
        int t = vyr::thread(body, s);
        if (t < 0)
            libgerror("events: could not start slave thread");
        else
            s->thread = t;
    }
    return i;
}

void eventput(Slave *s, const void *bytes, int n) {
    Evnode *node = (Evnode *)vyr::malloc(sizeof(Evnode) + n);
    if (node == nullptr) vyr::fatal("eventput: %r");
    node->next = nullptr;
    node->count = n;
    if (n > 0) memcpy(evdata(node), bytes, n);

    vyr::qlock(&s->lock);
    while (s->max != 0 && s->count >= s->max) {
        vyr::qunlock(&s->lock);
        vyr::ewait(&s->room);
        vyr::qlock(&s->lock);
    }
    if (s->head == nullptr) {
        s->head = s->tail = node;
    } else if (s->max != 0) {
        s->tail->next = node;
        s->tail = node;
    } else {
        // Only the newest counts: a slow reader never works through stale ones.
        vyr::free(s->head);
        s->head = s->tail = node;
        s->count = 0;
    }
    s->count++;
    vyr::qunlock(&s->lock);
    vyr::esignal(&evwake);
}

Evnode *eventget(Slave *s) {
    vyr::qlock(&s->lock);
    Evnode *n = s->head;
    if (n != nullptr) {
        s->head = n->next;
        if (s->head == nullptr) s->tail = nullptr;
    }
    s->count--;
    VY_ASSERT(s->count >= 0 && n != nullptr);
    bool wasfull = s->count == s->max - 1;
    vyr::qunlock(&s->lock);
    if (wasfull) vyr::esignal(&s->room);
    return n;
}

void timerslave(void *slave) {
    Slave *s = (Slave *)slave;
    if (s->size <= 0) s->size = TIMERPERIOD;
    for (;;) {
        vyr::sleep(s->size);
        eventput(s, nullptr, 0);
    }
}

void fileslave(void *slave) {
    Slave *s = (Slave *)slave;
    uint8_t buf[EVDATA];
    long n;
    while ((n = vyr::read(s->fd, buf, s->size)) > 0) eventput(s, buf, (int)n);
    if (n < 0) {
        // A failing descriptor is not the end of its data: say so rather than
        // ending the program as if all had gone well.
        libgerror("events: file slave read failed");
        vyr::threadexit();
    }
    vyr::exits(nullptr);
}

void eventinit(int flags) {
    if (flags & EVKEY) {
        keyindex = 1;
        eventslave(EVKEY, nullptr, -1, 0, KEYQUEUE);
    }
    if (flags & EVMOUSE) {
        mouseindex = 0;
        eventslave(EVMOUSE, nullptr, -1, 0, 0);
    }
    if (vyr::thread(econv, nullptr) < 0) libgerror("events: could not start econv");
}

int eventtimer(int key, int period) {
    if (timerindex != -1) libgerror("events: timer started twice");
    timerindex = eventslave(key, timerslave, 0, period, 0);
    return maskof(timerindex);
}

int eventfile(int key, int fd, int n) {
    if (fd < 0) libgerror("events: bad file descriptor");
    if (n <= 0 || n > EVDATA) n = EVDATA;
    return maskof(eventslave(key, fileslave, fd, n, 1));
}

int eventready(int mask) {
    int reshape = 0;
    {
        // scrlock before evlock, evlock before the copy's winlock.
        Scrhold hold;
        // Nothing reached the window while it could not be seen.
        if (seenpending.exchange(0) && !scrunseen) {
            screen.dirtyr = screen.r;
            screen.dirtywaste = 0;
        }
        scrflush();
        if (refreshpending.load(std::memory_order_relaxed) ||
            reshapepending.load(std::memory_order_relaxed)) {
            vyr::qlock(&evlock);
            if (refreshpending) {
                scrupdate(&screen, refreshr);
                refreshpending = 0;
            }
            reshape = reshapepending.exchange(0);
            vyr::qunlock(&evlock);
            if (reshape) scrreshape();
        }
    }
    // The program's own drawing takes the lock as it goes.
    if (reshape) {
        if (onreshape != nullptr) onreshape(screen.r);
        scrflush();
    }
    for (int i = 0; i < nslaves; i++) {
        if ((mask & maskof(i)) == 0) continue;
        Slave *s = &slaves[i];
        vyr::qlock(&s->lock);
        bool waiting = s->head != nullptr;
        vyr::qunlock(&s->lock);
        if (waiting) return i + 1;
    }
    return 0;
}

void scrwaitseen() {
    while (!scrseen() && eventready(ALLSLAVES) == 0) vyr::ewait(&evwake);
}

int mouseready() {
    return eventready(EVMOUSE);
}

int keyready() {
    return eventready(EVKEY);
}

int eventwait(int mask, Event *e) {
    if (mask == 0) return 0;
    int ready;
    while ((ready = eventready(mask)) == 0) vyr::ewait(&evwake);
    int i = ready - 1;
    Evnode *n = eventget(&slaves[i]);
    if (i == mouseindex) {
        memcpy(&e->mouse, evdata(n), sizeof e->mouse);
    } else if (i == keyindex) {
        uint16_t key;
        memcpy(&key, evdata(n), sizeof key);
        e->key = key;
    } else {
        e->count = n->count;
        memcpy(e->bytes, evdata(n), n->count);
    }
    vyr::free(n);
    return maskof(i);
}

int eventnext(Event *e) {
    return eventwait(ALLSLAVES, e);
}

Mouse eventmouse() {
    Event e{};
    eventwait(EVMOUSE, &e);
    return e.mouse;
}

int eventkey() {
    Event e{};
    eventwait(EVKEY, &e);
    return e.key;
}

} // namespace libg
