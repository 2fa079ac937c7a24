// Keys: every line is turned once into a byte string whose plain unsigned
// comparison gives the order of the lines under all the options, so that
// sorting, merging, -u and -c only ever compare bytes.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cstddef>
#include <cstring>

namespace collate {

namespace {

struct Accent {
    Char16 lower, upper;
    char base;
};

// Latin-1 accented letters; the last row pairs y-acute with y-diaeresis.
const Accent accents[] = {
    {0xE0, 0xC0, 'A'}, {0xE1, 0xC1, 'A'}, {0xE2, 0xC2, 'A'}, {0xE3, 0xC3, 'A'}, {0xE4, 0xC4, 'A'},
    {0xE5, 0xC5, 'A'}, {0xE6, 0xC6, 'A'}, {0xE7, 0xC7, 'C'}, {0xE8, 0xC8, 'E'}, {0xE9, 0xC9, 'E'},
    {0xEA, 0xCA, 'E'}, {0xEB, 0xCB, 'E'}, {0xEC, 0xCC, 'I'}, {0xED, 0xCD, 'I'}, {0xEE, 0xCE, 'I'},
    {0xEF, 0xCF, 'I'}, {0xF0, 0xD0, 'D'}, {0xF1, 0xD1, 'N'}, {0xF2, 0xD2, 'O'}, {0xF3, 0xD3, 'O'},
    {0xF4, 0xD4, 'O'}, {0xF5, 0xD5, 'O'}, {0xF6, 0xD6, 'O'}, {0xF8, 0xD8, 'O'}, {0xF9, 0xD9, 'U'},
    {0xFA, 0xDA, 'U'}, {0xFB, 0xDB, 'U'}, {0xFC, 0xDC, 'U'}, {0xFD, 0xFF, 'Y'},
};

constexpr Char16 months[12][3] = {
    {'J', 'A', 'N'}, {'F', 'E', 'B'}, {'M', 'A', 'R'}, {'A', 'P', 'R'},
    {'M', 'A', 'Y'}, {'J', 'U', 'N'}, {'J', 'U', 'L'}, {'A', 'U', 'G'},
    {'S', 'E', 'P'}, {'O', 'C', 'T'}, {'N', 'O', 'V'}, {'D', 'E', 'C'},
};

enum {
    MONTHNONE = 9,   // three characters that name no month
    MONTHFIRST = 10, // January; December is 21
};

const Accent *accentof(int c) {
    for (const Accent &a : accents)
        if (a.lower == c || a.upper == c) return &a;
    return nullptr;
}

// Spaces and tabs; with -z (nl), where a newline is a byte of the line, it
// is a blank too.
bool isblank(int c, bool nl) {
    return c == ' ' || c == '\t' || (nl && c == '\n');
}

bool isdigitbyte(char c) {
    return c >= '0' && c <= '9';
}

// What a byte is to the field scanner without a separator: lines end with
// a newline, or with a NUL under -z, where the newline is a blank.
enum { OTHER, BLANK, LINEEND };
struct Bytekinds {
    uint8_t kind[256];
    constexpr Bytekinds(bool zero) : kind() {
        kind[(int)' '] = kind[(int)'\t'] = BLANK;
        kind[(int)'\n'] = zero ? BLANK : LINEEND;
        if (zero) kind[0] = LINEEND;
    }
    constexpr uint8_t operator[](int c) const { return kind[c]; }
};
constexpr Bytekinds newlinekinds(false), zerokinds(true);

// Makes room for n more bytes.
void reserve(Keybuf *k, long n) {
    long need = k->len + n;
    if (need <= k->cap) return;
    long cap = k->cap ? k->cap : 256;
    while (cap < need) cap *= 2;
    if (cap > INT32_MAX) outofmem();
    uint8_t *b = (uint8_t *)vyr::realloc(k->bytes, cap);
    if (b == nullptr) outofmem();
    k->bytes = b;
    k->cap = cap;
}

// With -v: the line, then its key bytes in hexadecimal, a line break after
// every terminator byte.
void showkey(const Line *l) {
    const Key *k = l->key;
    long size = l->len + 4L * k->len + 2;
    char *buf = (char *)vyr::malloc(size);
    if (buf == nullptr) outofmem();
    memcpy(buf, l->text, l->len);
    long n = l->len;
    buf[n - 1] = '\n'; // also for a line that ends with a NUL
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < k->len; i++) {
        uint8_t b = k->bytes[i];
        buf[n++] = ' ';
        buf[n++] = hex[b >> 4];
        buf[n++] = hex[b & 15];
        if (b == 0x00 || b == 0xFF) buf[n++] = '\n';
    }
    // A stable key ends with the sequence number, after the last terminator.
    if (buf[n - 1] != '\n') buf[n++] = '\n';
    vyr::write(2, buf, n);
    vyr::free(buf);
}

// The key of the line being encoded; each thread that builds keys has its own.
thread_local Keybuf scratch;

} // namespace

namespace {

// The bytes of w equal to b, each marked by its top bit.
inline uint64_t byteseq(uint64_t w, uint8_t b) {
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t x = w ^ (0x0101010101010101ull * b);
    return ~(((x & low7) + low7) | x | low7);
}

// Moves p on, eight bytes at a time while they all lie before end, until
// the eight hold a byte that stops(w) marks; the loops of bytes go on from
// there. Fields are short, but they are passed over for every line, and
// again as it is read back from a run.
template <typename Stops>
inline const char *skipwords(const char *p, const char *end, Stops stops) {
    while (end - p >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        if (uint64_t m = stops(w)) return p + __builtin_ctzll(m) / 8;
        p += 8;
    }
    return p;
}

// Passes over n fields from p; with stay, the last of them ends on its
// separator instead of stepping over it. None when the newline comes first.
// end, when known, is the line's end byte.
const char *passfields(const Opts *o, const char *p, int n, bool stay, const char *end = nullptr) {
    const Bytekinds &bytekind = o->eol == 0 ? zerokinds : newlinekinds;
    const char eol = o->eol;
    const int seplen = o->seplen;
    const char sep = o->sep[0];
    for (int i = 0; i < n; i++) {
        bool last = stay && i == n - 1;
        if (seplen == 0) {
            while (bytekind[(uint8_t)*p] == BLANK) p++;
            if (end != nullptr)
                p = skipwords(p, end, [eol](uint64_t w) {
                    return byteseq(w, ' ') | byteseq(w, '\t') | byteseq(w, '\n') | byteseq(w, eol);
                });
            while (bytekind[(uint8_t)*p] == OTHER) p++;
            if (*p == eol) return nullptr;
        } else if (seplen == 1) {
            if (end != nullptr)
                p = skipwords(p, end,
                              [sep, eol](uint64_t w) { return byteseq(w, sep) | byteseq(w, eol); });
            while (*p != sep) {
                if (*p == eol) return nullptr;
                p++;
            }
            if (!last) p++;
        } else {
            // The separator's bytes, byte for byte. Those of a character
            // of several bytes are all above 0x7F, so none is a line's end
            // and the comparison stops within the line.
            for (;; p++) {
                if (*p == sep) {
                    int j = 1;
                    while (j < seplen && p[j] == o->sep[j]) j++;
                    if (j == seplen) break;
                }
                if (*p == eol) return nullptr;
            }
            if (!last) p += seplen;
        }
    }
    return p;
}

// After the fields: the blanks if asked, then nchars characters.
const char *passchars(const Opts *o, const char *p, int nchars, int skipblanks) {
    const char eol = o->eol;
    if (skipblanks)
        while (isblank(*p, eol == 0)) p++;
    for (int i = 0; i < nchars; i++) {
        if (*p == eol) return nullptr;
        if ((uint8_t)*p < 0x80)
            p++;
        else {
            Char16 c;
            p += utfdecode(&c, p);
        }
    }
    return p;
}

// Where the fields passed so far in one line end, so that the next position
// of the same line goes on from there instead of from the line's start.
struct Fieldmark {
    const char *text;
    const char *end; // the line's end byte
    int passed;      // fields passed over, each with its separator
    const char *pos; // where they end; none once the newline was met
};

const char *locatefrom(const Opts *o, Fieldmark *m, int nfields, int nchars, int skipblanks,
                       int endmode) {
    if (endmode && nfields < 0) return nullptr;
    if (nfields < 0) nfields = 0;
    bool stay = endmode && o->seplen != 0 && nfields > 0;
    int whole = stay ? nfields - 1 : nfields; // the fields stepped over entirely
    const char *p;
    if (whole >= m->passed) {
        if (m->pos == nullptr) return nullptr;
        p = passfields(o, m->pos, whole - m->passed, false, m->end);
        m->passed = whole;
        m->pos = p;
    } else
        p = passfields(o, m->text, whole, false, m->end);
    if (p == nullptr) return nullptr;
    if (stay && (p = passfields(o, p, 1, true, m->end)) == nullptr) return nullptr;
    return passchars(o, p, nchars, skipblanks);
}

} // namespace

const char *locate(const Opts *o, const char *text, int nfields, int nchars, int skipblanks,
                   int endmode) {
    if (endmode && nfields < 0) return nullptr;
    const char *p = passfields(o, text, nfields, endmode);
    return p ? passchars(o, p, nchars, skipblanks) : nullptr;
}

namespace {

// Bytes 0 and 1 of a line's text are written as 01 01 and 01 02, so that no
// text byte is taken for a terminator and keys still compare as their texts:
// the terminator 00 comes before both, and 02 and above keep their places.
// Under r the whole escape is complemented (FE FE, FE FD) like every byte.
enum { ESC = 0x01 };

// Whether any of the eight bytes is 0 or 1.
inline bool hasbelow2(uint64_t w) {
    return ((w - 0x0202020202020202ull) & ~w & 0x8080808080808080ull) != 0;
}

// Copies the bytes from p to e to out, escaped and xor-ed with x; returns
// the end of what it wrote (at most twice the bytes).
uint8_t *escapecopy(uint8_t *out, const uint8_t *p, const uint8_t *e, uint8_t x) {
    uint64_t xx = x ? ~0ull : 0;
    while (p < e) {
        for (; e - p >= 8; p += 8, out += 8) {
            uint64_t w;
            memcpy(&w, p, 8);
            if (hasbelow2(w)) break;
            w ^= xx;
            memcpy(out, &w, 8);
        }
        const uint8_t *stop = e - p < 8 ? e : p + 8;
        for (; p < stop; p++) {
            uint8_t c = *p;
            if (c <= 1) {
                *out++ = ESC ^ x;
                *out++ = (c + 1) ^ x;
            } else
                *out++ = c ^ x;
        }
    }
    return out;
}

// Copies n bytes; whether none of them is 0 or 1.
bool copyplain(char *to, const char *from, long n) {
    if (n < 8) {
        bool plain = true;
        for (long i = 0; i < n; i++) {
            to[i] = from[i];
            plain &= (uint8_t)from[i] > 1;
        }
        return plain;
    }
    // Whole words, and a last word that ends with the text, overlapping the
    // one before it, instead of a loop over the bytes left.
    uint64_t low = 0, w;
    for (long i = 0; i + 8 < n; i += 8) {
        memcpy(&w, from + i, 8);
        memcpy(to + i, &w, 8);
        low |= (w - 0x0202020202020202ull) & ~w;
    }
    memcpy(&w, from + n - 8, 8);
    memcpy(to + n - 8, &w, 8);
    low |= (w - 0x0202020202020202ull) & ~w;
    return (low & 0x8080808080808080ull) == 0;
}

} // namespace

bool needsescape(const char *text, long n) {
    const uint8_t *p = (const uint8_t *)text, *e = p + n;
    for (; e - p >= 8; p += 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        if (hasbelow2(w)) return true;
    }
    for (; p < e; p++)
        if (*p <= 1) return true;
    return false;
}

void enc_raw(Keybuf *k, const char *from, const char *to, const Field *) {
    long n = to - from;
    reserve(k, 2 * n + 1);
    uint8_t *out = k->bytes + k->len;
    // Most texts hold neither 0 nor 1: a plain copy, checked as it goes.
    if (copyplain((char *)out, from, n))
        out += n;
    else
        out = escapecopy(out, (const uint8_t *)from, (const uint8_t *)to, 0);
    *out++ = 0x00;
    k->len = out - k->bytes;
}

void enc_rawrev(Keybuf *k, const char *from, const char *to, const Field *) {
    long n = to - from;
    reserve(k, 2 * n + 1);
    uint8_t *out = escapecopy(k->bytes + k->len, (const uint8_t *)from, (const uint8_t *)to, 0xFF);
    *out++ = 0xFF;
    k->len = out - k->bytes;
}

namespace {

// The text through the field's table, each byte written xor-ed with x;
// returns the end of what it wrote, at most twice the text's bytes (a
// malformed byte decodes to 0x80, which may be written as two bytes, as are
// the escaped characters 0 and 1).
uint8_t *mappedbytes(uint8_t *out, const char *from, const char *to, const Field *f, uint8_t x) {
    const uint8_t *map = f->map;
    bool keepwide = map[255] != 0; // characters 0 and above 255 follow the fate of 255
    const uint8_t *p = (const uint8_t *)from, *e = (const uint8_t *)to;
    while (p < e) {
        unsigned c = *p;
        if (c > 1 && c < 0x80) {
            if (f->keepsascii) {
                // A run of such characters translates byte for byte.
                const uint8_t *q = p;
                while (q < e && *q - 2u < 0x7Eu) q++;
                for (long i = 0; i < q - p; i++) out[i] = map[p[i]];
                out += q - p;
                p = q;
                continue;
            }
            p++;
            uint8_t v = map[c];
            *out = v;
            out += v != 0; // a 0 drops the character
            continue;
        }
        if (c <= 1) {
            // Kept, the characters 0 and 1 are escaped as in enc_raw.
            p++;
            if (c == 0 ? !keepwide : map[1] == 0) continue;
            *out++ = ESC ^ x;
            *out++ = (c + 1) ^ x;
            continue;
        }
        Char16 w;
        p += utfdecode(&w, (const char *)p);
        if (w >= 0x80 && w <= 0xFF) {
            if (map[w] == 0) continue;
            w = map[w];
        } else if (!keepwide)
            continue;
        char u[3];
        int n = utfencode(u, w);
        for (int i = 0; i < n; i++) *out++ = (uint8_t)u[i] ^ x;
    }
    return out;
}

// The modifiers that change which characters take part, and how.
constexpr uint32_t Fmapping = Fdict | Ffold | Fignore | Fwhite;

} // namespace

void enc_mapped(Keybuf *k, const char *from, const char *to, const Field *f) {
    reserve(k, 2 * (to - from) + 1);
    uint8_t x = (f->flags & Freverse) ? 0xFF : 0x00;
    uint8_t *out = mappedbytes(k->bytes + k->len, from, to, f, x);
    *out++ = x;
    k->len = out - k->bytes;
}

// The hash of the text (through the table of d, f, i and w, when given),
// high byte first, then the text as enc_raw or enc_mapped writes it; all of
// it complemented under r. The text after the hash keeps texts that differ
// apart even when their hashes agree, so that equal keys, and they alone,
// come together.
void enc_random(Keybuf *k, const char *from, const char *to, const Field *f) {
    long n = to - from;
    reserve(k, RANDOMHASH + 2 * n + 1);
    uint8_t *start = k->bytes + k->len, *text = start + RANDOMHASH, *out;
    if (f->flags & Fmapping)
        out = mappedbytes(text, from, to, f, 0);
    else if (copyplain((char *)text, from, n))
        out = text + n;
    else
        out = escapecopy(text, (const uint8_t *)from, (const uint8_t *)to, 0);
    uint64_t h = keyhash(f->seed, text, out - text);
    for (int i = 0; i < RANDOMHASH; i++) start[i] = h >> (8 * (RANDOMHASH - 1 - i));
    *out++ = 0x00;
    if (f->flags & Freverse)
        for (uint8_t *q = start; q < out; q++) *q = ~*q;
    k->len = out - k->bytes;
}

// The number's automaton (phases start, sign, lead, int, point, frac, fzero
// and the exponent's e, esign, edigit), walked as the runs it accepts: blanks
// and one sign, leading zeros, integer digits, a point with the zeros that
// lower the magnitude and the fraction digits, and with g an exponent. Any
// other byte ends the number where it stands. Returns where it ended, and
// in sign whether the number is negative (-1), zero or none (0) or
// positive (1), as written, whatever r does to the key.
inline const char *numberpart(Keybuf *k, const char *from, const char *to, const Field *f,
                              int *sign) {
    reserve(k, (to - from) + 4);
    bool neg = f->flags & Freverse;
    bool minus = false;
    // Only the low 16 bits of the magnitude are kept, so unsigned arithmetic
    // that wraps gives them exactly, however long the number or its exponent.
    uint32_t mag = 0x4040;
    uint8_t *header = k->bytes + k->len, *digits = header + 3, *d = digits;
    const char *p = from, *e = to;
    const bool nl = f->nlblank;
    while (p < e && isblank(*p, nl)) p++;
    if (p < e && (*p == '+' || *p == '-')) {
        minus = *p == '-';
        if (minus) neg = !neg;
        p++;
        while (p < e && isblank(*p, nl)) p++;
    }
    while (p < e && *p == '0') p++;
    for (; p < e && isdigitbyte(*p); p++, mag++) *d++ = *p; // the first is not 0
    if (p < e && *p == '.') {
        p++;
        if (d == digits)
            for (; p < e && *p == '0'; p++) mag--;
        for (; p < e && isdigitbyte(*p); p++) *d++ = *p;
    }
    while (d > digits && d[-1] == '0') d--; // trailing zeros say nothing
    if (d == digits) {                      // no significant digit: zero, or no number at all
        header[0] = 0x20;
        header[1] = 0x00;
        k->len += 2;
        *sign = 0;
        return p;
    }
    *sign = minus ? -1 : 1;
    if ((f->flags & Fgeneral) && p < e && (*p == 'e' || *p == 'E')) {
        p++;
        bool expneg = false;
        if (p < e && (*p == '+' || *p == '-')) expneg = *p++ == '-';
        uint32_t expval = 0;
        for (; p < e && isdigitbyte(*p); p++) expval = expval * 10 + (*p - '0');
        mag = expneg ? mag - expval : mag + expval;
    }
    uint8_t x = neg ? 0xFF : 0x00;
    uint16_t m = (uint16_t)mag ^ (neg ? 0xFFFF : 0);
    header[0] = neg ? 0x10 : 0x30;
    header[1] = m >> 8;
    header[2] = m & 0xFF;
    for (uint8_t *q = digits; q < d; q++) *q ^= x;
    *d++ = x;
    k->len = d - k->bytes;
    return p;
}

void enc_numeric(Keybuf *k, const char *from, const char *to, const Field *f) {
    int sign;
    numberpart(k, from, to, f, &sign);
}

namespace {

// The unit letters of -h in their order, after a number without one; a
// lower-case k is K too.
const char units[] = "KMGTPEZY";

enum {
    HUMANPLAIN = 0x40, // the unit byte of a number without a unit, and of zero
};

int unitof(char c) {
    if (c == 'k') return 1;
    for (int i = 0; units[i]; i++)
        if (units[i] == c) return i + 1;
    return 0;
}

} // namespace

// A number with a unit orders by its unit first: a byte for the unit, the
// further from HUMANPLAIN the greater the unit, below it for negative
// numbers and above for positive ones; then the number as -n has it. Zero
// is zero whatever its unit.
void enc_human(Keybuf *k, const char *from, const char *to, const Field *f) {
    reserve(k, 1);
    int at = k->len++;
    int sign;
    const char *end = numberpart(k, from, to, f, &sign);
    int unit = sign != 0 && end < to ? unitof(*end) : 0;
    uint8_t u = HUMANPLAIN + sign * unit;
    k->bytes[at] = (f->flags & Freverse) ? ~u : u;
}

namespace {

// Version order. A text is cut into runs of non-digits and runs of digits;
// the runs of non-digits compare byte by byte, a tilde before the end of the
// run, the end before letters and letters before every other byte; the runs
// of digits compare as numbers. Each byte of a run of non-digits is written
// as its rank (VTILDE, the letters from VLETTER, the other bytes from
// VOTHER), the run's end as VEND; each run of digits as its length without
// leading zeros and those digits. So one unsigned comparison of the bytes
// orders the texts.
enum {
    VTILDE = 0x02,
    VEND = 0x03,
    VLETTER = 0x04,
    VOTHER = VLETTER + 52,
    VLONGRUN = 0xFF, // a run of this many digits or more: this byte, then its length in four
};

// The texts that come before all others, in order, and the two classes of
// the rest: names beginning with a point (hidden files) first.
enum { VEMPTY = 1, VDOT, VDOTDOT, VHIDDEN, VNAME };

bool isletter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr struct Vranks {
    uint8_t rank[256];
    constexpr Vranks() : rank() {
        int other = VOTHER;
        for (int c = 0; c < 256; c++) {
            if (c >= '0' && c <= '9')
                rank[c] = 0; // never looked up
            else if (c == '~')
                rank[c] = VTILDE;
            else if (c >= 'A' && c <= 'Z')
                rank[c] = VLETTER + (c - 'A');
            else if (c >= 'a' && c <= 'z')
                rank[c] = VLETTER + 26 + (c - 'a');
            else
                rank[c] = other++;
        }
    }
} vranks;

// Writes the runs of [p, e) and a last VEND, which stands for the end of
// the text: as an empty run of non-digits it comes after a tilde and
// before anything else that could follow. No such encoding is the
// beginning of another.
uint8_t *versionruns(uint8_t *out, const uint8_t *p, const uint8_t *e) {
    for (;;) {
        while (p < e && (*p < '0' || *p > '9')) *out++ = vranks.rank[*p++];
        *out++ = VEND;
        while (p < e && *p == '0') p++;
        const uint8_t *d = p;
        while (p < e && *p >= '0' && *p <= '9') p++;
        size_t n = p - d;
        if (n < VLONGRUN - 1)
            *out++ = n + 1;
        else {
            *out++ = VLONGRUN;
            for (int i = 3; i >= 0; i--) *out++ = n >> (8 * i);
        }
        memcpy(out, d, n);
        out += n;
        if (p == e) break;
    }
    *out++ = VEND;
    return out;
}

// Where a file name's suffix begins: the longest ending of points each
// followed by a letter or tilde and then letters, digits and tildes, as in
// ".tar.gz"; e when there is none.
const uint8_t *suffixstart(const uint8_t *p, const uint8_t *e) {
    enum { NONE, POINT, WORD } state = NONE;
    const uint8_t *start = e;
    for (const uint8_t *q = p; q < e; q++) {
        uint8_t c = *q;
        if (c == '.') {
            if (state != WORD) start = q;
            state = POINT;
        } else if (isletter(c) || c == '~') {
            if (state == POINT) state = WORD;
        } else if (c >= '0' && c <= '9') {
            if (state == POINT) state = NONE;
        } else
            state = NONE;
    }
    return state == WORD ? start : e;
}

} // namespace

// The empty text, ".", ".." and names beginning with a point come first;
// then the text without its suffix decides, and between equals the whole
// text, written after it only when there is a suffix: a text without one
// ends there and so comes first, as it must.
void enc_version(Keybuf *k, const char *from, const char *to, const Field *f) {
    long n = to - from;
    // Each byte is written at most once for the text without its suffix and
    // once for the whole; each run of digits adds two bytes (six for 253
    // digits or more), and there is at most one more run than bytes.
    reserve(k, 8 * n + 16);
    const uint8_t *p = (const uint8_t *)from, *e = (const uint8_t *)to;
    uint8_t *start = k->bytes + k->len, *out = start;
    if (n == 0)
        *out++ = VEMPTY;
    else if (n == 1 && p[0] == '.')
        *out++ = VDOT;
    else if (n == 2 && p[0] == '.' && p[1] == '.')
        *out++ = VDOTDOT;
    else {
        *out++ = p[0] == '.' ? VHIDDEN : VNAME;
        const uint8_t *s = suffixstart(p, e);
        out = versionruns(out, p, s);
        if (s < e) out = versionruns(out, p, e);
    }
    uint8_t x = (f->flags & Freverse) ? 0xFF : 0x00;
    if (x)
        for (uint8_t *q = start; q < out; q++) *q = ~*q;
    *out++ = x;
    k->len = out - k->bytes;
}

namespace {

// Three characters as one number, 16 bits each, first highest.
constexpr uint64_t pack3(Char16 a, Char16 b, Char16 c) {
    return (uint64_t)a << 32 | (uint64_t)b << 16 | c;
}

constexpr struct Monthkeys {
    uint64_t key[12];
    constexpr Monthkeys() : key() {
        for (int i = 0; i < 12; i++) key[i] = pack3(months[i][0], months[i][1], months[i][2]);
    }
} monthkeys;

} // namespace

void enc_month(Keybuf *k, const char *from, const char *to, const Field *f) {
    reserve(k, 2);
    uint8_t x = (f->flags & Freverse) ? 0xFF : 0x00;
    const uint8_t *map = f->map;
    uint64_t got = 0;
    int ng = 0;
    for (const char *p = from; p < to && ng < 3;) {
        Char16 c = (uint8_t)*p;
        if (c < 0x80)
            p++;
        else
            p += utfdecode(&c, p);
        if (c < 256) {
            c = map[c];
            if (c == 0) continue;
        }
        got = got << 16 | c;
        ng++;
    }
    if (ng == 3) {
        int v = MONTHNONE;
        for (int i = 0; i < 12; i++)
            if (got == monthkeys.key[i]) v = MONTHFIRST + i;
        k->bytes[k->len++] = v ^ x;
    }
    k->bytes[k->len++] = x;
}

void showmap(const Field *f) {
    char buf[16 * (1 + 16 * 3 + 1) + 1];
    int n = 0;
    for (int row = 0; row < 16; row++) {
        buf[n++] = '\t';
        for (int col = 0; col < 16; col++)
            n += vyr::snprint(buf + n, sizeof buf - n, " %.2x", f->map[row * 16 + col]);
        buf[n++] = '\n';
    }
    vyr::write(2, buf, n);
}

namespace {

// The table of the modifiers fl.
void fillmap(Field *f, uint32_t fl) {
    for (int c = 0; c < 256; c++) {
        int v = c;
        bool drop = false;
        if ((fl & Fignore) && (c < 32 || c > 126)) drop = true;
        if ((fl & Fwhite) && isblank(c, f->nlblank)) drop = true;
        if ((fl & Fdict) && !drop) {
            bool plain = isblank(c, f->nlblank) || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!plain && accentof(c) == nullptr) drop = true;
        }
        if ((fl & Ffold) && !drop) {
            if (v >= 'a' && v <= 'z') v -= 'a' - 'A';
            if (const Accent *a = accentof(v)) v = a->base;
        }
        if ((fl & Freverse) && !drop && c >= 1 && c <= 127) v = 255 - v;
        f->map[c] = drop ? 0 : v;
    }
    f->keepsascii = true;
    for (int c = 1; c < 0x80; c++)
        if (f->map[c] == 0) f->keepsascii = false;
}

} // namespace

void buildmap(Field *f) {
    fillmap(f, f->flags);
}

void randommap(Field *f) {
    fillmap(f, f->flags & ~Freverse);
}

void buildmonthmap(Field *f) {
    for (int c = 0; c < 256; c++) {
        int v = 1;
        if (c >= 'a' && c <= 'z')
            v = c - 32;
        else if (c >= 'A' && c <= 'Z')
            v = c;
        else if (isblank(c, f->nlblank))
            v = 0;
        f->map[c] = v;
    }
}

namespace {

// One row a modifier, in the order of the bits (see Modifier).
constexpr Modifier modifiertable[] = {
    // letter, bit, encoder, table, ties, long name, help
    {'b', Fblank, nullptr, nullptr, false, "ignore-leading-blanks",
     "skip blanks before the characters of a position"},
    {'d', Fdict, enc_mapped, buildmap, true, "dictionary-order",
     "only blanks, letters and digits take part"},
    {'f', Ffold, enc_mapped, buildmap, true, "ignore-case",
     "fold lower case (and accents) to upper case"},
    {'g', Fgeneral, enc_numeric, nullptr, true, "general-numeric-sort",
     "numeric, with an exponent"},
    {'i', Fignore, enc_mapped, buildmap, true, "ignore-nonprinting",
     "only the printable characters take part"},
    {'M', Fmonth, enc_month, buildmonthmap, true, "month-sort", "month names, JAN to DEC"},
    {'n', Fnumeric, enc_numeric, nullptr, true, "numeric-sort", "numeric"},
    {'r', Freverse, nullptr, nullptr, false, "reverse", "reverse the order"},
    {'w', Fwhite, enc_mapped, buildmap, true, nullptr, "leave spaces and tabs out"},
    {'h', Fhuman, enc_human, nullptr, true, "human-numeric-sort",
     "numeric, with a unit: K (or k), M, G, T, P, E, Z, Y"},
    {'V', Fversion, enc_version, nullptr, true, "version-sort",
     "version numbers: runs of digits compare as numbers"},
    {'R', Frandom, enc_random, randommap, false, "random-sort",
     "shuffle, by a keyed hash; equal keys together", Fmapping | Fversion},
};

// Each letter and each bit is one modifier's, and the modifiers of one
// encoder have it read one table.
constexpr bool modifiersagree() {
    for (const Modifier &a : modifiertable)
        for (const Modifier &b : modifiertable) {
            if (&a == &b) continue;
            if (a.letter == b.letter || (a.bit & b.bit) != 0) return false;
            if (a.encoder == b.encoder && a.buildmap != b.buildmap) return false;
        }
    return true;
}
static_assert(modifiersagree());

} // namespace

const std::span<const Modifier> modifiers = modifiertable;

// Without key fields or modifiers, the key of a line with no byte 0 or 1 is
// its text with the newline (or the NUL, with -z) replaced by the
// terminator 0x00. Such a line keeps its key in place: its end is stored as
// 0x00 (emitline writes it back) and its key is a Key laid over the line's
// own length and text, so plain sorting holds every line once and copies
// nothing to build keys.
static_assert(offsetof(Line, len) + offsetof(Key, bytes) == offsetof(Line, text));

// A line whose text holds a byte 0 or 1 needs its escaped key of its own.
bool plainlines(const Opts *o) {
    return o->nkeys == 0 && o->fields[0].encoder == enc_raw && !o->verbose && !o->seqkeys;
}

namespace {

// Builds the key of the line text[0..len), its end-of-line byte last, into
// scratch.
Keybuf *buildkey(const Opts *o, const char *text, int len, const uint8_t *seq) {
    Keybuf *k = &scratch;
    k->len = 0;
    const char *nl = text + len - 1; // the end of the line
    Fieldmark mark{text, nl, 0, text};
    for (int i = 1; i <= o->nkeys; i++) {
        const Field *f = &o->fields[i];
        const char *from =
            locatefrom(o, &mark, f->startfield, f->startchar, f->flags & Fblankstart, 0);
        if (from == nullptr) from = nl;
        const char *to = locatefrom(o, &mark, f->endfield, f->endchar, f->flags & Fblank, 1);
        if (to == nullptr) to = nl;
        if (to < from) to = from;
        f->encoder(k, from, to, f);
    }
    // With key fields, -u and -s leave the whole line out: -u compares the
    // fields alone, and -s keeps the input order of lines whose fields agree.
    if (!((o->uniqmode || o->stablemode) && k->len > 0)) {
        const Field *g = &o->fields[0];
        g->encoder(k, text, nl, g);
        // Modifiers make different lines equal ("1.50" and "1.5" under n,
        // "a" and "A" under f); their bytes decide between them, reversed
        // with the whole line, so that equal lines come together and the
        // order is the same from run to run, unless -u or -s asks for lines
        // of equal keys to stay equal.
        if (g->ties && !o->uniqmode && !o->stablemode)
            ((g->flags & Freverse) ? enc_rawrev : enc_raw)(k, text, nl, g);
    }
    if (o->seqkeys) {
        reserve(k, SEQLEN);
        if (seq != nullptr)
            memcpy(k->bytes + k->len, seq, SEQLEN);
        else
            putseq(k->bytes + k->len, 0);
        k->len += SEQLEN;
    }
    return k;
}

} // namespace

const Keybuf *linekey(const Opts *o, const char *text, int len, const uint8_t *seq) {
    return buildkey(o, text, len, seq);
}

namespace {

// The key of a line that has none yet, in the line's memory.
void keyof(const Opts *o, Line *l, Mem m) {
    if (plainlines(o) && !needsescape(l->text, l->len - 1)) {
        l->text[l->len - 1] = 0x00;
        l->key = (Key *)&l->len;
        return;
    }
    Keybuf *k = buildkey(o, l->text, l->len, nullptr);
    Key *key = newkey(k->len, m);
    memcpy(key->bytes, k->bytes, k->len);
    l->key = key;
    if (o->verbose) showkey(l);
}

} // namespace

void encodekey(const Opts *o, Line *l) {
    keyof(o, l, Mblock);
}

// The key goes just before the line, so that a sort, coming to the line for
// its key, mostly finds both in one fetch from memory.
Line *makeline(const Opts *o, const char *text, int len, const uint8_t *seq, Mem m) {
    if (plainlines(o)) {
        Line *l = newline(len, m);
        if (copyplain(l->text, text, len)) {
            l->text[len - 1] = 0x00;
            l->key = (Key *)&l->len;
            return l;
        }
        keyof(o, l, m); // a byte 0 or 1: a key of its own
        return l;
    }
    Keybuf *k = buildkey(o, text, len, seq);
    Key *key = newkey(k->len, m);
    memcpy(key->bytes, k->bytes, k->len);
    Line *l = newline(len, m);
    memcpy(l->text, text, len);
    l->key = key;
    if (o->verbose) showkey(l);
    return l;
}

} // namespace collate
