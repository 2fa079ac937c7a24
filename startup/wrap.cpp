// Windows error text and the A/W choice for FormatMessage.
#include "startup/wrap.h"
#include "startup/startup.h"

namespace {

enum {
    ABUF = 260,   // an ANSI system message
    ERRTEXT = 200 // units of the text of a Windows error
};

} // namespace

DWORD formatmessage(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Char16 *buf, DWORD size,
                    va_list *args) {
    if (args != nullptr) winfatal("assert failed");
    if (usewide) return FormatMessageW(flags, source, id, lang, buf, size, nullptr);
    char text[ABUF];
    text[0] = 0;
    if (FormatMessageA(flags, source, id, lang, text, sizeof text, nullptr) == 0) {
        if (size > 0) buf[0] = 0;
        return 0;
    }
    int n = utftowide(buf, size, text);
    return n >= (int)size ? 0 : n;
}

char *winerrtext(char *buf, int size) {
    if (size <= 0) return buf;
    DWORD err = GetLastError();
    Char16 text[ERRTEXT];
    if (formatmessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, err, LANG_USER_DEFAULT, text, ERRTEXT,
                      nullptr) == 0) {
        char num[32]; // "windows error " and at most ten digits
        wsprintfA(num, "windows error %d", (int)err);
        widetoutf(buf, u"", size);
        for (int i = 0; num[i] && i < size - 1; i++) buf[i] = num[i], buf[i + 1] = 0;
    } else {
        widetoutf(buf, text, size);
    }
    // one line: carriage returns go, line feeds become blanks
    char *w = buf;
    for (char *r = buf; *r; r++) {
        if (*r == '\r') continue;
        *w++ = *r == '\n' ? ' ' : *r;
    }
    *w = 0;
    return buf;
}
