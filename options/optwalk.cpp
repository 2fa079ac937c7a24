// The part of the option walker that is no program's: stepping over one
// character of the command line's text.
#include "options/optwalk.h"

#include "vyr/sysname.h"

int optcharbytes(const char *s) {
    if (*s == 0) return 0;
    if ((unsigned char)s[0] == 0xED) {
        // Every half and every escape begins with this byte: a high half
        // followed by a low one is one character, anything else one unit.
        Char16 h, l;
        int n = utfdecode(&h, s);
        if (h >= 0xD800 && h < 0xDC00 && utfdecode(&l, s + n) == 3 && l >= 0xDC00 && l < 0xE000)
            n += 3;
        return n;
    }
    uint32_t c;
    return vyr::sysdecode(s, &c); // a character, or a byte that is none
}
