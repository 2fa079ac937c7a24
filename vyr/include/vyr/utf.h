// The bottom of every conversion between UTF-8 and 16-bit units: reading one
// character, writing one, and the two halves a character beyond U+FFFF takes
// in 16 bits. What becomes of a malformed byte, a lone half or a 4-byte form
// is each caller's own policy, a short wrapper over these: names to and from
// Linux (vyr/sysname.h), the start-up's Char16 text, the window part's text
// and the console's message box.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr {

enum : uint32_t {
    UTFMAX = 4,         // bytes of one character at the most
    UTFLAST = 0x10FFFF, // the last character there is
    HIGHHALF = 0xD800,  // the halves that begin a pair: HIGHHALF to LOWHALF - 1
    LOWHALF = 0xDC00,   // those that end one: LOWHALF to HALFEND - 1
    HALFEND = 0xE000,
    PAIRBASE = 0x10000, // the first character that takes a pair
};

inline bool utfcont(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// One character at p, of at most n bytes (n at least 1; UTFMAX for a
// NUL-terminated string): its value in *c and the bytes it takes, 1 to 4. Only the shortest
// form of a value up to UTFLAST counts; anything else gives 0 and leaves *c
// alone. A half (HIGHHALF to HALFEND - 1) reads like any other value. A NUL
// is a character of its own and never a continuation byte, so nothing past
// it is read.
inline int utfget(const char *p, size_t n, uint32_t *c) {
    const unsigned char *s = (const unsigned char *)p;
    uint32_t b = s[0];
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    // 0xC0 and 0xC1 lead only overlong forms; past 0xF4, beyond UTFLAST.
    if (b < 0xC2 || b > 0xF4) return 0;
    size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n < len || !utfcont(s[1])) return 0;
    uint32_t v = (b & 0x1F) << 6 | (s[1] & 0x3F);
    if (len == 2) {
        *c = v;
        return 2;
    }
    if (!utfcont(s[2])) return 0;
    if (len == 3) {
        v = (b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        if (v < 0x800) return 0;
        *c = v;
        return 3;
    }
    if (!utfcont(s[3])) return 0;
    v = (b & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    if (v < PAIRBASE || v > UTFLAST) return 0;
    *c = v;
    return 4;
}

// The bytes c (at most UTFLAST) takes: 1 to 3 for a 16-bit unit, 4 beyond.
inline int utflen(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < PAIRBASE ? 3 : 4;
}

// Writes c (at most UTFLAST) at out, without a NUL; returns utflen(c). A
// 16-bit unit, halves included, takes 1 to 3 bytes.
inline int utfput(char *out, uint32_t c) {
    int n = utflen(c);
    if (n == 1) {
        out[0] = (char)c;
        return 1;
    }
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = n - 1; i > 0; i--, c >>= 6) out[i] = (char)(0x80 | (c & 0x3F));
    out[0] = (char)(lead[n] | c);
    return n;
}

inline bool ishighhalf(uint32_t u) {
    return u >= HIGHHALF && u < LOWHALF;
}
inline bool islowhalf(uint32_t u) {
    return u >= LOWHALF && u < HALFEND;
}
inline bool ishalf(uint32_t u) {
    return u >= HIGHHALF && u < HALFEND;
}

// The character a high and a low half stand for.
inline uint32_t pairjoin(uint32_t high, uint32_t low) {
    return PAIRBASE + ((high - HIGHHALF) << 10) + (low - LOWHALF);
}
// The halves of a character from PAIRBASE to UTFLAST.
inline uint32_t pairhigh(uint32_t c) {
    return HIGHHALF + ((c - PAIRBASE) >> 10);
}
inline uint32_t pairlow(uint32_t c) {
    return LOWHALF + ((c - PAIRBASE) & 0x3FF);
}

} // namespace vyr
