// The window part's text: UTF-8 of up to 4 bytes a character at the edges,
// UTF-16 inside, over the runtime's primitives.
#include "text.h"
#include "vyr/utf.h"

std::u16string fromutf8(const char *s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n;) {
        uint32_t c;
        int k = vyr::utfget(s + i, n - i, &c);
        if (k == 0) {
            out += u'\xFFFD'; // one byte at a time
            i++;
            continue;
        }
        if (c >= vyr::PAIRBASE) {
            out += (char16_t)vyr::pairhigh(c);
            out += (char16_t)vyr::pairlow(c);
        } else {
            out += (char16_t)c;
        }
        i += k;
    }
    return out;
}

std::u16string fromutf8(const char *s) {
    size_t n = 0;
    // A null pointer gives empty text.
    if (s != nullptr)
        while (s[n]) n++;
    return fromutf8(s, n);
}

std::string toutf8(const std::u16string &s) {
    std::string out;
    char b[vyr::UTFMAX];
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t c = s[i];
        if (vyr::ishighhalf(c) && i + 1 < s.size() && vyr::islowhalf(s[i + 1]))
            c = vyr::pairjoin(c, s[++i]);
        out.append(b, vyr::utfput(b, c));
    }
    return out;
}

std::string toutf8(const char16_t *s) {
    return toutf8(std::u16string(s != nullptr ? s : u""));
}
