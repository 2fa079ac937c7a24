// The event pipe's reader: the window thread writes compact records (mouse,
// key, refresh, reshape, visibility) and econv, on a thread of its own, turns
// mouse and key records into queued events and the others into the state
// the program's thread acts on at its next poll.
#include "evqueue.h"
#include "evrecord.h"
#include "libg/draw/screen.h"
#include "libg/win/update.h"

namespace libg {

int evrfd = -1;

namespace {

// Bytes 1-4 of every record but a key's name the window; there is only the
// one, so they are passed over.
void refresh(const uint8_t *p) {
    Rect r = rectmake(evget32(p + 5), evget32(p + 9), evget32(p + 13), evget32(p + 17));
    vyr::qlock(&evlock);
    refreshr = refreshpending ? rectunion(refreshr, r) : r;
    refreshpending = 1;
    // Outside screen the window has changed under it, and the reshape that
    // follows copies everything anyway.
    if (!rectinside(refreshr, screen.r)) refreshpending = 0;
    vyr::qunlock(&evlock);
    vyr::esignal(&evwake);
}

// Converts the record at the front of p[0..n): its length, 0 when it is not
// all there yet, -1 when its kind byte is unknown.
int convert(const uint8_t *p, int n) {
    int len = evlen(p[0]);
    if (len == 0) return -1;
    if (n < len) return 0;
    switch (p[0]) {
    case EVKEYKIND:
        if (keyindex >= 0) {
            uint16_t code = (uint16_t)(p[1] | p[2] << 8);
            eventput(&slaves[keyindex], &code, sizeof code);
        }
        break;
    case EVMOUSEKIND:
        if (mouseindex >= 0) {
            Mouse m{evget32(p + 13), ptmake(evget32(p + 5), evget32(p + 9)), evget32(p + 17)};
            eventput(&slaves[mouseindex], &m, sizeof m);
        }
        break;
    case EVREFRESHKIND: refresh(p); break;
    case EVSEENKIND: {
        bool seen = evget32(p + 5) != 0;
        if (seen) seenpending = 1;
        scrunseen = !seen;
        vyr::esignal(&evwake);
        break;
    }
    case EVRESHAPEKIND:
        vyr::qlock(&evlock);
        refreshpending = 0;
        reshapepending = 1;
        vyr::qunlock(&evlock);
        vyr::esignal(&evwake);
        break;
    }
    return len;
}

} // namespace

void econvbuf(Evbuf *b) {
    uint8_t *p = b->data;
    while (b->n > 0) {
        int len = convert(p, b->n);
        if (len == 0) break; // the rest comes with the next read
        if (len < 0) vyr::fatal("econv: unknown vyr event: %c\n", p[0]);
        p += len;
        b->n -= len;
    }
    memmove(b->data, p, b->n);
}

void econv(void *) {
    Evbuf b;
    b.n = 0;
    for (;;) {
        long got = vyr::read(evrfd, b.data + b.n, EVDATA - b.n);
        if (got <= 0) return;
        b.n += (int)got;
        econvbuf(&b);
    }
}

} // namespace libg
