// Between Linux byte names and the programs' text (see vyr/sysname.h).
#include "internal.h"
#include "vyr/sysname.h"

#include <cerrno>

namespace vyr {

namespace {

inline bool iscont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

inline bool inrange(unsigned char c, unsigned lo, unsigned hi) {
    return c >= lo && c <= hi;
}

// The 16-bit value of the 3-byte sequence at p, whose lead is 0xED.
inline unsigned half(const unsigned char *p) {
    return 0xD000 | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
}

inline bool ishigh(const unsigned char *p) {
    // A NUL fails either test and ends the check, so a string cut short is not read past its end.
    return p[0] == 0xED && inrange(p[1], 0xA0, 0xAF) && iscont(p[2]);
}

inline bool islow(const unsigned char *p) {
    return p[0] == 0xED && inrange(p[1], 0xB0, 0xBF) && iscont(p[2]);
}

// U+DC80 to U+DCFF: ED B2 80 to ED B3 BF.
inline bool isescape(const unsigned char *p) {
    return p[0] == 0xED && inrange(p[1], 0xB2, 0xB3) && iscont(p[2]);
}

char *put3(char *o, unsigned v) {
    *o++ = (char)(0xE0 | (v >> 12));
    *o++ = (char)(0x80 | ((v >> 6) & 0x3F));
    *o++ = (char)(0x80 | (v & 0x3F));
    return o;
}

} // namespace

// Returns the bytes used, 1 even at the terminator, so the caller must stop there itself.
int sysdecode(const char *s, uint32_t *c) {
    const unsigned char *p = (const unsigned char *)s;
    unsigned b = p[0];
    // The second byte's range rules out overlong forms, surrogates and
    // values beyond U+10FFFF; a NUL is never a continuation byte.
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    if (inrange(b, 0xC2, 0xDF) && iscont(p[1])) {
        *c = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // After ED the limit 9F turns away halves written as 3 bytes: ED A0 BD becomes three
        // escaped bytes, so it can't be confused with half of a split 4-byte character.
        unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        if (inrange(p[1], lo, hi) && iscont(p[2])) {
            *c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            return 3;
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        if (inrange(p[1], lo, hi) && iscont(p[2]) && iscont(p[3])) {
            *c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            return 4;
        }
    }
    *c = SYSESCAPE + b;
    // Only the lead is used up and the next byte is tried afresh: E2 before an 'a' gives an escape
    // and a plain 'a'.
    return 1;
}

// out needs up to 3 * strlen(in) + 1 bytes, as an escaped byte grows to three.
size_t fromsys(char *out, const char *in) {
    char *o = out;
    while (*in) {
        uint32_t c;
        int n = sysdecode(in, &c);
        if (c < 0x80) {
            *o++ = (char)c;
        } else if (n == 2) {
            *o++ = in[0];
            *o++ = in[1];
        } else if (c < 0x10000) {
            o = put3(o, c); // a 3-byte character as it was, or an escaped byte
        } else {
            // U+1F600 leaves 0xF600: the top ten bits give D83D, the low ten DE00.
            c -= 0x10000;
            o = put3(o, 0xD800 + (c >> 10));
            o = put3(o, 0xDC00 + (c & 0x3FF));
        }
        in += n;
    }
    *o = 0;
    return o - out;
}

size_t tosys(char *out, const char *in) {
    const unsigned char *p = (const unsigned char *)in;
    char *o = out;
    while (*p) {
        if (*p == 0xED) {
            // A pair is taken whole: in D83D DC80 the low half, reached alone, would pass for an
            // escaped byte 80.
            if (ishigh(p) && islow(p + 3)) {
                uint32_t c = 0x10000 + ((half(p) - 0xD800) << 10) + (half(p + 3) - 0xDC00);
                *o++ = (char)(0xF0 | (c >> 18));
                *o++ = (char)(0x80 | ((c >> 12) & 0x3F));
                *o++ = (char)(0x80 | ((c >> 6) & 0x3F));
                *o++ = (char)(0x80 | (c & 0x3F));
                p += 6;
                continue;
            }
            // ED B3 A9 is 0xDCE9 and gives byte E9. A lone half below DC80 is copied as it is.
            if (isescape(p)) {
                *o++ = (char)(half(p) - SYSESCAPE);
                p += 3;
                continue;
            }
        }
        *o++ = (char)*p++;
    }
    *o = 0;
    return o - out;
}

size_t namecut(const char *name, size_t max) {
    const unsigned char *p = (const unsigned char *)name;
    size_t n = 0;
    while (p[n]) {
        size_t k = 1;
        // Tested first, since a high half also fits the 3-byte case and the cut could then fall
        // between the two.
        if (ishigh(p + n) && islow(p + n + 3))
            k = 6;
        else if (inrange(p[n], 0xE0, 0xEF) && iscont(p[n + 1]) && iscont(p[n + 2]))
            k = 3;
        else if (inrange(p[n], 0xC0, 0xDF) && iscont(p[n + 1]))
            k = 2;
        // With max 63, 60 letters and a pair stop at 60, as 66 is too long.
        if (n + k > max) break;
        n += k;
    }
    return n;
}

Sysname::Sysname(const char *name) {
    p = name;
    // An unchanged name isn't copied: p is the caller's string, which must stay valid while p is
    // used.
    if (name == nullptr || !sysneeds(name)) return;
    // The Linux name is never longer than the program's.
    size_t n = strlen(name);
    char *out = buf;
    // 1023 bytes and the NUL just fit in buf; 1024 go to the heap.
    if (n >= sizeof buf) {
        heap = (char *)::malloc(n + 1);
        if (heap == nullptr) {
            p = nullptr; // errno says why
            return;
        }
        out = heap;
    }
    tosys(out, name);
    p = out;
}

// heap is null unless a long name was converted, and freeing null does nothing.
Sysname::~Sysname() {
    ::free(heap);
}

} // namespace vyr
