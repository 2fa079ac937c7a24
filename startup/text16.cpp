// UTF-8 <-> 16-bit conversion for the programs' text: one Char16 at a
// time, over the runtime's primitives.
#include "startup/text16.h"
#include "vyr/utf.h"

namespace {

// Returns the bytes written, without the NUL, when all of src fits, else the bytes all of src
// needs with its NUL. With winform false, units of 1, 2, 3 and 1 bytes in size 7 store 6 and
// return 6 + 1 + 1 = 8.
int toutf(char *dst, const Char16 *src, int size, bool winform) {
    if (size <= 0) return wideutflen(src) + 1;
    int room = size, written = 0;
    const Char16 *p = src;
    for (; *p; p++) {
        // A unit takes at most 3 bytes and the NUL one, so with 4 left no length check is needed.
        if (room < 4) {
            if (winform) break;
            if (utfencodelen(*p) + 1 > room) break;
        }
        int n = utfencode(dst + written, *p);
        written += n;
        room -= n;
    }
    dst[written] = 0;
    if (*p == 0) return written;
    return written + wideutflen(p) + 1;
}

} // namespace

int utfdecode(Char16 *out, const char *s) {
    uint32_t c;
    // A Char16 takes 3 bytes at the most: a 4-byte form is four bad bytes.
    int n = vyr::utfget(s, 3, &c);
    if (n == 0) {
        *out = Char16Error;
        // Consuming one bad byte keeps the callers' loops moving.
        return 1;
    }
    *out = (Char16)c;
    return n;
}

int utfencode(char *out, Char16 c) {
    return vyr::utfput(out, c);
}

int utfencodelen(Char16 c) {
    return vyr::utflen(c);
}

int utfcount(const char *s) {
    int n = 0;
    while (*s) {
        if ((unsigned char)*s < 0x80) {
            s++;
        } else {
            Char16 c;
            s += utfdecode(&c, s);
        }
        n++;
    }
    return n;
}

int widelen(const Char16 *s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

Char16 *widecpy(Char16 *dst, const Char16 *src) {
    Char16 *d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

int wideutflen(const Char16 *s) {
    int n = 0;
    for (; *s; s++) n += utfencodelen(*s);
    return n;
}

int widetoutf(char *dst, const Char16 *src, int size) {
    return toutf(dst, src, size, false);
}

int winwidetoutf(char *dst, const Char16 *src, int size) {
    return toutf(dst, src, size, true);
}

// A result below count means that all of src fit; otherwise it is the units needed, the 0
// included.
int utftowide(Char16 *dst, int count, const char *src) {
    if (count <= 0) return utfcount(src) + 1;
    int stored = 0;
    const char *p = src;
    while (*p) {
        p += utfdecode(&dst[stored], p);
        // The last slot goes to the 0: "abc" with count 3 keeps "ab" and returns 3 + 0 + 1 = 4.
        if (++stored == count) {
            dst[count - 1] = 0;
            return count + utfcount(p) + 1;
        }
    }
    dst[stored] = 0;
    return stored;
}
