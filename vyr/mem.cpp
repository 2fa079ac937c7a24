// Memory beyond the C library's own calls.
#include "internal.h"

namespace vyr {

void *mallocz(size_t n, int clr) {
    // Zero bytes become one, because malloc(0) may return null, which here means failure.
    void *p = clr ? ::calloc(1, n ? n : 1) : ::malloc(n ? n : 1);
    if (p == nullptr) oserror();
    return p;
}

void *reallocz(void *p, size_t oldn, size_t n) {
    void *q = ::realloc(p, n ? n : 1);
    if (q == nullptr) {
        // The old block is untouched and still the caller's.
        oserror();
        return nullptr;
    }
    // Growing from 8 to 12 clears bytes 8 to 11.
    if (n > oldn) memset((char *)q + oldn, 0, n - oldn);
    return q;
}

void szero(void *p, size_t n) {
    explicit_bzero(p, n);
}

} // namespace vyr
