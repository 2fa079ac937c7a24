// Text at the window part's edges: the A variants take UTF-8 bytes, the
// desktop speaks UTF-8, windows keep UTF-16.
#pragma once

#include <string>

// Malformed bytes become U+FFFD one at a time; four-byte forms become a
// surrogate pair, and surrogates encoded on their own come back as such.
std::u16string fromutf8(const char *s);
std::u16string fromutf8(const char *s, size_t n);
// Pairs become four-byte forms; lone surrogates three bytes each.
std::string toutf8(const char16_t *s);
std::string toutf8(const std::u16string &s);
