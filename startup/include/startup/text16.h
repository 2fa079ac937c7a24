// The programs' conversions between UTF-8, the text inside every program,
// and the 16-bit units of the Windows interface. At most 3 bytes per
// character: a surrogate pair is two Char16 values, each encoded on its own.
// This is one policy over the runtime's primitives (vyr/utf.h); the runtime's
// names and the Windows layer's window text have policies of their own.
#pragma once

typedef char16_t Char16;

enum : Char16 {
    Char16Error = 0x80, // what a malformed byte decodes to
};

// Decodes one character at s; returns the bytes used, 1 to 3. A malformed
// sequence gives Char16Error and uses exactly one byte.
int utfdecode(Char16 *out, const char *s);
// Encodes c at out (no NUL); returns the bytes written, 1 to 3.
int utfencode(char *out, Char16 c);
int utfencodelen(Char16 c);
// Characters before the NUL; a malformed byte counts as one.
int utfcount(const char *s);

int widelen(const Char16 *s);
Char16 *widecpy(Char16 *dst, const Char16 *src);
// UTF-8 bytes needed for s, NUL not counted.
int wideutflen(const Char16 *s);

// Converts src into at most size bytes, always NUL-terminated when size > 0.
// Returns the bytes written (NUL not counted) when all of src fitted, else the
// room the whole conversion needs, NUL included; with size <= 0 writes nothing.
int widetoutf(char *dst, const Char16 *src, int size);
// The Windows layer's copy: stops as soon as fewer than 4 bytes of room
// remain, without looking at the next unit.
int winwidetoutf(char *dst, const Char16 *src, int size);
// Converts src into at most count units, 0 included. Returns the units stored
// when all fitted; otherwise the last stored unit became the 0 and the result
// is the room the whole conversion needs (so a result >= count means cut).
int utftowide(Char16 *dst, int count, const char *src);
