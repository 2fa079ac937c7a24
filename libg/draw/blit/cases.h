// The cases of the transfer: the eleven ways a routine walks its rows. One
// table names each case and gives what builds its routine and what carries
// it out in C++; the planner chooses a case, the generator and the C++ path
// take it from the table.
#pragma once

#include <cstdint>

namespace libg {

struct Blitplan;

// Same-depth rows are wide (more than one destination byte) or narrow, go
// forward or backward, and take the source as it lies or shifted right or
// left by k bits against the destination (s and R: the source's and the
// destination's first bit in their bytes; s' and R' backward: the bits after
// the last). 9 is never made.
enum {
    CASEFWD = 0,         // wide forward, s = R
    CASEFWDRIGHT = 1,    // wide forward, s < R: the source moves right by k
    CASEFWDLEFT = 2,     // wide forward, s > R: left by k
    CASEBACK = 3,        // wide backward, s' = R'
    CASEBACKLEFT = 4,    // wide backward, s' < R': left by k
    CASEBACKRIGHT = 5,   // wide backward, s' > R': right by k
    CASENARROW = 6,      // one byte per row, s = R
    CASENARROWRIGHT = 7, // one byte per row, s < R
    CASENARROWLEFT = 8,  // one byte per row, s > R
    CASEEXPAND = 10,     // into a deeper destination
    CASEREDUCE = 11,     // into a shallower destination
    NCASE = 12,
};

// A case's C++ routine, made for one raster operation.
using Cppfn = void (*)(const Blitplan &pl);

// What builds each case's routine (gen.cpp): it writes the routine for the
// plan at code, RESERVEBYTES of room, and returns its length.
namespace gen {
int fwd(const Blitplan &pl, uint8_t *code);
int fwdright(const Blitplan &pl, uint8_t *code);
int fwdleft(const Blitplan &pl, uint8_t *code);
int back(const Blitplan &pl, uint8_t *code);
int backleft(const Blitplan &pl, uint8_t *code);
int backright(const Blitplan &pl, uint8_t *code);
int narrow(const Blitplan &pl, uint8_t *code);
int narrowright(const Blitplan &pl, uint8_t *code);
int narrowleft(const Blitplan &pl, uint8_t *code);
int expand(const Blitplan &pl, uint8_t *code);
int reduce(const Blitplan &pl, uint8_t *code);
} // namespace gen

// Each case's C++ routines (cpp.cpp), by raster operation.
namespace cpp {
extern const Cppfn fwd[16];
extern const Cppfn fwdright[16];
extern const Cppfn fwdleft[16];
extern const Cppfn back[16];
extern const Cppfn backleft[16];
extern const Cppfn backright[16];
extern const Cppfn narrow[16];
extern const Cppfn narrowright[16];
extern const Cppfn narrowleft[16];
extern const Cppfn expand[16];
extern const Cppfn reduce[16];
} // namespace cpp

struct Blitcase {
    int kase;
    const char *name;
    int (*gen)(const Blitplan &pl, uint8_t *code); // builds its routine
    const Cppfn *cpp;                              // its C++ routine for each raster operation
};

inline constexpr Blitcase blitcases[NCASE] = {
    {CASEFWD, "fwd", gen::fwd, cpp::fwd},
    {CASEFWDRIGHT, "fwdright", gen::fwdright, cpp::fwdright},
    {CASEFWDLEFT, "fwdleft", gen::fwdleft, cpp::fwdleft},
    {CASEBACK, "back", gen::back, cpp::back},
    {CASEBACKLEFT, "backleft", gen::backleft, cpp::backleft},
    {CASEBACKRIGHT, "backright", gen::backright, cpp::backright},
    {CASENARROW, "narrow", gen::narrow, cpp::narrow},
    {CASENARROWRIGHT, "narrowright", gen::narrowright, cpp::narrowright},
    {CASENARROWLEFT, "narrowleft", gen::narrowleft, cpp::narrowleft},
    {9, nullptr, nullptr, nullptr},
    {CASEEXPAND, "expand", gen::expand, cpp::expand},
    {CASEREDUCE, "reduce", gen::reduce, cpp::reduce},
};

constexpr bool casesinorder() {
    for (int i = 0; i < NCASE; i++)
        if (blitcases[i].kase != i) return false;
    return true;
}
static_assert(casesinorder(), "each case at its own index");

} // namespace libg
