// Our stand-in for the few Windows calls the programs make, with the names,
// constants and calling shapes they use. This header holds the base types and
// the console part: the command line, the platform check, the last-resort
// message box, process exit and the text of system errors.
#pragma once

#include <cstdarg>
#include <cstdint>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef char16_t WCHAR; // UTF-16 unit, as on Windows
typedef char CHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef void *HANDLE;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct HWND__ *HWND;

#define TRUE 1
#define FALSE 0

// The platform identifiers of GetVersionExA.
enum : DWORD {
    VER_PLATFORM_WIN32s = 0,
    VER_PLATFORM_WIN32_WINDOWS = 1,
    VER_PLATFORM_WIN32_NT = 2,
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize; // 148: the caller says which record it passes
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

enum : UINT {
    MB_OK = 0x0,
    MB_ICONERROR = 0x10,
    IDOK = 1,
};

enum : DWORD {
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
    LANG_USER_DEFAULT = 0x400,
};

// The error numbers the stand-in sets, each with a system text for FormatMessage.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_NOT_LOCKED = 158,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MR_MID_NOT_FOUND = 317,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_INVALID_CURSOR_HANDLE = 1402,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_CLIPBOARD_NOT_OPEN = 1418,
    ERROR_HOTKEY_NOT_REGISTERED = 1419,
    ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
    ERROR_NO_DISPLAY = 0x20000001, // ours: no desktop to put windows on
    ERROR_NO_WINDOW_SURFACE,       // ours: a desktop that gives windows nothing to draw into
};

LPWSTR GetCommandLineW();
BOOL GetVersionExA(OSVERSIONINFOA *info);
// Console form: "caption: text" on standard error.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
[[noreturn]] void ExitProcess(UINT code);
DWORD GetLastError();
void SetLastError(DWORD err);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPSTR buf, DWORD size,
                     va_list *args);
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPWSTR buf, DWORD size,
                     va_list *args);
int wsprintfA(LPSTR buf, LPCSTR fmt, ...);

// The loader's part: the process entry keeps argv here before calling startup.
void win32_setargs(int argc, char **argv);
