// Pieces shared by the runtime's own files; not part of its interface.
#pragma once

#include "vyr/vyr.h"

namespace vyr {

// Sets the error string from errno, with the C library's text.
void oserror();
// The calling thread's error string (ERRMAX bytes).
char *errbuf();
// Appends bytes to a conversion's sink.
void fmtput(Fmt *f, const char *s, int n);
int fmtformat(Fmt *f, const char *fmt, va_list args);

} // namespace vyr
