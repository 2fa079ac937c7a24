// The bit-block transfer: a call's plan carried out by the routine built for
// it, run through the installed runner, or by the C++ path where no routine
// can run.
#include "blit.h"
#include "libg/draw/screen.h"

namespace libg {

int blitpath = PATHGEN;
void (*blitrunner)(void *start, int len);

namespace {

// A routine holds row strides as 32-bit immediates.
const int64_t MAXSTRIDE = 0x7FFFFF00;

} // namespace

void bblit(Bitmap *dst, Point p, Bitmap *src, Rect sr, int op) {
    Scrhold hold(dst);
    if (blitrunner == nullptr) bblitinit();
    Blitplan pl;
    if (!blitplan(&pl, dst, p, src, sr, op)) return;
    bool fits =
        pl.drow < MAXSTRIDE && -pl.drow < MAXSTRIDE && pl.srow < MAXSTRIDE && -pl.srow < MAXSTRIDE;
    if (blitpath != PATHGEN || ring.kind == RINGNONE || !fits) {
        blitcpp(pl);
        return;
    }
    uint8_t *code = ringreserve();
    int len = blitgen(pl, code);
#ifndef NDEBUG
    VY_ASSERT(len + CODESLOP <= RESERVEBYTES);
#endif
    blitrunner(ring.rx + (code - ring.rw), len);
}

void bblitinit() {
    if (ring.kind == RINGNONE && !ringmap(RINGWX)) ringmap(RINGRWX);
    blitpath = ring.kind == RINGNONE ? PATHCPP : PATHGEN;
    blitwide = widest();
    blitrunner = bblitrun;
}

} // namespace libg
