// Program start-up and the argument vector.
#include "startup/startup.h"
#include "startup/text16.h"
#include "vyr/vyr.h"
#include "win32/win32.h"

// Set by startup() before appmain runs: 1 picks the W calls, 0 the A calls.
int usewide;
char *argv0;

namespace {

inline bool isblank16(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// Splits text in place and fills argv with pointers into it, so text must outlive argv. Unquoting
// only shrinks an argument, so w never passes r.
int splitargs(char **argv, int slots, char *text) {
    int argc = 0;
    char *r = text;
    // One slot is kept for the closing null; arguments beyond the others are dropped.
    while (*r != 0 && argc < slots - 1) {
        while (isblank16(*r)) r++;
        if (*r == 0) break; // blanks alone make no argument
        argv[argc] = r;
        char *w = r;
        bool quoted = false;
        while (*r != 0) {
            if (!quoted && isblank16(*r)) {
                // Step past the blank first: the closing 0 may land on it and would then end the
                // outer loop early.
                r++;
                break;
            }
            int n = 0;
            while (*r == '\\') {
                n++;
                r++;
            }
            if (*r == '"') {
                // Backslashes before a quote pair up: two give one and the quote toggles quoting,
                // three give one and a literal quote.
                for (int i = 0; i < n / 2; i++) *w++ = '\\';
                if (n % 2 == 1)
                    *w++ = '"';
                else
                    quoted = !quoted;
                r++;
            } else {
                for (int i = 0; i < n; i++) *w++ = '\\';
                if (*r == 0) break;
                *w++ = *r++; // whatever it is, also a blank after backslashes
            }
        }
        *w = 0;
        argc++;
    }
    argv[argc] = nullptr;
    return argc;
}

void winfatal(const char *msg) {
    Char16 text[200];
    utftowide(text, 200, msg);
    MessageBoxW(nullptr, text, u"fatal error", MB_OK);
    ExitProcess(1);
}

int checkplatform() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&info)) winfatal("GetVersionEx failed");
    switch (info.dwPlatformId) {
    // winfatal ends the process, so this case does not run into the next.
    case VER_PLATFORM_WIN32s: winfatal("Win32s not supported");
    case VER_PLATFORM_WIN32_WINDOWS: return 0;
    case VER_PLATFORM_WIN32_NT: return 1;
    default: winfatal("unknown PlatformId");
    }
}

void startup() {
    usewide = checkplatform();
    const Char16 *cmdline = GetCommandLineW();
    int n = widelen(cmdline);
    // A unit takes at most 3 bytes, so 3n and the NUL are never cut.
    char *text = (char *)vyr::malloc(3 * (size_t)n + 3);
    if (text == nullptr) winfatal("out of memory for the command line");
    widetoutf(text, cmdline, 3 * n + 3);
    int blanks = 0;
    for (const char *p = text; *p; p++) blanks += isblank16(*p);
    // k blanks part at most k + 1 arguments: "a b" gets 5 slots for two pointers and the null.
    int slots = 4 + blanks;
    char **argv = (char **)vyr::malloc(slots * sizeof(char *));
    if (argv == nullptr) winfatal("out of memory for the command line");
    int argc = splitargs(argv, slots, text);
    argv0 = argv[0];
    vyr::vy_argv0(argv[0]);
    appmain(argc, argv);
    vyr::threadexit();
}
