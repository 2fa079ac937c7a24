// The ring the transfer's routines are built in: memory that is written
// through one mapping and run through another of the same pages where the
// system allows it, one mapping that is both where it does not, none (and
// the C++ path) where it refuses executable memory or the machine is not
// the one the routines are written for.
#include "libg/draw/blit.h"
#include "ring.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace libg {

Ring ring;

namespace {

size_t mapbytes() {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return (RINGBYTES + page - 1) / page * page;
}

int mapwx(size_t n) {
#ifdef MFD_CLOEXEC
    int fd = memfd_create("bblit", MFD_CLOEXEC);
    if (fd < 0) return 0;
    void *rw = MAP_FAILED, *rx = MAP_FAILED;
    if (ftruncate(fd, (off_t)n) == 0) {
        rw = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        rx = mmap(nullptr, n, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (rw == MAP_FAILED || rx == MAP_FAILED) {
        if (rw != MAP_FAILED) munmap(rw, n);
        if (rx != MAP_FAILED) munmap(rx, n);
        return 0;
    }
    ring.rw = (uint8_t *)rw;
    ring.rx = (uint8_t *)rx;
    return 1;
#else
    (void)n;
    return 0;
#endif
}

int maprwx(size_t n) {
    void *m =
        mmap(nullptr, n, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return 0;
    ring.rw = ring.rx = (uint8_t *)m;
    return 1;
}

// The two mappings of the W^X ring are shared memory, which a child process
// would share with its parent: a child forgets the ring and draws through
// the C++ path unless it sets up a ring of its own.
void forget() {
    ring = Ring{};
}

} // namespace

int ringmap(int kind) {
    static bool atfork = (pthread_atfork(nullptr, nullptr, forget), true);
    (void)atfork;
    ringunmap();
#if defined(__x86_64__)
    size_t n = mapbytes();
    if (kind == RINGWX ? mapwx(n) : kind == RINGRWX ? maprwx(n) : 0) ring.kind = kind;
#else
    (void)kind;
#endif
    return ring.kind != RINGNONE;
}

void ringunmap() {
    size_t n = mapbytes();
    if (ring.rw != nullptr) munmap(ring.rw, n);
    if (ring.rx != nullptr && ring.rx != ring.rw) munmap(ring.rx, n);
    ring = Ring{};
}

uint8_t *ringreserve() {
    int32_t start = ring.free;
    if (start + RESERVEBYTES > RINGBYTES) start = 0;
    ring.last = start;
    ring.free = start + RESERVEBYTES;
    return ring.rw + start;
}

void bblitrun(void *start, int len) {
    ((void (*)())start)();
    ring.free = (int32_t)((uint8_t *)start - ring.rx) + len + RINGGAP;
}

} // namespace libg
