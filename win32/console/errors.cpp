// System texts for the stand-in's error numbers, as FormatMessage gives them.
#include "win32/win32.h"

#include <cstring>

namespace {

// Entries are found by id, so their order in the table carries no meaning.
struct Text {
    DWORD id;
    const char *text;
};

// Each ends in a carriage return and line feed, as system messages do.
const Text texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this "
                              "command.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_NOT_LOCKED, "The segment is already unlocked.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    {ERROR_INVALID_CURSOR_HANDLE, "Invalid cursor handle.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists.\r\n"},
    {ERROR_CLIPBOARD_NOT_OPEN, "Thread does not have a clipboard open.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image "
                                    "file.\r\n"},
    {ERROR_NO_DISPLAY, "No display is available for windows.\r\n"},
    {ERROR_NO_WINDOW_SURFACE, "The display gives windows no surface to draw into.\r\n"},
};

// Returns a pointer into the constant table, which callers copy from and must not free. Null
// covers both a missing flag and an unlisted id, and both format functions report it as
// ERROR_MR_MID_NOT_FOUND.
const char *lookup(DWORD flags, DWORD id) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) return nullptr;
    for (const Text &t : texts)
        if (t.id == id) return t.text;
    return nullptr;
}

} // namespace

// Only system texts without inserts are supported; the argument list is ignored.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD id, DWORD, LPSTR buf, DWORD size, va_list *) {
    const char *text = lookup(flags, id);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    DWORD n = strlen(text);
    // n leaves out the terminator, so one more is needed: "Access is denied." with its line end
    // has n = 19, fails with a size of 19 and fits in 20. On failure the buffer is not touched.
    if (buf == nullptr || n + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra byte is the terminator, which the returned length does not count.
    memcpy(buf, text, n + 1);
    return n;
}

// Follows the same steps as the 8-bit form, but size and result count 16-bit units, not bytes.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD id, DWORD, LPWSTR buf, DWORD size, va_list *) {
    const char *text = lookup(flags, id);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // One ASCII byte becomes one unit, so strlen already gives the length of the wide text.
    DWORD n = strlen(text); // the texts are ASCII
    if (buf == nullptr || n + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Running up to and including n widens the terminator too. The cast keeps a byte from being
    // sign-extended where char is signed.
    for (DWORD i = 0; i <= n; i++) buf[i] = (unsigned char)text[i];
    return n;
}
