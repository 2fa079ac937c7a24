// Inside the bit-block transfer: the plan that clipping and case selection
// make of one call, the raster-operation and depth tables, the ring the
// routines are built in, and the two ways of carrying a plan out (a routine
// of machine code generated for the call, or the byte-wise C++ path).
#pragma once

#include "libg/draw/blit.h"
#include "libg/draw/screen.h"

namespace libg {

enum {
    RINGBYTES = 80000,   // the area routines are built in
    RESERVEBYTES = 1000, // room taken for one routine; no routine is longer
    RINGGAP = 64,        // left free after a routine that ran
    CODESLOP = 8,        // bytes past a routine's end that building it may write
};

// The cases of the transfer. 0-8 are same-depth rows (9 is never made);
// 10 and 11 convert depths.
enum {
    CASEFWD = 0,     // wide forward, s = R
    CASEFWDR = 1,    // wide forward, shifted right
    CASEFWDL = 2,    // wide forward, shifted left
    CASEBACK = 3,    // wide backward, s' = R'
    CASEBACKL = 4,   // wide backward, s' < R'
    CASEBACKR = 5,   // wide backward, s' > R'
    CASENARROW = 6,  // one byte per row, s = R
    CASENARROWR = 7, // one byte per row, s < R
    CASENARROWL = 8, // one byte per row, s > R
    CASEEXPAND = 10,
    CASEREDUCE = 11,
    NCASE = 12,
};

// One raster operation: what it reads, and the instruction sequence that
// turns the source value in eax and the destination byte in edx into the
// result in eax.
struct Rop {
    uint8_t reads; // the source
    uint8_t readd; // the destination
    uint8_t ncode;
    uint8_t code[8];
};

extern const Rop roptab[16];

// Depth conversion, indexed by source and destination ldepth; null where
// the depths are equal. An expansion table is indexed by the group of
// 8 >> (db - sb) source bits that fills one destination byte, a reduction
// table by one source byte's worth of pixels.
extern const uint8_t *const exptab[4][4];
extern const uint8_t *const redtab[4][4];

// One table lookup of a depth-converting row. Before it, take source bytes
// are shifted into the bit buffer; its index is the buffer shifted right by
// shift (left by -shift when negative) under the table's index mask, or,
// direct, the last byte taken itself.
struct Convgroup {
    int8_t take;
    int8_t shift;
    uint8_t direct;
    uint8_t place; // left shift of the entry inside the destination byte
};

// One destination byte of a depth-converting row.
struct Convbyte {
    uint8_t mask; // 255: an inner store
    uint8_t ngroup;
    Convgroup g[8];
};

enum {
    MAXCONVRUN = 8, // bytes before or after the loop of a converting row
};

// A depth-converting row: bytes before the loop, the loop's body done nloop
// times (it takes bodysrc source bytes and makes bodydst destination bytes),
// and the bytes after it.
struct Convrow {
    int32_t nloop;
    uint8_t nlead, nbody, ntrail;
    uint8_t bodysrc, bodydst;
    Convbyte lead[MAXCONVRUN];
    Convbyte body[MAXCONVRUN];
    Convbyte trail[MAXCONVRUN];
};

// Everything the routine of one call needs, decided once.
struct Blitplan {
    int kase;
    int op; // low four bits
    uint8_t *dst;
    const uint8_t *src; // null when the operation does not read it
    int32_t h;          // rows
    int64_t drow;       // from one row's start to the next, in bytes; negative upwards
    int64_t srow;
    uint8_t ml, mr;   // edge masks; narrow rows use their and
    int32_t n;        // inner bytes of a wide same-depth row
    int k;            // the shift of cases 1, 2, 4, 5, 7 and 8
    uint8_t lastedge; // the wide row ends with an edge store
    uint8_t lastread; // shifted: that byte takes one more source byte; narrow: a second byte
    const uint8_t *tab;
    uint8_t level;   // conversion by this many ldepth levels (cases 10 and 11)
    uint8_t idxmask; // of an expansion table index
    Convrow conv;
};

// Clips and chooses: 0 when nothing is to be drawn. Calls bdirty.
int blitplan(Blitplan *pl, Bitmap *dst, Point p, Bitmap *src, Rect sr, int op);

// The ring: an area written through rw and run through rx (the same memory
// mapped twice, or one mapping that allows both).
enum {
    RINGNONE = 0, // no executable memory: the C++ path runs
    RINGWX = 1,   // two mappings, one writable and one executable
    RINGRWX = 2,  // one mapping both writable and executable
};

struct Ring {
    int kind;
    uint8_t *rw;
    uint8_t *rx;
    int32_t free; // where the next reservation starts
    int32_t last; // start of the routine last reserved
};

extern Ring ring;
// Maps the ring the given way; 0 when the system refuses.
int ringmap(int kind);
void ringunmap();
// A reservation of RESERVEBYTES for the next routine, for writing.
uint8_t *ringreserve();

// The vector moves the routines make of long inner runs: 16 bytes at a time
// (SSE2, which every x86-64 has) or 32 (AVX2). bblitinit takes the widest
// the processor and the system run; tests force either.
enum {
    WIDE16 = 16,
    WIDE32 = 32,
};
extern int blitwide;
// The widest form this machine runs, asked of the processor.
int widest();

// Writes the routine for pl at code (RESERVEBYTES of room); its length.
int blitgen(const Blitplan &pl, uint8_t *code);
// Carries pl out in C++.
void blitcpp(const Blitplan &pl);

// How bblit carries its plans out: the generated routine or the C++ path.
// bblitinit chooses; tests flip it.
enum {
    PATHGEN = 0,
    PATHCPP = 1,
};
extern int blitpath;
// The runner bblit calls generated routines through; bblitinit installs bblitrun.
extern void (*blitrunner)(void *start, int len);

} // namespace libg
