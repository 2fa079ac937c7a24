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

// A name of the program's as Linux spells it (vyr/sysname.h), for the one
// call it is made for. p is the name itself when nothing changes, and null,
// with errno set, when there is no memory for a long one.
struct Sysname {
    explicit Sysname(const char *name);
    ~Sysname();
    Sysname(const Sysname &) = delete;
    Sysname &operator=(const Sysname &) = delete;
    const char *p;
    char *heap = nullptr;
    char buf[1024];
};

// The bytes of the longest start of a name of the program's that holds whole
// characters only (a pair of halves, an escaped byte, a 2- or 3-byte
// sequence or a single byte each) and is at most max bytes long.
size_t namecut(const char *name, size_t max);

} // namespace vyr
