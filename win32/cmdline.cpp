// The wide command line, built from the argv the process received.
//
// Every word is quoted so that the start-up's splitting rules give back
// exactly the same word: inside quotes, n backslashes before a quote become
// 2n + 1 backslashes and the quote, n backslashes at the end of the word
// become 2n before the closing quote, and all else stays as it is.
#include "win32/win32.h"

#include <string>

namespace {

int nargs;
char **args;
std::u16string cmdline;
bool built;

// UTF-8 to UTF-16. Characters beyond U+FFFF become surrogate pairs; a byte
// that is not part of a valid sequence becomes U+FFFD.
void appendutf16(std::u16string &out, const char *s) {
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        unsigned c = *p;
        int need = 0;
        unsigned v = 0, min = 0;
        if (c < 0x80) {
            out += (char16_t)c;
            p++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1, v = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, v = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, v = c & 0x07, min = 0x10000;
        } else {
            out += u'\uFFFD';
            p++;
            continue;
        }
        int i = 1;
        for (; i <= need; i++) {
            if ((p[i] & 0xC0) != 0x80) break;
            v = (v << 6) | (p[i] & 0x3F);
        }
        if (i <= need || v < min || v > 0x10FFFF) {
            out += u'\uFFFD';
            p++;
            continue;
        }
        if (v >= 0x10000) {
            v -= 0x10000;
            out += (char16_t)(0xD800 + (v >> 10));
            out += (char16_t)(0xDC00 + (v & 0x3FF));
        } else {
            out += (char16_t)v;
        }
        p += need + 1;
    }
}

void appendquoted(std::u16string &out, const char *word) {
    std::u16string w;
    appendutf16(w, word);
    out += u'"';
    size_t slashes = 0;
    for (char16_t c : w) {
        if (c == u'\\') {
            slashes++;
            continue;
        }
        if (c == u'"') {
            out.append(2 * slashes + 1, u'\\');
        } else {
            out.append(slashes, u'\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, u'\\');
    out += u'"';
}

} // namespace

void win32_setargs(int argc, char **argv) {
    nargs = argc;
    args = argv;
    built = false;
}

LPWSTR GetCommandLineW() {
    if (!built) {
        cmdline.clear();
        for (int i = 0; i < nargs; i++) {
            if (i > 0) cmdline += u' ';
            appendquoted(cmdline, args[i]);
        }
        built = true;
    }
    return cmdline.data();
}
