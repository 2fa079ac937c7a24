#include "x11.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace x11 {

namespace {

std::atomic<bool> onx;
std::atomic<Display *> display; // SDL's, once a window shows it

// Never freed, like all the display's tables: the display thread may still
// use them while a returning main runs the static destructors.
std::mutex madelock; // over made; taken by the error handler, inside Xlib
std::vector<unsigned long> &made = *new std::vector<unsigned long>;
int (*previous)(Display *, XErrorEvent *);

// What put needs of a window, found on its first use.
struct Target {
    unsigned long xid;
    bool ok; // its visual takes 0x00RRGGBB in 32 bits as they are
    Visual *visual;
    int depth;
    GC gc;
    // With shared memory: an image of the whole store that the server reads
    // itself, kept as the store's copy; null until the first put, or when
    // the server offers none.
    XImage *shm;
    XShmSegmentInfo seg;
};
std::mutex targetlock; // over targets and every put; never taken inside Xlib
std::vector<Target> &targets = *new std::vector<Target>;

// Whether the server takes shared memory from us: 1 yes, 0 not known yet,
// -1 no (not offered, not on this machine, or refused). Under targetlock.
int shmstate;
int shmopcode;                       // the extension's major request code
std::atomic<bool> shmrefused{false}; // an attach drew an error

bool ours(unsigned long id) {
    std::lock_guard<std::mutex> g(madelock);
    return std::find(made.begin(), made.end(), id) != made.end();
}

// A window destroyed by another client still has requests on their way that
// name it (SDL's own, as it handles the unmapping, and ours until we learn
// of it): those errors mean only that the window is gone.
int error(Display *d, XErrorEvent *e) {
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && ours(e->resourceid))
        return 0;
    // A server on another machine refuses our segment: we send pixels then.
    if (shmopcode != 0 && e->request_code == shmopcode) {
        shmrefused = true;
        return 0;
    }
    return previous != nullptr ? previous(d, e) : 0;
}

// The caller holds targetlock.
Target *target(unsigned long xid) {
    for (Target &t : targets)
        if (t.xid == xid) return &t;
    Display *d = display;
    XWindowAttributes wa;
    Target t{xid, false, nullptr, 0, nullptr, nullptr, {}};
    if (d != nullptr && XGetWindowAttributes(d, xid, &wa)) {
        Visual *v = wa.visual;
        // As SDL takes a DirectColor visual (Xvfb's default), so do we.
        t.ok = (wa.depth == 24 || wa.depth == 32) &&
               (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000 &&
               v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
        t.visual = v;
        t.depth = wa.depth;
        if (t.ok) t.gc = XCreateGC(d, xid, 0, nullptr);
        t.ok = t.gc != nullptr;
    }
    targets.push_back(t);
    return &targets.back();
}

// Lets go of the window's shared image; the caller holds targetlock.
void shmfree(Display *d, Target *t) {
    if (t->shm == nullptr) return;
    XShmDetach(d, &t->seg);
    t->shm->data = nullptr; // the segment's, not the image's
    XDestroyImage(t->shm);
    shmdt(t->seg.shmaddr);
    t->shm = nullptr;
}

// The window's shared image for a store of that size, made anew when the
// size changed; null when the pixels go in the requests instead. The caller
// holds targetlock.
XImage *shmimage(Display *d, Target *t, int width, int height) {
    if (shmstate < 0 || width <= 0 || height <= 0) return nullptr;
    if (shmstate == 0) {
        int event, err;
        bool offered =
            XQueryExtension(d, "MIT-SHM", &shmopcode, &event, &err) && XShmQueryExtension(d);
        shmstate = offered ? 1 : -1;
        if (!offered) return nullptr;
    }
    if (t->shm != nullptr && t->shm->width == width && t->shm->height == height) return t->shm;
    shmfree(d, t);
    XImage *im = XShmCreateImage(d, t->visual, t->depth, ZPixmap, nullptr, &t->seg, width, height);
    if (im == nullptr) return nullptr;
    bool ok = im->bits_per_pixel == 32;
    t->seg.shmid =
        ok ? shmget(IPC_PRIVATE, (size_t)im->bytes_per_line * height, IPC_CREAT | 0600) : -1;
    t->seg.shmaddr = (char *)-1;
    if (t->seg.shmid >= 0) {
        t->seg.shmaddr = (char *)shmat(t->seg.shmid, nullptr, 0);
        t->seg.readOnly = True;
        if (t->seg.shmaddr != (char *)-1) {
            shmrefused = false;
            ok = XShmAttach(d, &t->seg);
            // The server's answer, an error or none, before the first put.
            XSync(d, False);
            ok = ok && !shmrefused;
        } else {
            ok = false;
        }
        // Gone as soon as both sides have let go of it.
        shmctl(t->seg.shmid, IPC_RMID, nullptr);
    }
    if (!ok || t->seg.shmid < 0) {
        if (t->seg.shmaddr != (char *)-1) shmdt(t->seg.shmaddr);
        XDestroyImage(im);
        // Refused once, refused for every window: do not ask again.
        shmstate = -1;
        return nullptr;
    }
    im->data = t->seg.shmaddr;
    t->shm = im;
    return im;
}

} // namespace

void threads() {
    XInitThreads();
}

void watch() {
    const char *drv = SDL_GetCurrentVideoDriver();
    onx = drv != nullptr && strcmp(drv, "x11") == 0;
    if (!onx) return;
    previous = XSetErrorHandler(error);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

unsigned long windowof(SDL_Window *w) {
    if (!onx) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    unsigned long id = info.info.x11.window;
    display = info.info.x11.display;
    // SDL does not ask for visibility notices; our own mask is added to its.
    XWindowAttributes wa;
    if (XGetWindowAttributes(info.info.x11.display, id, &wa))
        XSelectInput(info.info.x11.display, id, wa.your_event_mask | VisibilityChangeMask);
    std::lock_guard<std::mutex> g(madelock);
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

int obscured(const SDL_Event &e, unsigned long *xid) {
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
        e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return -1;
    const XEvent &x = e.syswm.msg->msg.x11.event;
    if (x.type != VisibilityNotify) return -1;
    *xid = x.xvisibility.window;
    return x.xvisibility.state == VisibilityFullyObscured;
}

int connection() {
    Display *d = display;
    return d != nullptr ? ConnectionNumber(d) : -1;
}

bool queued() {
    Display *d = display;
    if (d == nullptr) return false;
    XFlush(d);
    return XEventsQueued(d, QueuedAlready) > 0;
}

bool queuedalready() {
    Display *d = display;
    return d != nullptr && XEventsQueued(d, QueuedAlready) > 0;
}

// With shared memory the changed areas are copied into the window's shared
// image and the server is told to read them from there: a request of a few
// bytes instead of all the pixels through the connection. No put waits for
// the server to be done reading: the image changes only where the next put
// names, and requests are handled in order, so each area ends up showing
// what the store holds. Without shared memory the pixels go in the request
// itself.
bool put(unsigned long xid, const uint32_t *pixels, int width, int height, int stride,
         const Area *a, int n) {
    Display *d = display;
    if (!onx || xid == 0 || d == nullptr) return false;
    std::lock_guard<std::mutex> g(targetlock);
    Target *t = target(xid);
    if (!t->ok) return false;
    if (XImage *im = shmimage(d, t, width, height)) {
        for (int i = 0; i < n; i++) {
            for (int y = a[i].y; y < a[i].y + a[i].h; y++)
                memcpy(im->data + (size_t)y * im->bytes_per_line + (size_t)a[i].x * 4,
                       pixels + (size_t)y * stride + a[i].x, (size_t)a[i].w * 4);
            XShmPutImage(d, xid, t->gc, im, a[i].x, a[i].y, a[i].x, a[i].y, a[i].w, a[i].h, False);
        }
        XFlush(d);
        return true;
    }
    XImage *im = XCreateImage(d, t->visual, t->depth, ZPixmap, 0, (char *)pixels, width, height, 32,
                              stride * 4);
    if (im == nullptr) return false;
    // The pixels are in this machine's byte order; Xlib turns them round for
    // a server of the other.
    uint32_t one = 1;
    im->byte_order = *(uint8_t *)&one == 1 ? LSBFirst : MSBFirst;
    for (int i = 0; i < n; i++)
        XPutImage(d, xid, t->gc, im, a[i].x, a[i].y, a[i].x, a[i].y, a[i].w, a[i].h);
    im->data = nullptr; // the store's, not the image's
    XDestroyImage(im);
    XFlush(d);
    return true;
}

void forget(unsigned long xid) {
    std::lock_guard<std::mutex> g(targetlock);
    for (Target &t : targets)
        if (t.xid == xid) {
            shmfree(display, &t);
            if (t.gc != nullptr) XFreeGC(display, t.gc);
            t.gc = nullptr;
            t.ok = false;
            return;
        }
    targets.push_back(Target{xid, false, nullptr, 0, nullptr, nullptr, {}});
}

} // namespace x11
