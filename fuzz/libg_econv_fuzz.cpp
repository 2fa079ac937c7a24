// The event pipe's reader on arbitrary record streams, delivered in reads of
// varying size: whole records are converted exactly once, a partial one
// waits at the front for the rest, queues and the refresh state stay
// consistent. Unknown kinds end the program by design, so every kind byte is
// mapped onto a known one first.
#include "evqueue.h"
#include "evrecord.h"
#include "libg/draw/screen.h"
#include "libg/win/update.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace libg;

void setup() {
    // Queues that keep only the newest event: nothing here consumes while
    // econv converts, and a full keyboard queue would wait for room.
    keyindex = 1;
    eventslave(EVKEY, nullptr, -1, 0, 0);
    mouseindex = 0;
    eventslave(EVMOUSE, nullptr, -1, 0, 0);
    screen.r = rectmake(-50, -40, 500, 400);
}

void drain(Slave *s, int size) {
    while (s->head != nullptr) {
        Evnode *n = eventget(s);
        if (n->count != size) abort();
        vyr::free(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    if (size < 2) return 0;
    // The first byte chooses the read sizes; the rest is the stream.
    unsigned seed = data[0];
    std::vector<uint8_t> s(data + 1, data + size);
    for (size_t i = 0; i < s.size(); i += evlen(s[i]))
        if (evlen(s[i]) == 0) s[i] = evkinds[s[i] % NEVKIND].kind;

    Evbuf b;
    b.n = 0;
    size_t at = 0;
    while (at < s.size()) {
        seed = seed * 1103515245 + 12345;
        size_t n = 1 + (seed >> 16) % 64;
        if (n > s.size() - at) n = s.size() - at;
        if (n > (size_t)(EVDATA - b.n)) n = EVDATA - b.n;
        memcpy(b.data + b.n, s.data() + at, n);
        b.n += (int)n;
        at += n;
        econvbuf(&b);
        if (b.n < 0 || (b.n > 0 && evlen(b.data[0]) <= b.n)) abort();
        if (refreshpending && !rectinside(refreshr, screen.r)) abort();
        if (slaves[mouseindex].count > 1 || slaves[keyindex].count > 1) abort();
    }
    drain(&slaves[mouseindex], sizeof(Mouse));
    drain(&slaves[keyindex], 2);
    refreshpending = 0;
    reshapepending = 0;
    seenpending = 0;
    scrunseen = 0;
    return 0;
}

// The window calls need the start-up glue's usewide, which comes with its
// entry; the fuzzer has no program for it to start.
int appmain(int, char **) {
    return 0;
}
