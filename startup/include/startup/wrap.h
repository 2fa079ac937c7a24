// The ANSI or wide choice of Windows calls (by usewide), and the text of the
// last Windows error.
#pragma once

#include "startup/utf.h"
#include "win32/win32.h"

// The last Windows error as one line of UTF-8 in buf; returns buf.
char *winerrtext(char *buf, int size);
// FormatMessage through its A or W variant; never with insert arguments.
DWORD formatmessage(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Char16 *buf, DWORD size,
                    va_list *args);
