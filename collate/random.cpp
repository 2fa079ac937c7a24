// The random order of R: a seed read from a source of random bytes, and a
// keyed hash of a key's text under it (SipHash-2-4), so that the order looks
// random, differs from seed to seed and is the same for the same seed.
#include "collate/collate.h"

#include "vyr/vyr.h"

namespace collate {

using vyr::fprint;

namespace {

const char systemsource[] = "/dev/urandom";

inline uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct Sipstate {
    uint64_t v0, v1, v2, v3;
};

inline void sipround(Sipstate *s) {
    s->v0 += s->v1;
    s->v1 = rotl(s->v1, 13) ^ s->v0;
    s->v0 = rotl(s->v0, 32);
    s->v2 += s->v3;
    s->v3 = rotl(s->v3, 16) ^ s->v2;
    s->v0 += s->v3;
    s->v3 = rotl(s->v3, 21) ^ s->v0;
    s->v2 += s->v1;
    s->v1 = rotl(s->v1, 17) ^ s->v2;
    s->v2 = rotl(s->v2, 32);
}

inline void sipword(Sipstate *s, uint64_t m) {
    s->v3 ^= m;
    sipround(s);
    sipround(s);
    s->v0 ^= m;
}

inline uint64_t littleword(const uint8_t *p) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; i--) w = w << 8 | p[i];
    return w;
}

} // namespace

uint64_t keyhash(const uint64_t seed[2], const uint8_t *p, long n) {
    Sipstate s{seed[0] ^ 0x736f6d6570736575ull, seed[1] ^ 0x646f72616e646f6dull,
               seed[0] ^ 0x6c7967656e657261ull, seed[1] ^ 0x7465646279746573ull};
    const uint8_t *end = p + (n & ~7L);
    for (; p < end; p += 8) sipword(&s, littleword(p));
    uint64_t last = (uint64_t)n << 56;
    for (int i = 0; i < (n & 7); i++) last |= (uint64_t)p[i] << (8 * i);
    sipword(&s, last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; i++) sipround(&s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void randomseed(const char *source, uint64_t seed[2]) {
    const char *name = source != nullptr ? source : systemsource;
    int fd = vyr::open(name, 0);
    if (fd < 0) {
        fprint(2, "sort: open %s: %r\n", name);
        finish("open");
    }
    uint8_t bytes[RANDOMSEED];
    long got = 0, n = 1;
    while (got < RANDOMSEED && (n = vyr::read(fd, bytes + got, RANDOMSEED - got)) > 0) got += n;
    if (n < 0) {
        fprint(2, "sort: read %s: %r\n", name);
        finish("read");
    }
    if (got < RANDOMSEED) {
        fprint(2, "sort: read %s: end of file\n", name);
        finish("read");
    }
    vyr::close(fd);
    seed[0] = littleword(bytes);
    seed[1] = littleword(bytes + 8);
}

} // namespace collate
