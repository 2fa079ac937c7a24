// Inside the bit-block transfer: the plan of a call, its cases, the tables,
// the ring the routines are built in, and the two ways of carrying a plan
// out (a routine of machine code generated for the call, or the byte-wise
// C++ path).
#pragma once

#include "cases.h"
#include "libg/draw/blit.h"
#include "plan.h"
#include "ring.h"
#include "tab.h"

namespace libg {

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
