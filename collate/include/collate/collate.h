// collate, the line sorter: options and key fields, buffered streams, keys
// that order lines by one unsigned byte comparison, an in-memory radix sort,
// memory for lines, and runs of 100000 lines in temporary files merged ten
// at a time. Each section below is one file of the program; the engine that
// reads, sorts and merges on any number of threads is collate/engine.h.
#pragma once

#include <cstdint>
#include <span>

#include "options/options.h"
#include "startup/text16.h"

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
    Frandom = 0x1000,    // R: by a keyed hash of the text, in an order of its seed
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

// A field as addfield makes it: no positions, no flags.
struct Field {
    int32_t startfield = -1; // fields passed over before the key starts; -1: none given
    int32_t startchar = -1;  // characters passed over after that; -1: none given
    int32_t endfield = -1;   // fields passed over to reach the end; -1: to the end of the line
    int32_t endchar = -1;
    uint32_t flags = 0;
    uint8_t map[256] = {}; // for the mapped and month encoders
    Encoder encoder = nullptr;
    // Texts that differ can have equal keys here (the modifiers say), so
    // that for the whole line the bytes decide between them.
    bool ties = false;
    bool keepsascii = false; // buildmap: no character from 1 to 127 maps to 0 (is dropped)
    bool nlblank = false;    // -z: a newline is a blank in the field's text
    uint64_t seed[2] = {};   // R: the hash's key, from the random source
};

// The options of one run of the program, and with them the key fields; a
// record made anew holds the state before parsing. Everything that reads
// or sorts lines is handed it.
struct Opts {
    const char *outname = nullptr; // -o
    const char *tmpdir = nullptr;  // -T
    // -t: the separator as the bytes it has in the lines, one character of
    // any length or one stray byte; none (0): fields are separated by runs
    // of blanks.
    char sep[4] = {};
    int seplen = 0;
    int checkmode = 0, uniqmode = 0, verbose = 0;
    int diagnose = 0;   // the check prints the first line out of order
    int stablemode = 0; // -s: equal keys keep their input order
    char eol = '\n';    // the byte that ends a line: newline, or NUL with -z
    // Keys end with the line's input sequence number: a stable sort, or -u
    // keeping the first line read, where lines with equal keys can differ
    // (set by parseopts).
    int seqkeys = 0;
    int nthreads = 0; // --parallel: threads to sort with; 0: as many as the process has CPUs
    int ninputs = 0;
    // --files0-from: the input names read, in argv's shape (entry 0 the
    // program's name, then ninputs names, then null), which stand in for
    // argv's; null without it.
    char **files0 = nullptr;
    int nkeys = 0;
    Field fields[NFIELDS]; // entry 0 is the global field
};

// Parses the options into o, replacing what it consumes by null pointers;
// every error ends the program through finish, and so do --help and
// --version once they have answered.
void parseopts(Opts *o, int argc, char **argv);
void showfields(const Opts *o);
void addfield(Opts *o);
void parsepos(Opts *o, const char *text, int32_t *fieldpos, int32_t *charpos, int fieldbase,
              int charbase);
void setflag(Opts *o, int field, int letter);

// The parse under way, which the options set.
struct Parse;
// The options but the modifiers, in the order --help tells them.
extern const std::span<const Optrow<Parse>> options;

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

// The sequence number n in SEQLEN bytes that compare as n does and are
// never a newline or a NUL (seven bits in each, the top bit set).
inline void putseq(uint8_t *p, uint64_t n) {
    for (int i = SEQLEN - 1; i >= 0; i--, n >>= 7) p[i] = 0x80 | (n & 0x7F);
}

// Where a line and its key are made (linemem.cpp): blocks of their own, each
// freed with freeline, or the batch's arena, which holds the lines read for
// one in-memory sort and is released as a whole by batchreset.
enum Mem { Mblock, Mbatch };

// Builds the key of a line (made with newline) into a block.
void encodekey(const Opts *o, Line *line);
// A new line holding a copy of text[0..len), its end-of-line byte last,
// with its key; with seqkeys the key ends with the SEQLEN bytes at seq (a
// sequence number of 0 when there are none).
Line *makeline(const Opts *o, const char *text, int len, const uint8_t *seq = nullptr,
               Mem m = Mblock);
// Whether lines without a byte 0 or 1 keep their keys in place of their
// texts: the text with its end-of-line byte made 0x00 is the key.
bool plainlines(const Opts *o);
// Whether any of the n bytes is 0 or 1, which a key in place cannot hold.
bool needsescape(const char *text, long n);
// The key of the line text[0..len) as makeline would build it, in a buffer
// of the calling thread's that the next key it builds replaces.
const Keybuf *linekey(const Opts *o, const char *text, int len, const uint8_t *seq);
// Whether the line holds its key in place of its text (see encodekey).
inline bool keyinplace(const Line *l) {
    return (const void *)l->key == (const void *)&l->len;
}

// -1, 0 or 1 as the first bytes that differ, as unsigned values, within the
// shorter key's length; a key that is a prefix of the other compares equal.
inline int bytecmp(const uint8_t *x, int xn, const uint8_t *y, int yn) {
    int n = xn < yn ? xn : yn;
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
inline int keycmp(const Key *a, const Key *b) {
    return bytecmp(a->bytes, a->len, b->bytes, b->len);
}
// Whether -u takes two keys for equal: the sequence numbers of -s are left
// out, so that of equal lines the first read is kept.
inline bool samebytes(const Opts *o, const uint8_t *a, int an, const uint8_t *b, int bn) {
    if (!o->seqkeys) return bytecmp(a, an, b, bn) == 0;
    int n = (an < bn ? an : bn) - SEQLEN;
    return __builtin_memcmp(a, b, n) == 0;
}
inline bool samekey(const Opts *o, const Key *a, const Key *b) {
    return samebytes(o, a->bytes, a->len, b->bytes, b->len);
}
const char *locate(const Opts *o, const char *text, int nfields, int nchars, int skipblanks,
                   int endmode);
void enc_raw(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_rawrev(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_mapped(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_numeric(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_month(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_human(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_version(Keybuf *key, const char *from, const char *to, const Field *f);
void enc_random(Keybuf *key, const char *from, const char *to, const Field *f);
void buildmap(Field *f);
void buildmonthmap(Field *f);
// The table that R reads the text through: d, f, i and w as buildmap has
// them, without the reversal, which R applies to its whole part.
void randommap(Field *f);
// The -v listing of a field's table: sixteen rows of sixteen.
void showmap(const Field *f);

// A key modifier, a letter of the options and of key positions: its row in
// the table (keys.cpp) is all that the parser, the choice of a field's
// encoder, the listing of -v and --help know of it. A field is encoded by
// the encoder its modifiers name, so modifiers that name different encoders
// exclude each other; one whose modifiers name none (only b or r) is
// encoded as its bytes, reversed under r.
struct Modifier {
    char letter;
    uint32_t bit;
    Encoder encoder;            // null: it changes where a field lies, or reverses it
    void (*buildmap)(Field *f); // the encoder's table, made once the options are read; or null
    bool ties;                  // texts that differ can have equal keys under it
    const char *name;           // as a global option: the long name, or null
    const char *help;           // and its line in --help
    // The modifiers whose encoders give way to this one's: it reads their
    // table, or orders the text without them.
    uint32_t outranks = 0;
};
// In the order of their bits, the order of the -v listing.
extern const std::span<const Modifier> modifiers;

// ---- the random order (random.cpp) ----

enum {
    RANDOMSEED = 16, // bytes of seed read from the random source
    RANDOMHASH = 8,  // bytes of hash at the front of an R part
};

// The hash of p[0..n) under the seed.
uint64_t keyhash(const uint64_t seed[2], const uint8_t *p, long n);
// Reads the seed from the named source, or the system's when null; a
// source that cannot be read, or holds fewer than RANDOMSEED bytes, ends
// the program.
void randomseed(const char *source, uint64_t seed[2]);

// ---- the in-memory sort (sort.cpp) ----

enum {
    INSERTMAX = 14, // arrays and buckets this small go to insertion sort
};

// records[i] points at a record whose first member is a Key pointer.
void sortlines(void **records, int count);
void radixsort(void **records, int count, int depth);
void insertsort(void **records, int count, int depth);

// ---- memory for lines (linemem.cpp) ----

enum {
    NLINES = 100000, // lines held in memory, the batch; more go to runs
};

Line *newline(int len, Mem m = Mblock); // the key left null
Key *newkey(int len, Mem m = Mblock);
void freekey(Key *k);   // a block
void freeline(Line *l); // a block, with its key; null is ignored
void batchreset();      // every line and key of the batch goes
void batchrelease();    // and so does the memory the thread kept for batches

// ---- the output stream (lineio.cpp) ----

// A failed write to the output ends the program.
[[noreturn]] void writefailed(Bstream *b);
// Writes the text of a line that may hold its key in place: its last byte
// is written as the end-of-line byte. A write that fails ends the program.
inline void emittext(const Opts *o, Bstream *b, const char *text, int len) {
    if (len <= -b->outpos) {
        uint8_t *p = b->bufend + b->outpos;
        __builtin_memcpy(p, text, len);
        p[len - 1] = o->eol;
        b->outpos += len;
        return;
    }
    if (Bput(b, text, len - 1) != len - 1 || Bput(b, &o->eol, 1) != 1) writefailed(b);
}
// The output stream and its name, for the message of a failed write.
void setoutput(Bstream *b, const char *name);

// ---- runs (runs.cpp) ----

extern int nruns;

// Makes the next run's file, open for writing, in o->tmpdir, or $TMPDIR
// when it is set and not empty, or "/tmp".
int createrun(const Opts *o);
// The name of run k; valid once a run has been made.
const char *runname(int k);
// Removes run k, or says why it cannot; the status stays as it is.
void removerun(int k);
void removeruns();
// The runs go at a hangup, an interrupt or a termination request.
void termruns();

enum {
    MERGEWAY = 10, // runs merged at a time
};

// ---- the output (output.cpp) ----

// The descriptor the output goes to: standard output, or the -o file, or
// the new file that replaces it once complete.
int openoutput(const Opts *o);
// Ends the output: flushed, closed and put in place; a failure ends the
// program.
void closeoutput(Bstream *b, int fd);
// The new file of an output not put in place goes (finish).
void removeoutput();
// The same at a signal.
void termoutput();

// ---- the program (main.cpp) and its end (fail.cpp) ----

enum {
    MAXTHREADS = 64, // --parallel asks for at most this many
};

int main(int argc, char **argv);
// Removes every temporary file and ends the program with the status.
[[noreturn]] void finish(const char *status);
[[noreturn]] void outofmem();
// Tests and fuzzers set this to regain control instead of exiting; it must not return.
extern void (*finishhook)(const char *status);

} // namespace collate
