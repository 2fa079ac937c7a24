// The records the window thread writes into the event pipe and the event
// reader parses: one kind letter, then little-endian 32-bit integers (a key
// record: one 16-bit code). Beside mouse, refresh, reshape and key records,
// a seen record tells that the window can now be seen, or no longer. The one definition of that
// byte stream, for the writer and the reader alike.
#pragma once

#include "libg/draw/geometry.h"

#include <cstdint>

namespace libg {

enum : uint8_t {
    EVREADYBYTE = 'w', // written once, before any record, when the window thread is ready
    EVMOUSEKIND = 'm',
    EVREFRESHKIND = 'r',
    EVRESHAPEKIND = 't',
    EVKEYKIND = 'k',
    EVSEENKIND = 'v',
};

enum {
    EVMOUSELEN = 21,   // kind, window id, x, y, buttons, ticks
    EVREFRESHLEN = 21, // kind, window id, min.x, min.y, max.x, max.y
    EVRESHAPELEN = 5,  // kind, window id
    EVKEYLEN = 3,      // kind, the code low byte first
    EVSEENLEN = 9,     // kind, window id, 1 seen or 0 not
    EVMAXLEN = 21,
};

inline void evput32(uint8_t *p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = u;
    p[1] = u >> 8;
    p[2] = u >> 16;
    p[3] = u >> 24;
}

inline int32_t evget32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

// The length of a record of that kind, 0 for a byte that starts no record.
inline int evlen(uint8_t kind) {
    switch (kind) {
    case EVMOUSEKIND: return EVMOUSELEN;
    case EVREFRESHKIND: return EVREFRESHLEN;
    case EVRESHAPEKIND: return EVRESHAPELEN;
    case EVKEYKIND: return EVKEYLEN;
    case EVSEENKIND: return EVSEENLEN;
    }
    return 0;
}

// Each fills out (room for EVMAXLEN bytes) and returns the record's length.
inline int evmouse(uint8_t *out, int32_t id, int32_t x, int32_t y, int32_t buttons, int32_t ticks) {
    out[0] = EVMOUSEKIND;
    evput32(out + 1, id);
    evput32(out + 5, x);
    evput32(out + 9, y);
    evput32(out + 13, buttons);
    evput32(out + 17, ticks);
    return EVMOUSELEN;
}

inline int evrefresh(uint8_t *out, int32_t id, Rect r) {
    out[0] = EVREFRESHKIND;
    evput32(out + 1, id);
    evput32(out + 5, r.min.x);
    evput32(out + 9, r.min.y);
    evput32(out + 13, r.max.x);
    evput32(out + 17, r.max.y);
    return EVREFRESHLEN;
}

inline int evreshape(uint8_t *out, int32_t id) {
    out[0] = EVRESHAPEKIND;
    evput32(out + 1, id);
    return EVRESHAPELEN;
}

inline int evseen(uint8_t *out, int32_t id, int32_t seen) {
    out[0] = EVSEENKIND;
    evput32(out + 1, id);
    evput32(out + 5, seen);
    return EVSEENLEN;
}

inline int evkey(uint8_t *out, uint16_t code) {
    out[0] = EVKEYKIND;
    out[1] = code & 0xFF;
    out[2] = code >> 8;
    return EVKEYLEN;
}

} // namespace libg
