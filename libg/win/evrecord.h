// The records the window thread writes into the event pipe and the event
// reader parses: one kind letter, then little-endian 32-bit integers (a key
// record: one 16-bit code). The one definition of that byte stream, for the
// writer and the reader alike: evkinds is what both consult.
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

// One kind of record: its letter, its length with the letter, its name.
struct Evkind {
    uint8_t kind;
    uint8_t len;
    const char *name;
};

inline constexpr Evkind evkinds[] = {
    {EVMOUSEKIND, 21, "mouse"},     // window id, x, y, buttons, ticks
    {EVREFRESHKIND, 21, "refresh"}, // window id, min.x, min.y, max.x, max.y
    {EVRESHAPEKIND, 5, "reshape"},  // window id
    {EVKEYKIND, 3, "key"},          // the code, low byte first
    {EVSEENKIND, 9, "visibility"},  // window id, 1 the window can be seen or 0 not
};

inline constexpr int NEVKIND = sizeof evkinds / sizeof evkinds[0];

// The length of a record of that kind, 0 for a byte that starts no record.
// By value: the writers' checks use it as they compile.
constexpr int evlen(uint8_t kind) {
    for (Evkind k : evkinds)
        if (k.kind == kind) return k.len;
    return 0;
}

// The row of that kind, null for a byte that starts no record.
inline const Evkind *evkindof(uint8_t kind) {
    for (const Evkind &k : evkinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// Room for any record.
inline constexpr int EVMAXLEN = [] {
    int n = 0;
    for (const Evkind &k : evkinds) n = k.len > n ? k.len : n;
    return n;
}();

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

// A record of kind K made of 32-bit fields, into out (room for EVMAXLEN
// bytes); its length. The fields must fill the length the table gives.
template <uint8_t K, typename... Field> int evwords(uint8_t *out, Field... v) {
    static_assert(1 + 4 * (int)sizeof...(Field) == evlen(K), "fields against evkinds");
    out[0] = K;
    uint8_t *p = out + 1;
    ((evput32(p, (int32_t)v), p += 4), ...);
    return evlen(K);
}

// Each fills out (room for EVMAXLEN bytes) and returns the record's length.
inline int evmouse(uint8_t *out, int32_t id, int32_t x, int32_t y, int32_t buttons, int32_t ticks) {
    return evwords<EVMOUSEKIND>(out, id, x, y, buttons, ticks);
}

inline int evrefresh(uint8_t *out, int32_t id, Rect r) {
    return evwords<EVREFRESHKIND>(out, id, r.min.x, r.min.y, r.max.x, r.max.y);
}

inline int evreshape(uint8_t *out, int32_t id) {
    return evwords<EVRESHAPEKIND>(out, id);
}

inline int evseen(uint8_t *out, int32_t id, int32_t seen) {
    return evwords<EVSEENKIND>(out, id, seen);
}

inline int evkey(uint8_t *out, uint16_t code) {
    static_assert(evlen(EVKEYKIND) == 3, "a key record against evkinds");
    out[0] = EVKEYKIND;
    out[1] = code & 0xFF;
    out[2] = code >> 8;
    return evlen(EVKEYKIND);
}

} // namespace libg
