#include "wayland.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace wl {

namespace {

enum {
    NBUFFER = 2,             // one the compositor may still read, one to draw into
    MAXBEHIND = 8,           // areas a buffer keeps apart before they are united
    UNSEENMS = 1000,         // a frame request unanswered this long: out of sight
    DAMAGEBUFFERVERSION = 4, // wl_surface's first with damage in buffer pixels
};

bool onwl;
wl_display *display;
wl_shm *shm; // on the default queue, so that SDL's reading dispatches its buffers' events

struct Buffer {
    Target *t;
    wl_buffer *b = nullptr;
    uint32_t *px = nullptr;
    size_t bytes = 0;
    bool busy = false; // attached, and not yet given back
    // What changed on the screen since this buffer was last drawn.
    std::vector<Area> behind;
};

} // namespace

struct Target {
    wl_surface *surface;
    Owner owner;
    int width = 0, height = 0;
    Buffer buf[NBUFFER];
    int attached = -1;    // the buffer on the surface now
    bool waiting = false; // a put found no buffer free
    bool whole = true;    // the next put names the whole surface
    wl_callback *frame = nullptr;
    Uint64 frameat = 0;
    bool inview = true;
};

namespace {

// Never freed, like the display's other tables.
std::vector<Target *> &targets = *new std::vector<Target *>;

void addarea(std::vector<Area> &v, Area a) {
    v.push_back(a);
    if (v.size() <= MAXBEHIND) return;
    int x0 = a.x, y0 = a.y, x1 = a.x + a.w, y1 = a.y + a.h;
    for (const Area &b : v) {
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w);
        y1 = std::max(y1, b.y + b.h);
    }
    v.assign(1, Area{x0, y0, x1 - x0, y1 - y0});
}

void global(void *, wl_registry *r, uint32_t name, const char *iface, uint32_t) {
    if (strcmp(iface, wl_shm_interface.name) == 0 && shm == nullptr)
        shm = (wl_shm *)wl_registry_bind(r, name, &wl_shm_interface, 1);
}

void globalgone(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registrylistener = {global, globalgone};

void released(void *data, wl_buffer *) {
    Buffer *b = (Buffer *)data;
    b->busy = false;
    Target *t = b->t;
    if (t->waiting) {
        t->waiting = false;
        t->owner.ready(t->owner.arg);
    }
}

const wl_buffer_listener bufferlistener = {released};

void framedone(void *data, wl_callback *cb, uint32_t) {
    Target *t = (Target *)data;
    wl_callback_destroy(cb);
    t->frame = nullptr;
    if (!t->inview) {
        t->inview = true;
        t->owner.seen(t->owner.arg, true);
    }
}

const wl_callback_listener framelistener = {framedone};

void dropbuffer(Buffer &b) {
    if (b.b != nullptr) wl_buffer_destroy(b.b);
    if (b.px != nullptr) munmap(b.px, b.bytes);
    b.b = nullptr;
    b.px = nullptr;
    b.busy = false;
    b.behind.clear();
}

// A buffer of the target's size in memory the compositor maps too.
bool makebuffer(Target *t, Buffer &b) {
    size_t stride = (size_t)t->width * 4, bytes = stride * t->height;
    int fd = memfd_create("vyr-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    void *p = MAP_FAILED;
    if (ftruncate(fd, (off_t)bytes) == 0)
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, (int32_t)bytes);
    b.b = wl_shm_pool_create_buffer(pool, 0, t->width, t->height, (int32_t)stride,
                                    WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps what it needs of it
    close(fd);
    b.t = t;
    b.px = (uint32_t *)p;
    b.bytes = bytes;
    b.busy = false;
    b.behind.assign(1, Area{0, 0, t->width, t->height});
    wl_buffer_add_listener(b.b, &bufferlistener, &b);
    return true;
}

void copyarea(Buffer &b, int width, const uint32_t *pixels, int stride, Area a) {
    for (int y = a.y; y < a.y + a.h; y++)
        memcpy(b.px + (size_t)y * width + a.x, pixels + (size_t)y * stride + a.x, (size_t)a.w * 4);
}

} // namespace

void watch() {
    const char *drv = SDL_GetCurrentVideoDriver();
    onwl = drv != nullptr && strcmp(drv, "wayland") == 0;
}

namespace {

// SDL's display, as its first window shows it, and the compositor's shared
// memory, asked for on a queue of our own so that SDL's dispatching never
// sees the answers.
void bind(wl_display *d) {
    display = d;
    wl_event_queue *q = wl_display_create_queue(display);
    wl_display *wrapped = (wl_display *)wl_proxy_create_wrapper(display);
    wl_proxy_set_queue((wl_proxy *)wrapped, q);
    wl_registry *r = wl_display_get_registry(wrapped);
    wl_registry_add_listener(r, &registrylistener, nullptr);
    wl_display_roundtrip_queue(display, q);
    if (shm != nullptr) wl_proxy_set_queue((wl_proxy *)shm, nullptr);
    wl_registry_destroy(r);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(q);
}

} // namespace

int connection() {
    return display != nullptr ? wl_display_get_fd(display) : -1;
}

bool queued() {
    if (display == nullptr) return false;
    wl_display_flush(display);
    // Refused while the queue SDL dispatches holds events.
    if (wl_display_prepare_read(display) != 0) return true;
    wl_display_cancel_read(display);
    return false;
}

Target *target(SDL_Window *w, Owner o) {
    if (!onwl) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.surface == nullptr)
        return nullptr;
    if (display == nullptr) bind(info.info.wl.display);
    if (shm == nullptr) return nullptr;
    Target *t = new Target;
    t->surface = info.info.wl.surface;
    t->owner = o;
    targets.push_back(t);
    return t;
}

void forget(Target *t) {
    if (t == nullptr) return;
    std::erase(targets, t);
    if (t->frame != nullptr) wl_callback_destroy(t->frame);
    for (Buffer &b : t->buf) dropbuffer(b);
    delete t;
}

void unmapped(Target *t) {
    if (t == nullptr) return;
    t->attached = -1;
    t->whole = true;
    t->waiting = false;
    if (t->frame != nullptr) wl_callback_destroy(t->frame);
    t->frame = nullptr;
    t->inview = true;
}

// The compositor shows the buffer attached last until another one comes;
// a buffer it still holds is never written. Each buffer catches up on what
// the other showed since it was last drawn, so whichever is attached shows
// the whole store, and only the new areas are named as changed.
bool put(Target *t, const uint32_t *pixels, int width, int height, int stride, const Area *a,
         int n) {
    if (t == nullptr || width <= 0 || height <= 0) return false;
    if (width != t->width || height != t->height) {
        for (Buffer &b : t->buf) dropbuffer(b);
        t->width = width;
        t->height = height;
        t->attached = -1;
        t->whole = true;
    }
    int i = t->attached >= 0 && !t->buf[t->attached].busy ? t->attached : -1;
    for (int k = 0; k < NBUFFER && i < 0; k++)
        if (!t->buf[k].busy) i = k;
    if (i < 0) {
        t->waiting = true;
        return false;
    }
    Buffer &b = t->buf[i];
    if (b.b == nullptr && !makebuffer(t, b)) return false;
    for (const Area &c : b.behind) copyarea(b, width, pixels, stride, c);
    b.behind.clear();
    for (int k = 0; k < n; k++) copyarea(b, width, pixels, stride, a[k]);
    for (Buffer &o : t->buf)
        if (&o != &b && o.b != nullptr)
            for (int k = 0; k < n; k++) addarea(o.behind, a[k]);

    wl_surface_attach(t->surface, b.b, 0, 0);
    bool inbuffer = wl_proxy_get_version((wl_proxy *)t->surface) >= DAMAGEBUFFERVERSION;
    auto damage = [&](Area c) {
        if (inbuffer)
            wl_surface_damage_buffer(t->surface, c.x, c.y, c.w, c.h);
        else
            wl_surface_damage(t->surface, c.x, c.y, c.w, c.h);
    };
    if (t->whole)
        damage(Area{0, 0, width, height});
    else
        for (int k = 0; k < n; k++) damage(a[k]);
    t->whole = false;
    b.busy = true;
    t->attached = i;
    if (t->frame == nullptr) {
        t->frame = wl_surface_frame(t->surface);
        wl_callback_add_listener(t->frame, &framelistener, t);
        t->frameat = SDL_GetTicks64();
    }
    wl_surface_commit(t->surface);
    wl_display_flush(display);
    return true;
}

int timeout() {
    Uint64 now = SDL_GetTicks64();
    int ms = -1;
    for (Target *t : targets) {
        if (t->frame == nullptr || !t->inview) continue;
        Uint64 due = t->frameat + UNSEENMS;
        int left = due > now ? (int)(due - now) : 0;
        if (ms < 0 || left < ms) ms = left;
    }
    return ms;
}

void expire() {
    Uint64 now = SDL_GetTicks64();
    for (Target *t : targets)
        if (t->frame != nullptr && t->inview && now >= t->frameat + UNSEENMS) {
            t->inview = false;
            t->owner.seen(t->owner.arg, false);
        }
}

} // namespace wl
