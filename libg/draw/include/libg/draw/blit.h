// The bit-block transfer: a rectangle of one bitmap combined into another
// under one of sixteen raster operations, converting depths where they
// differ.
#pragma once

#include "libg/draw/bitmap.h"

namespace libg {

// Raster operations: the result bit for source bit s and destination bit d
// is bit 2s + d of the code.
enum {
    OPCLR = 0,    // 0: white
    OPNOR = 1,    // not (S or D)
    OPDNOTS = 2,  // D and not S
    OPNOTS = 3,   // not S
    OPSNOTD = 4,  // S and not D
    OPNOTD = 5,   // not D
    OPXOR = 6,    // S xor D
    OPNAND = 7,   // not (S and D)
    OPAND = 8,    // S and D
    OPXNOR = 9,   // not (S xor D)
    OPKEEP = 10,  // D
    OPDORNS = 11, // D or not S
    OPCOPY = 12,  // S
    OPSORND = 13, // S or not D
    OPOR = 14,    // S or D
    OPSET = 15,   // all ones: black
};

void bblit(Bitmap *dst, Point p, Bitmap *src, Rect sr, int op);
void bblitinit();
// Runs a routine that bblit generated and gives its code space back.
void bblitrun(void *start, int len);

} // namespace libg
