// The ring the transfer's routines are built in: an area written through
// rw and run through rx (the same memory mapped twice, or one mapping that
// allows both), handed out a reservation at a time.
#pragma once

#include <cstdint>

namespace libg {

enum {
    RINGBYTES = 80000,   // the area routines are built in
    RESERVEBYTES = 1000, // room taken for one routine; no routine is longer
    RINGGAP = 64,        // left free after a routine that ran
    CODESLOP = 8,        // bytes past a routine's end that building it may write
};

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

} // namespace libg
