// UTF-8 <-> 16-bit conversion.
#include "startup/utf.h"

namespace {

inline bool iscont(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Returns the bytes written without the NUL when all of src fits, otherwise the full size needed
// with the NUL. Room for the NUL is kept throughout, so any positive size ends up terminated.
int toutf(char *dst, const Char16 *src, int size, bool winform) {
    if (size <= 0) return wideutflen(src) + 1;
    int room = size, written = 0;
    const Char16 *p = src;
    for (; *p; p++) {
        // Four bytes hold the longest character and a NUL, so lengths matter only below that. With
        // size 4 and "abcde", winform stops after a, the other form after abc.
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

// Bad input yields Char16Error and uses up one byte, so callers' loops always advance. p[2] is
// looked at only after p[1] proved a continuation byte, so a NUL stops the read at the end of the
// string.
int utfdecode(Char16 *out, const char *s) {
    const unsigned char *p = (const unsigned char *)s;
    unsigned c = p[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    if (c >= 0xC0 && c <= 0xDF && iscont(p[1])) {
        unsigned v = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        // Refuses overlong forms: C1 BF gives 0x7F, which belongs in one byte.
        if (v >= 0x80) {
            *out = v;
            return 2;
        }
    } else if (c >= 0xE0 && c <= 0xEF && iscont(p[1]) && iscont(p[2])) {
        unsigned v = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (v >= 0x800) {
            *out = v;
            return 3;
        }
    }
    *out = Char16Error;
    return 1;
}

// Writes up to 3 bytes and no NUL. Surrogate halves are encoded singly, 3 bytes each.
int utfencode(char *out, Char16 c) {
    unsigned v = c;
    if (v < 0x80) {
        out[0] = v;
        return 1;
    }
    if (v < 0x800) {
        out[0] = 0xC0 | (v >> 6);
        out[1] = 0x80 | (v & 0x3F);
        return 2;
    }
    out[0] = 0xE0 | (v >> 12);
    out[1] = 0x80 | ((v >> 6) & 0x3F);
    out[2] = 0x80 | (v & 0x3F);
    return 3;
}

int utfencodelen(Char16 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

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

int widetoutf(char *dst, const Char16 *src, int size) { return toutf(dst, src, size, false); }

int winwidetoutf(char *dst, const Char16 *src, int size) { return toutf(dst, src, size, true); }

int utftowide(Char16 *dst, int count, const char *src) {
    if (count <= 0) return utfcount(src) + 1;
    int stored = 0;
    const char *p = src;
    while (*p) {
        p += utfdecode(&dst[stored], p);
        // The last slot is given up for the 0 even if src ends right here: "abc" with count 3
        // stores ab and returns 4. A result of count or more therefore means the text was cut.
        if (++stored == count) {
            dst[count - 1] = 0;
            return count + utfcount(p) + 1;
        }
    }
    dst[stored] = 0;
    return stored;
}
