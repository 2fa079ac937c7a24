// The wide command line, built from the argv the process received.
//
// Every word is quoted so that the start-up's splitting rules give back
// exactly the same word: inside quotes, n backslashes before a quote become
// 2n + 1 backslashes and the quote, n backslashes at the end of the word
// become 2n before the closing quote, and all else stays as it is.
#include "win32/win32.h"
#include "vyr/sysname.h"
#include "vyr/utf.h"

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

// Next UTF-16 unit(s) of the Linux bytes at p. Characters beyond U+FFFF
// become surrogate pairs; a byte that is not part of valid UTF-8 becomes the
// lone low surrogate holding it (U+DC80 to U+DCFF), which the runtime turns
// back into that byte wherever it hands a name or an argument to Linux.
const unsigned char *decode(const unsigned char *p, WCHAR out[2], int *nout) {
    *nout = 1;
    if (*p < 0x80) { // the usual case, without a call
        out[0] = *p;
        return p + 1;
    }
    uint32_t c;
    p += vyr::sysdecode((const char *)p, &c);
    if (c >= vyr::PAIRBASE) {
        out[0] = vyr::pairhigh(c);
        out[1] = vyr::pairlow(c);
        *nout = 2;
    } else {
        out[0] = c;
    }
    return p;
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
