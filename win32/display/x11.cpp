#include "x11.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace x11 {

namespace {

std::mutex xlock; // over made
std::vector<unsigned long> made;
Display *display; // SDL's, once a window shows it
int (*previous)(Display *, XErrorEvent *);

bool ours(unsigned long id) {
    std::lock_guard<std::mutex> g(xlock);
    return std::find(made.begin(), made.end(), id) != made.end();
}

// A window destroyed by another client still has requests on their way that
// name it (SDL's own, as it handles the unmapping, and ours until we learn
// of it): those errors mean only that the window is gone.
int error(Display *d, XErrorEvent *e) {
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && ours(e->resourceid))
        return 0;
    return previous != nullptr ? previous(d, e) : 0;
}

} // namespace

bool active() {
    const char *drv = SDL_GetCurrentVideoDriver();
    return drv != nullptr && strcmp(drv, "x11") == 0;
}

void watch() {
    if (!active()) return;
    previous = XSetErrorHandler(error);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

unsigned long windowof(SDL_Window *w) {
    if (!active()) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    unsigned long id = info.info.x11.window;
    display = info.info.x11.display;
    std::lock_guard<std::mutex> g(xlock);
    made.push_back(id);
    return id;
}

unsigned long destroyed(const SDL_Event &e) {
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
        e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return 0;
    const XEvent &x = e.syswm.msg->msg.x11.event;
    return x.type == DestroyNotify ? x.xdestroywindow.window : 0;
}

int connection() {
    return display != nullptr ? ConnectionNumber(display) : -1;
}

bool queued() {
    if (display == nullptr) return false;
    XFlush(display);
    return XEventsQueued(display, QueuedAlready) > 0;
}

bool queuedalready() {
    return display != nullptr && XEventsQueued(display, QueuedAlready) > 0;
}

} // namespace x11
