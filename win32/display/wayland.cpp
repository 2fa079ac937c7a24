#include "wayland.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace wl {

namespace {

enum {
    NBUFFER = 2,             // one the compositor may still read, one to draw into
    MAXBEHIND = 8,           // areas a buffer keeps apart before they are united
    UNSEENMS = 1000,         // a frame request unanswered this long: out of sight
    DAMAGEBUFFERVERSION = 4, // wl_surface's first with damage in buffer pixels
    // A frame request goes with a change no more often than this: enough to
    // notice the window go out of sight, without an answer to wake for at
    // every change.
    FRAMEEVERYMS = 1000,
    // SDL's surface is committed, for the decorations' sake, no more often
    // than this while events come.
    DECORATEMS = 50,
};

std::atomic<bool> onwl;
// SDL's connection and the compositor's shared memory, on the queue SDL
// dispatches, so that its reading delivers our buffers' events; set once on
// the display thread before any target exists.
wl_display *display;
wl_shm *shm;
wl_compositor *compositor;
wl_subcompositor *subcompositor;

struct Buffer {
    Target *t;
    wl_buffer *b = nullptr;
    uint32_t *px = nullptr;
    size_t bytes = 0;
    bool busy = false; // attached, and not yet given back
    // What changed on the screen since this buffer was last drawn.
    std::vector<Area> behind;
};

// Over every target and its buffers: puts come from the threads that draw,
// the compositor's answers and SDL's changes of the window on the display
// thread. Never held while an owner is called.
std::mutex lock;

} // namespace

// The window's own surface is SDL's, and SDL damages all of it whenever the
// compositor has shown a frame, to be sent with the surface's next commit:
// every change would make the compositor draw the whole window again, and
// the window's thread wake for that frame's answer. So SDL's surface holds a
// buffer that is never drawn (all the window's size, for its input), and
// the store is shown in a surface of our own above it, in which only what
// changed is named. The decorations drawn round the window (when the
// compositor leaves them to the client, through libdecor) are surfaces that
// show their changes with SDL's surface's next commit: it is committed
// after SDL has handled events, which is when they change.
struct Target {
    wl_surface *surface; // SDL's
    wl_surface *own;
    wl_subsurface *sub;
    wl_buffer *base = nullptr; // SDL's surface's, of its size
    int basew = 0, baseh = 0;
    Owner owner;
    bool alive = true;         // the window is not destroyed
    bool mapped = false;       // shown: the compositor takes buffers for it
    int winw = 0, winh = 0;    // the window's size as SDL has it
    int width = 0, height = 0; // the buffers'
    Buffer buf[NBUFFER];
    int attached = -1;    // the buffer on the surface now
    bool waiting = false; // a put found no buffer free
    bool whole = true;    // the next put names the whole surface
    wl_callback *frame = nullptr;
    Uint64 frameat = 0; // when the last frame request went
    bool inview = true;
    bool decorate = false; // SDL's surface is to be committed
    Uint64 decoratedat = 0;
};

namespace {

// Never freed, like the display's other tables: a thread that draws may
// still hold one of a window being destroyed.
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

void global(void *, wl_registry *r, uint32_t name, const char *iface, uint32_t version) {
    if (strcmp(iface, wl_shm_interface.name) == 0 && shm == nullptr)
        shm = (wl_shm *)wl_registry_bind(r, name, &wl_shm_interface, 1);
    if (strcmp(iface, wl_compositor_interface.name) == 0 && compositor == nullptr)
        compositor = (wl_compositor *)wl_registry_bind(
            r, name, &wl_compositor_interface, std::min(version, (uint32_t)DAMAGEBUFFERVERSION));
    if (strcmp(iface, wl_subcompositor_interface.name) == 0 && subcompositor == nullptr)
        subcompositor =
            (wl_subcompositor *)wl_registry_bind(r, name, &wl_subcompositor_interface, 1);
}

void globalgone(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registrylistener = {global, globalgone};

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
    for (void *p : {(void *)shm, (void *)compositor, (void *)subcompositor})
        if (p != nullptr) wl_proxy_set_queue((wl_proxy *)p, nullptr);
    wl_registry_destroy(r);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(q);
}

void released(void *data, wl_buffer *) {
    Buffer *b = (Buffer *)data;
    Owner tell{};
    {
        std::lock_guard<std::mutex> g(lock);
        b->busy = false;
        Target *t = b->t;
        if (t->waiting && t->alive) tell = t->owner;
        t->waiting = false;
    }
    if (tell.ready != nullptr) tell.ready(tell.arg);
}

const wl_buffer_listener bufferlistener = {released};

void framedone(void *data, wl_callback *cb, uint32_t) {
    Target *t = (Target *)data;
    Owner tell{};
    {
        std::lock_guard<std::mutex> g(lock);
        wl_callback_destroy(cb);
        t->frame = nullptr;
        if (!t->inview && t->alive) tell = t->owner;
        t->inview = true;
    }
    if (tell.seen != nullptr) tell.seen(tell.arg, true);
}

const wl_callback_listener framelistener = {framedone};

void dropframe(Target *t) {
    if (t->frame != nullptr) wl_callback_destroy(t->frame);
    t->frame = nullptr;
    t->inview = true;
}

void dropbuffer(Buffer &b) {
    if (b.b != nullptr) wl_buffer_destroy(b.b);
    if (b.px != nullptr) munmap(b.px, b.bytes);
    b.b = nullptr;
    b.px = nullptr;
    b.busy = false;
    b.behind.clear();
}

// A buffer of w by h pixels in memory the compositor maps too, mapped here
// at *px; null when there is no memory for it.
wl_buffer *shmbuffer(int w, int h, uint32_t **px) {
    size_t stride = (size_t)w * 4, bytes = stride * h;
    int fd = memfd_create("vyr-window", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void *p = MAP_FAILED;
    if (ftruncate(fd, (off_t)bytes) == 0)
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, (int32_t)bytes);
    wl_buffer *b =
        wl_shm_pool_create_buffer(pool, 0, w, h, (int32_t)stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps what it needs of it
    close(fd);
    *px = (uint32_t *)p;
    return b;
}

// A buffer for the store, of the target's size.
bool makebuffer(Target *t, Buffer &b) {
    b.b = shmbuffer(t->width, t->height, &b.px);
    if (b.b == nullptr) return false;
    b.t = t;
    b.bytes = (size_t)t->width * 4 * t->height;
    b.busy = false;
    b.behind.assign(1, Area{0, 0, t->width, t->height});
    wl_buffer_add_listener(b.b, &bufferlistener, &b);
    return true;
}

// A buffer of the window's size for SDL's surface (its pixels hardly ever
// seen: white, as a window's store starts, for the moments before the store
// of a new size is shown above it); false when there is no memory for it.
bool makebase(Target *t) {
    int w = std::max(t->winw, 1), h = std::max(t->winh, 1);
    uint32_t *px = nullptr;
    wl_buffer *b = shmbuffer(w, h, &px);
    if (b == nullptr) return false;
    memset(px, 0xFF, (size_t)w * 4 * h);
    munmap(px, (size_t)w * 4 * h);
    if (t->base != nullptr) wl_buffer_destroy(t->base);
    t->base = b;
    t->basew = t->winw;
    t->baseh = t->winh;
    return true;
}

// SDL's surface given its buffer, and committed. The caller holds lock.
void setbase(Target *t) {
    if (t->base == nullptr || t->basew != t->winw || t->baseh != t->winh) makebase(t);
    if (t->base == nullptr) return;
    wl_surface_attach(t->surface, t->base, 0, 0);
    wl_surface_damage(t->surface, 0, 0, t->basew, t->baseh);
    wl_surface_commit(t->surface);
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

bool dispatch() {
    if (display == nullptr) return false;
    if (wl_display_prepare_read(display) == 0 && wl_display_read_events(display) < 0) return false;
    return wl_display_dispatch_pending(display) >= 0;
}

Target *target(SDL_Window *w, Owner o) {
    if (!onwl) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.surface == nullptr)
        return nullptr;
    if (display == nullptr) bind(info.info.wl.display);
    if (shm == nullptr || compositor == nullptr || subcompositor == nullptr) return nullptr;
    Target *t = new Target;
    t->surface = info.info.wl.surface;
    SDL_GetWindowSize(w, &t->winw, &t->winh);
    // Shared memory that cannot be had is no surface to draw into.
    uint32_t *px;
    wl_buffer *probe = shmbuffer(1, 1, &px);
    if (probe == nullptr) {
        delete t;
        return nullptr;
    }
    wl_buffer_destroy(probe);
    munmap(px, 4);
    t->own = wl_compositor_create_surface(compositor);
    t->sub = wl_subcompositor_get_subsurface(subcompositor, t->own, t->surface);
    // Its changes shown as they come, not with SDL's surface's; the pointer
    // goes through it to SDL's.
    wl_subsurface_set_desync(t->sub);
    wl_region *none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(t->own, none);
    wl_region_destroy(none);
    t->owner = o;
    std::lock_guard<std::mutex> g(lock);
    targets.push_back(t);
    return t;
}

void forget(Target *t) {
    if (t == nullptr) return;
    std::lock_guard<std::mutex> g(lock);
    t->alive = t->mapped = false;
    dropframe(t);
    for (Buffer &b : t->buf) dropbuffer(b);
    wl_subsurface_destroy(t->sub);
    wl_surface_destroy(t->own);
    if (t->base != nullptr) wl_buffer_destroy(t->base);
    t->base = nullptr;
}

void mapped(Target *t, bool shown) {
    if (t == nullptr) return;
    std::lock_guard<std::mutex> g(lock);
    t->mapped = shown && t->alive;
    t->attached = -1;
    t->whole = true;
    t->waiting = false;
    dropframe(t);
    if (t->mapped) setbase(t);
}

void sized(Target *t, int w, int h) {
    if (t == nullptr) return;
    std::lock_guard<std::mutex> g(lock);
    t->winw = w;
    t->winh = h;
    if (t->mapped && (w != t->basew || h != t->baseh)) setbase(t);
}

// The compositor shows the buffer attached last until another one comes;
// a buffer it still holds is never written. Each buffer catches up on what
// the other showed since it was last drawn, so whichever is attached shows
// the whole store, and only the new areas are named as changed.
int put(Target *t, const uint32_t *pixels, int width, int height, int stride, const Area *a,
        int n) {
    if (t == nullptr || width <= 0 || height <= 0) return -1;
    std::lock_guard<std::mutex> g(lock);
    // A store that has not yet followed the window's size is copied whole
    // once it has; a buffer of a size the compositor no longer asks for
    // could be refused outright.
    if (!t->mapped || width != t->winw || height != t->winh) return 1;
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
        return 0;
    }
    Buffer &b = t->buf[i];
    if (b.b == nullptr && !makebuffer(t, b)) return -1;
    for (const Area &c : b.behind) copyarea(b, width, pixels, stride, c);
    b.behind.clear();
    for (int k = 0; k < n; k++) copyarea(b, width, pixels, stride, a[k]);
    for (Buffer &o : t->buf)
        if (&o != &b && o.b != nullptr)
            for (int k = 0; k < n; k++) addarea(o.behind, a[k]);

    wl_surface_attach(t->own, b.b, 0, 0);
    bool inbuffer = wl_proxy_get_version((wl_proxy *)t->own) >= DAMAGEBUFFERVERSION;
    auto damage = [&](Area c) {
        if (inbuffer)
            wl_surface_damage_buffer(t->own, c.x, c.y, c.w, c.h);
        else
            wl_surface_damage(t->own, c.x, c.y, c.w, c.h);
    };
    if (t->whole)
        damage(Area{0, 0, width, height});
    else
        for (int k = 0; k < n; k++) damage(a[k]);
    t->whole = false;
    b.busy = true;
    t->attached = i;
    Uint64 now = SDL_GetTicks64();
    if (t->frame == nullptr && (now >= t->frameat + FRAMEEVERYMS || !t->inview)) {
        t->frame = wl_surface_frame(t->own);
        wl_callback_add_listener(t->frame, &framelistener, t);
        t->frameat = now;
    }
    wl_surface_commit(t->own);
    wl_display_flush(display);
    return 1;
}

namespace {

// The caller holds lock.
void commitbase(Target *t, Uint64 now) {
    if (t->decorate && t->mapped && now >= t->decoratedat + DECORATEMS) {
        wl_surface_commit(t->surface);
        t->decorate = false;
        t->decoratedat = now;
    }
}

} // namespace

void decorate() {
    std::lock_guard<std::mutex> g(lock);
    Uint64 now = SDL_GetTicks64();
    for (Target *t : targets) {
        t->decorate = true;
        commitbase(t, now);
    }
}

int timeout() {
    std::lock_guard<std::mutex> g(lock);
    Uint64 now = SDL_GetTicks64();
    int ms = -1;
    auto until = [&](Uint64 due) {
        int left = due > now ? (int)(due - now) : 0;
        if (ms < 0 || left < ms) ms = left;
    };
    for (Target *t : targets) {
        if (t->frame != nullptr && t->inview) until(t->frameat + UNSEENMS);
        if (t->decorate && t->mapped) until(t->decoratedat + DECORATEMS);
    }
    return ms;
}

bool expire() {
    std::vector<Owner> tell;
    {
        std::lock_guard<std::mutex> g(lock);
        Uint64 now = SDL_GetTicks64();
        for (Target *t : targets) commitbase(t, now);
        for (Target *t : targets)
            if (t->frame != nullptr && t->inview && t->alive && now >= t->frameat + UNSEENMS) {
                t->inview = false;
                tell.push_back(t->owner);
            }
    }
    for (Owner &o : tell) o.seen(o.arg, false);
    return !tell.empty();
}

} // namespace wl
