// The wide command line, built from the argv the process received.
//
// Every word is quoted so that the start-up's splitting rules give back
// exactly the same word: inside quotes, n backslashes before a quote become
// 2n + 1 backslashes and the quote, n backslashes at the end of the word
// become 2n before the closing quote, and all else stays as it is.
#include "win32/win32.h"

#include <cstdlib>

namespace {

int nargs;
char **args;
WCHAR *cmdline;

// A sink that only counts when out is null.
struct Sink {
    WCHAR *out;
    size_t n;
    void put(WCHAR c) {
        if (out) out[n] = c;
        n++;
    }
    void repeat(size_t k, WCHAR c) {
        while (k-- > 0) put(c);
    }
};

// Next UTF-16 unit(s) of s. Characters beyond U+FFFF become surrogate pairs;
// a byte that is not part of a valid sequence becomes U+FFFD.
const unsigned char *decode(const unsigned char *p, WCHAR out[2], int *nout) {
    unsigned c = *p;
    int need;
    unsigned v, min;
    *nout = 1;
    if (c < 0x80) {
        out[0] = c;
        return p + 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        need = 1, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, v = c & 0x07, min = 0x10000;
    } else {
        out[0] = 0xFFFD;
        return p + 1;
    }
    for (int i = 1; i <= need; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            out[0] = 0xFFFD;
            return p + 1;
        }
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF) {
        out[0] = 0xFFFD;
        return p + 1;
    }
    if (v >= 0x10000) {
        v -= 0x10000;
        out[0] = 0xD800 + (v >> 10);
        out[1] = 0xDC00 + (v & 0x3FF);
        *nout = 2;
    } else {
        out[0] = v;
    }
    return p + need + 1;
}

void quoted(Sink &s, const char *word) {
    s.put(u'"');
    size_t slashes = 0;
    for (const unsigned char *p = (const unsigned char *)word; *p;) {
        WCHAR u[2];
        int n;
        p = decode(p, u, &n);
        if (u[0] == u'\\') {
            slashes++;
            continue;
        }
        s.repeat(u[0] == u'"' ? 2 * slashes + 1 : slashes, u'\\');
        slashes = 0;
        for (int i = 0; i < n; i++) s.put(u[i]);
    }
    s.repeat(2 * slashes, u'\\');
    s.put(u'"');
}

void build(Sink &s) {
    for (int i = 0; i < nargs; i++) {
        if (i > 0) s.put(u' ');
        quoted(s, args[i]);
    }
    s.put(0);
}

} // namespace

void win32_setargs(int argc, char **argv) {
    nargs = argc;
    args = argv;
    free(cmdline);
    cmdline = nullptr;
}

LPWSTR GetCommandLineW() {
    if (cmdline == nullptr) {
        Sink count{nullptr, 0};
        build(count);
        cmdline = (WCHAR *)malloc(count.n * sizeof(WCHAR));
        if (cmdline == nullptr) {
            // The loader cannot start the program at all.
            MessageBoxW(nullptr, u"out of memory for the command line", u"fatal error", MB_OK);
            ExitProcess(1);
        }
        Sink fill{cmdline, 0};
        build(fill);
    }
    return cmdline;
}
