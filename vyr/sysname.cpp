// Between Linux byte names and the programs' text (see vyr/sysname.h).
#include "internal.h"
#include "vyr/sysname.h"
#include "vyr/utf.h"

#include <cerrno>

namespace vyr {

namespace {

// The bytes of a high half followed by a low half at p (two 3-byte forms),
// 6, with the character they stand for in *c; else 0.
int pairat(const char *p, uint32_t *c) {
    uint32_t high, low;
    if (utfget(p, 3, &high) != 3 || !ishighhalf(high)) return 0;
    if (utfget(p + 3, 3, &low) != 3 || !islowhalf(low)) return 0;
    *c = pairjoin(high, low);
    return 6;
}

// Whether v is the half an escaped byte travels as.
inline bool isescape(uint32_t v) {
    return v >= SYSESCAPE + 0x80 && v <= SYSESCAPE + 0xFF;
}

} // namespace

int sysdecode(const char *s, uint32_t *c) {
    // A half is no character of a Linux name: its bytes are escaped.
    int n = utfget(s, UTFMAX, c);
    if (n > 0 && !ishalf(*c)) return n;
    *c = SYSESCAPE + (unsigned char)s[0];
    return 1;
}

size_t fromsys(char *out, const char *in) {
    char *o = out;
    while (*in) {
        uint32_t c;
        in += sysdecode(in, &c);
        if (c < PAIRBASE) {
            o += utfput(o, c); // a character as it was, or an escaped byte
        } else {
            o += utfput(o, pairhigh(c));
            o += utfput(o, pairlow(c));
        }
    }
    *o = 0;
    return o - out;
}

size_t tosys(char *out, const char *in) {
    const char *p = in;
    char *o = out;
    while (*p) {
        // Every half, and so every escape, begins with 0xED.
        if (*p == '\xED') {
            uint32_t c;
            if (int n = pairat(p, &c)) {
                o += utfput(o, c);
                p += n;
                continue;
            }
            if (utfget(p, 3, &c) == 3 && isescape(c)) {
                *o++ = (char)(c - SYSESCAPE);
                p += 3;
                continue;
            }
        }
        *o++ = *p++;
    }
    *o = 0;
    return o - out;
}

size_t namecut(const char *name, size_t max) {
    size_t n = 0;
    while (name[n]) {
        // A 2- or 3-byte sequence is kept whole by its shape alone, lead and
        // continuation bytes, whether or not it is a shortest form.
        const unsigned char *p = (const unsigned char *)name + n;
        uint32_t c;
        int k = pairat(name + n, &c);
        if (k == 0)
            k = *p >= 0xE0 && *p <= 0xEF && utfcont(p[1]) && utfcont(p[2]) ? 3
                : *p >= 0xC0 && *p <= 0xDF && utfcont(p[1])                ? 2
                                                                           : 1;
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
