// Linux names and arguments are byte strings; a program's text is the UTF-8
// of 16-bit units, where a character beyond U+FFFF is two 3-byte halves and
// no byte can be anything but text. These are the two directions between
// them, so that every name a user can type reaches its file:
// - Linux to program (the command line, names read from a directory): valid
//   UTF-8 is read as characters, and every byte that is not part of valid
//   UTF-8 becomes the lone low surrogate U+DC80-U+DCFF holding it.
// - Program to Linux (every name and argument the runtime hands over): a
//   3-byte high half followed by a 3-byte low half becomes the 4-byte
//   sequence, an escaped byte becomes that byte, all else stays as it is.
// The second undoes the first for every byte string, and leaves valid UTF-8
// and stray bytes that did not come through the first as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyr {

enum : uint32_t {
    SYSESCAPE = 0xDC00, // a byte b (0x80 to 0xFF) travels as SYSESCAPE + b
};

// One character of a Linux name at p: valid UTF-8 (shortest form, no
// surrogate, at most U+10FFFF) gives its code point, any other byte gives
// SYSESCAPE + the byte. Returns the bytes used, 1 to 4; reads no further
// than a NUL.
int sysdecode(const char *p, uint32_t *c);

// The program's form of the Linux name in, into out, which has room for
// 3 * strlen(in) + 1 bytes; returns its length.
size_t fromsys(char *out, const char *in);

// The Linux bytes of the program's name in, into out, which has room for
// strlen(in) + 1 bytes (never more is needed); returns their length. out
// may be in itself.
size_t tosys(char *out, const char *in);

// Whether tosys would change anything: a name without the byte 0xED, which
// begins every escape and every half of a pair, is its own Linux name.
inline bool sysneeds(const char *s) {
    return strchr(s, '\xED') != nullptr;
}

} // namespace vyr
