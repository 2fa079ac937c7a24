// collate, the line sorter: options and key fields, buffered streams, keys
// that order lines by one unsigned byte comparison, an in-memory radix sort,
// and runs of 100000 lines in temporary files merged ten at a time.
#pragma once

#include <cstdint>

#include "startup/utf.h"

namespace collate {

// ---- options and key fields (opts.cpp) ----

enum {
    NFIELDS = 20, // the global field and at most 19 key fields
};

// Modifier bits of a field.
enum : uint32_t {
    Fblank = 0x001,      // b: skip blanks before the end position's characters
    Fblankstart = 0x002, // b with a start position
    Fdict = 0x004,       // d
    Ffold = 0x008,       // f
    Fgeneral = 0x010,    // g
    Fignore = 0x020,     // i
    Fmonth = 0x040,      // M
    Fnumeric = 0x080,    // n
    Freverse = 0x100,    // r
    Fwhite = 0x200,      // w
    Fhuman = 0x400,      // h: numbers with a unit suffix (K, M, G, ...)
    Fversion = 0x800,    // V: version numbers
};

struct Field;

// A key under construction; the encoders append to it and it grows as they need.
struct Keybuf {
    uint8_t *bytes;
    int32_t len;
    int32_t cap;
};

// Appends the part for the text [from, to) of one field.
using Encoder = void (*)(Keybuf *key, const char *from, const char *to, const Field *f);

struct Field {
    int32_t startfield; // fields passed over before the key starts; -1: none given
    int32_t startchar;  // characters passed over after that; -1: none given
    int32_t endfield;   // fields passed over to reach the end; -1: to the end of the line
    int32_t endchar;
    uint32_t flags;
    uint8_t map[256]; // for the mapped and month encoders
    Encoder encoder;
    bool keepsascii; // buildmap: no character from 1 to 127 maps to 0 (is dropped)
};

extern const char *outname; // -o
extern const char *tmpdir;  // -T
extern Char16 sepchar;      // -t; 0: fields are separated by runs of blanks
extern int checkmode, uniqmode, verbose;
extern int diagnose;   // the check prints the first line out of order
extern int stablemode; // -s: equal keys keep their input order
extern char eol;       // the byte that ends a line: newline, or NUL with -z
extern int ninputs;
extern int nkeys;
extern Field fields[NFIELDS]; // entry 0 is the global field

// Parses the options, replacing what it consumes by null pointers; every
// error ends the program through finish.
void parseopts(int argc, char **argv);
void showfields();
void addfield();
void parsepos(const char *text, int32_t *fieldpos, int32_t *charpos, int fieldbase, int charbase);
void setflag(int field, int letter);
// Puts the option state back as it is before parsing (for tests and fuzzing).
void resetopts();

// ---- buffered streams (bio.cpp) ----

enum {
    Bsize = 8192,
    Bmagic = 0x314159, // owner of a record made by Bopen
    NFLUSH = 20,       // write streams flushed at exit
};

enum { Binactive = 0, Breading = 1, Bwriting = 2 };

struct Bstream {
    int32_t inpos;  // read mode: minus the unread bytes, which end at bufend
    int32_t outpos; // write mode: minus the free room; pending bytes start at bufstart
    int32_t linelen;
    int32_t status;
    int32_t fd;
    int32_t owner;
    int64_t fileoff; // wide enough for files past 2 GB
    int32_t size;
    uint8_t *bufstart;
    uint8_t *bufend;
    uint8_t buf[Bsize];
};

int Battach(Bstream *b, int fd, int mode);
Bstream *Bopen(const char *name, int mode);
int Brelease(Bstream *b);
int Bdrain(Bstream *b);
int Bgetbyte(Bstream *b);
char *Bnextline(Bstream *b, int delim);
int Blastlen(Bstream *b);
long Bput(Bstream *b, const void *bytes, long count);

// ---- keys (keys.cpp) ----

// may_alias: a key may be laid over a line's own length and text (keys.cpp).
struct __attribute__((may_alias)) Key {
    int32_t len;
    uint8_t bytes[];
};

struct Line {
    Key *key;    // first, so that the sort finds it in every record kind
    int32_t len; // bytes of text, the final newline included
    char text[];
};

enum {
    SEQLEN = 8, // the input sequence number at the end of a stable key
};

// Whether keys end with the line's input sequence number: a stable sort
// where lines with equal keys can differ (set by parseopts).
extern int seqkeys;

// The sequence number n in SEQLEN bytes that compare as n does and are
// never a newline or a NUL (seven bits in each, the top bit set).
inline void putseq(uint8_t *p, uint64_t n) {
    for (int i = SEQLEN - 1; i >= 0; i--, n >>= 7) p[i] = 0x80 | (n & 0x7F);
}

void encodekey(Line *line);
// A new line holding a copy of text[0..len), its end-of-line byte last,
// with its key; with seqkeys the key ends with the SEQLEN bytes at seq (a
// sequence number of 0 when there are none).
Line *makeline(const char *text, int len, const uint8_t *seq = nullptr);
// Whether the line holds its key in place of its text (see encodekey).
inline bool keyinplace(const Line *l) {
    return (const void *)l->key == (const void *)&l->len;
}

// -1, 0 or 1 as the first bytes that differ, as unsigned values, within the
// shorter key's length; a key that is a prefix of the other compares equal.
inline int keycmp(const Key *a, const Key *b) {
    int n = a->len < b->len ? a->len : b->len;
    const uint8_t *x = a->bytes, *y = b->bytes;
    // Keys met together in a merge share ever longer prefixes; eight bytes
    // at a time, compared as big-endian words, get past them quickly.
    for (; n >= 8; n -= 8, x += 8, y += 8) {
        uint64_t u, v;
        __builtin_memcpy(&u, x, 8);
        __builtin_memcpy(&v, y, 8);
        if (u != v) return __builtin_bswap64(u) > __builtin_bswap64(v) ? 1 : -1;
    }
    for (; n > 0; n--, x++, y++)
        if (*x != *y) return *x > *y ? 1 : -1;
    return 0;
}
const char *locate(const char *text, int nfields, int nchars, int skipblanks, int endmode);
void enc_raw(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_rawrev(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_mapped(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_numeric(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_month(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_human(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_version(Keybuf *key, const char *from, const char *to, const Field *f);
void buildmap(Field *f);
void buildmonthmap(Field *f);

// ---- the in-memory sort (sort.cpp) ----

enum {
    INSERTMAX = 14, // arrays and buckets this small go to insertion sort
};

// records[i] points at a record whose first member is a Key pointer.
void sortlines(void **records, int count);
void radixsort(void **records, int count, int depth);
void insertsort(void **records, int count, int depth);

// ---- reading, runs and merging (main.cpp) ----

enum {
    NLINES = 100000, // lines held in memory; more go to runs
    MERGEWAY = 10,   // runs merged at a time
};

struct Merge {
    Key *key; // the current line's key
    Line *line;
    int fd;
    Bstream *stream;
    // The key's first eight bytes as one big-endian number, when it has
    // eight, so that the merge mostly compares records without going to
    // their keys; 0 and short set when it has fewer.
    uint64_t lead;
    bool short8;
};

extern void **lines;
extern int nlines;
extern int nruns;

int main(int argc, char **argv);
[[noreturn]] void finish(const char *status);
[[noreturn]] void outofmem();
// Tests and fuzzers set this to regain control instead of exiting; it must not return.
extern void (*finishhook)(const char *status);

// Lines and keys: newline leaves the key null, freeline frees both.
Line *newline(int len);
Key *newkey(int len);
void freekey(Key *k);
void freeline(Line *l);
// The next line of an input; under -s its key ends with its sequence number.
Line *nextline(Bstream *b);
// Writes the line; torun: into a run, where under -s its sequence number
// goes before it.
void emitline(Bstream *b, Line *l, bool torun = false);
const char *runname(int k);

} // namespace collate
