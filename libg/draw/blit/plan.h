// The plan of one call of the transfer: everything its routine (or the C++
// path) needs, decided once by clipping, addressing and choosing the case.
#pragma once

#include "libg/draw/bitmap.h"

#include <cstdint>

namespace libg {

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

struct Blitplan {
    int kase; // one of the cases (cases.h)
    int op;   // low four bits
    uint8_t *dst;
    const uint8_t *src; // null when the operation does not read it
    int32_t h;          // rows
    int64_t drow;       // from one row's start to the next, in bytes; negative upwards
    int64_t srow;
    uint8_t ml, mr;   // edge masks; narrow rows use their and
    int32_t n;        // inner bytes of a wide same-depth row
    int k;            // the shift of the shifted cases
    uint8_t lastedge; // the wide row ends with an edge store
    uint8_t lastread; // shifted: that byte takes one more source byte; narrow: a second byte
    const uint8_t *tab;
    uint8_t level;   // conversion by this many ldepth levels (the converting cases)
    uint8_t idxmask; // of an expansion table index
    Convrow conv;
};

// Clips, reports the change to bdirty, addresses and chooses: 0 when
// nothing is to be drawn.
int blitplan(Blitplan *pl, Bitmap *dst, Point p, Bitmap *src, Rect sr, int op);

} // namespace libg
