// The tables of the transfer: the sixteen raster operations with the
// instruction sequences the routines splice in, and the depth-conversion
// tables.
#pragma once

#include "libg/draw/bitmap.h"

#include <cstdint>

namespace libg {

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
extern const uint8_t *const exptab[MAXLDEPTH + 1][MAXLDEPTH + 1];
extern const uint8_t *const redtab[MAXLDEPTH + 1][MAXLDEPTH + 1];

} // namespace libg
