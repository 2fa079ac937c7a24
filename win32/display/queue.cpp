// The display thread's queue: SDL's events and ours, handled one by one,
// and the wait for them that the core's message loop makes on this thread.
#include "display.h"
#include "wayland.h"
#include "x11.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace display {

namespace {

std::atomic<bool> wakepending{false};
bool lost; // the display went away: its connection is waited on no more

// Handles one event; false when it cannot have given the core anything to
// do (a copy only).
bool handle(const SDL_Event &e) {
    if (e.type == evtype.load()) {
        switch (e.user.code) {
        case EVWAKE: wakepending = false; break;
        case EVCOPY: copydamage((Dwin *)e.user.data1); return false;
        case EVRUN: {
            auto *f = (std::function<void()> *)e.user.data1;
            (*f)();
            delete f;
            break;
        }
        }
        return true;
    }
    switch (e.type) {
    case SDL_QUIT:
        lost = true;
        displaygone();
        break;
    case SDL_SYSWMEVENT: xevent(e); break;
    case SDL_WINDOWEVENT: windowevent(e.window); break;
    default: input(e); break;
    }
    return true;
}

} // namespace

} // namespace display

namespace desktop {

using namespace display;

void waitinput(std::unique_lock<std::mutex> &lk) {
    lk.unlock();
    SDL_Event e;
    int xfd = x11::connection(), fd = xfd >= 0 ? xfd : wl::connection();
    if (fd < 0 || wakepipe[0] < 0 || lost) {
        if (SDL_WaitEvent(&e)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        lk.lock();
        return;
    }
    // On X and on Wayland, the thread waits on the connection and on a pipe
    // of ours: SDL's own wait would be woken by a message sent through the
    // server (and back) for every change another thread draws. The
    // connection is read only when the server has sent something: our own
    // events need no pumping. On Wayland what the compositor sends at every
    // change is a buffer given back: it is read and handled here, SDL's
    // handlers called for whatever else came, without the rest of SDL's
    // pumping (SDL's own pump, which notices a connection gone, runs first
    // and when reading fails); and the wait also ends when a frame request
    // has gone unanswered long enough to tell the window is out of sight,
    // or when the decorations' commit is due.
    for (bool ready = true, first = true;; first = false) {
        if (ready && (xfd >= 0 || first || !wl::dispatch())) SDL_PumpEvents();
        bool any = false, copied = false, desktops = false;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            bool core = handle(e);
            any |= core;
            copied |= !core;
            desktops |= e.type != evtype.load();
        }
        if (desktops && xfd < 0) wl::decorate();
        if (any || lost) break;
        // A copy on X ends waiting for the server's answer: nothing is left
        // to send, and what came with the answer has been queued.
        if (xfd >= 0)
            ready = copied ? x11::queuedalready() : x11::queued();
        else
            ready = wl::queued();
        if (ready) continue;
        struct pollfd p[2] = {{fd, POLLIN, 0}, {wakepipe[0], POLLIN, 0}};
        int n = poll(p, 2, xfd >= 0 ? -1 : wl::timeout());
        if (n < 0 && errno != EINTR) break;
        if (n == 0) {
            if (wl::expire()) break;
            continue;
        }
        ready = p[0].revents != 0;
        char buf[64];
        if (p[1].revents & POLLIN) (void)!::read(wakepipe[0], buf, sizeof buf);
    }
    lk.lock();
}

void wakeinput() {
    if (!ondisplaythread() && !wakepending.exchange(true) && !push(EVWAKE, nullptr))
        wakepending = false;
}

} // namespace desktop
