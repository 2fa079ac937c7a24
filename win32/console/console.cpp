// The console part of the stand-in: platform, message box, exit, last error.
#include "win32/win32.h"
#include "seam.h"
#include "vyr/utf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

BOOL (*win32_versionhook)(OSVERSIONINFOA *info);
// Set by the display desktop when it is linked in: a real box, or 0 when
// there is no display to show one on.
int (*win32_messageboxhook)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace {

thread_local DWORD lasterror;

// The box's text for standard error: each unit on its own, so a pair stays
// two 3-byte halves, as the console's own text would.
std::string boxtext(LPCWSTR s) {
    std::string out;
    char b[vyr::UTFMAX];
    for (; s != nullptr && *s; s++) out.append(b, vyr::utfput(b, *s));
    return out;
}

} // namespace

// This machine is of the NT line.
BOOL GetVersionExA(OSVERSIONINFOA *info) {
    if (win32_versionhook != nullptr) return win32_versionhook(info);
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 2195;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (win32_messageboxhook != nullptr)
        if (int r = win32_messageboxhook(owner, text, caption, type)) return r;
    std::string line = boxtext(caption) + ": " + boxtext(text) + "\n";
    const char *p = line.data();
    size_t n = line.size();
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w <= 0) break;
        p += w;
        n -= w;
    }
    return IDOK;
}

void ExitProcess(UINT code) {
    _exit((int)code);
}

DWORD GetLastError() {
    return lasterror;
}

void SetLastError(DWORD err) {
    lasterror = err;
}

int wsprintfA(LPSTR buf, LPCSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, 1025, fmt, args); // the call's own limit
    va_end(args);
    return n < 1025 ? n : 1024;
}
