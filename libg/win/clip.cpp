// Text to and from the system clipboard, opened for the hidden window. The
// 8-bit form written is the UTF-8 text itself.
#include "libg/win/clip.h"
#include "startup/text16.h"
#include "startup/wrap.h"
#include "win.h"

#include <cstring>

namespace libg {

int clipread(char *buf, int n) {
    if (!OpenClipboard(msgwin)) {
        winerrstr();
        return -1;
    }
    HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
    if (h != nullptr) {
        // The text is another program's: read no further than its memory.
        size_t units = GlobalSize(h) / sizeof(Char16);
        const Char16 *p = (const Char16 *)GlobalLock(h);
        Char16 *text = (Char16 *)vyr::malloc((units + 1) * sizeof(Char16));
        if (text == nullptr) vyr::fatal("out of memory");
        size_t k = 0;
        for (; p != nullptr && k < units && p[k] != 0; k++) text[k] = p[k];
        text[k] = 0;
        int len = 0;
        if (n >= 1) {
            widetoutf(buf, text, n);
            len = strlen(buf);
        }
        vyr::free(text);
        GlobalUnlock(h);
        CloseClipboard();
        return len;
    }
    h = GetClipboardData(CF_TEXT);
    if (h != nullptr) {
        size_t size = GlobalSize(h);
        const char *p = (const char *)GlobalLock(h);
        size_t len = p != nullptr ? strnlen(p, size) : 0;
        int k = n < 0 ? 0 : len < (size_t)n ? (int)len : n;
        if (k > 0) memcpy(buf, p, k);
        GlobalUnlock(h);
        CloseClipboard();
        return k;
    }
    winerrstr();
    CloseClipboard();
    return -1;
}

namespace {

HGLOBAL alloc(size_t n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, n);
    if (h == nullptr) vyr::fatal("out of memory");
    return h;
}

} // namespace

int clipwrite(const char *text, int n) {
    if (n < 0) n = 0;
    if (!OpenClipboard(msgwin)) {
        winerrstr();
        return -1;
    }
    if (!EmptyClipboard()) {
        winerrstr();
        CloseClipboard();
        return -1;
    }
    // Decoding stops at the n bytes: a character cut at the end decodes as
    // errors, never by reading past the text.
    char *bytes = (char *)vyr::malloc((size_t)n + 1);
    if (bytes == nullptr) vyr::fatal("out of memory");
    memcpy(bytes, text, n);
    bytes[n] = 0;

    HGLOBAL wide = alloc(2 * (size_t)n + 2);
    Char16 *w = (Char16 *)GlobalLock(wide);
    for (int i = 0; i < n;) i += utfdecode(w++, bytes + i);
    *w = 0;
    GlobalUnlock(wide);
    SetClipboardData(CF_UNICODETEXT, wide);

    HGLOBAL narrow = alloc((size_t)n + 1);
    memcpy(GlobalLock(narrow), bytes, (size_t)n + 1);
    GlobalUnlock(narrow);
    SetClipboardData(CF_TEXT, narrow);

    vyr::free(bytes);
    CloseClipboard();
    return n;
}

} // namespace libg
