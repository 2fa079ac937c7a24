/*
 * Converts text between UTF-8 and UTF-16 and never fails: bad bytes become a replacement
 * character, and unpaired surrogates pass through both ways. Decoding checks a whole sequence
 * before using it, then splits large values into two units. Encoding joins such pairs again and
 * leaves the bytes to one helper.
 */
#include "text.h"

namespace {

bool cont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Picks the shortest form: 0x20AC takes three bytes, E2 82 AC.
void put(std::string &out, unsigned long c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | c >> 18);
        out += (char)(0x80 | (c >> 12 & 0x3F));
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u16string fromutf8(const char *s, size_t n) {
    std::u16string out;
    const unsigned char *p = (const unsigned char *)s, *end = p + n;
    while (p < end) {
        unsigned c = *p;
        // C0 and C1 could only start overlong forms, and F5 upwards lies beyond U+10FFFF, so they
        // get length 0.
        size_t len = c < 0x80                ? 1
                     : c >= 0xC2 && c < 0xE0 ? 2
                     : c >= 0xE0 && c < 0xF0 ? 3
                     : c >= 0xF0 && c < 0xF5 ? 4
                                             : 0;
        // A sequence cut off by the end is malformed, and this test keeps the loop below from
        // reading past it.
        bool ok = len != 0 && (size_t)(end - p) >= len;
        for (size_t i = 1; ok && i < len; i++) ok = cont(p[i]);
        unsigned long v = 0;
        if (ok) {
            v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (size_t i = 1; i < len; i++) v = v << 6 | (p[i] & 0x3F);
            // Refuses values that a shorter form could hold, such as E0 80 80, and those above
            // U+10FFFF.
            ok = (len != 3 || v >= 0x800) && (len != 4 || (v >= 0x10000 && v < 0x110000));
        }
        if (!ok) {
            out += u'\xFFFD';
            // Only one byte is skipped, so a good character right after a broken start is still
            // found.
            p++;
            continue;
        }
        if (v >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives D83D and DE00.
            v -= 0x10000;
            out += (char16_t)(0xD800 | v >> 10);
            out += (char16_t)(0xDC00 | (v & 0x3FF));
        } else {
            out += (char16_t)v;
        }
        p += len;
    }
    return out;
}

std::u16string fromutf8(const char *s) {
    size_t n = 0;
    // A null pointer gives empty text.
    if (s != nullptr)
        while (s[n]) n++;
    return fromutf8(s, n);
}

std::string toutf8(const std::u16string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned long c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        }
        put(out, c);
    }
    return out;
}

std::string toutf8(const char16_t *s) {
    return toutf8(std::u16string(s != nullptr ? s : u""));
}
