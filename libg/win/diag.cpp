// Diagnostics of the screen path: palette entries the display did not take,
// the speed of the copy into the window, and a stipple shown for a moment.
#include "libg/draw/blit.h"
#include "libg/draw/border.h"
#include "libg/draw/load.h"
#include "libg/draw/screen.h"
#include "libg/win/diag.h"
#include "win.h"

namespace libg {

namespace {

enum {
    NPALETTE = 256,
    SPEEDCOPIES = 256, // copies timed by scrspeed; with 4096 below, a rate in 2^20 pixels/s
    SPEEDSCALE = 4096,
    STIPPLEMS = 500,
};

// 16 rows of two bytes, alternately 0x22 0x22 and 0x88 0x88.
void stipplerows(uint8_t rows[32]) {
    for (int i = 0; i < 16; i++) rows[2 * i] = rows[2 * i + 1] = i % 2 == 0 ? 0x22 : 0x88;
}

int32_t floor8(int32_t v) {
    return v & ~7;
}

} // namespace

void palcheck(HWND hwnd, HPALETTE pal) {
    PALETTEENTRY sys[NPALETTE] = {}, log[NPALETTE] = {};
    HDC dc = GetDC(hwnd);
    SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    GetSystemPaletteEntries(dc, 0, NPALETTE, sys);
    UINT n = GetPaletteEntries(pal, 0, NPALETTE, log);
    ReleaseDC(hwnd, dc);
    for (UINT i = 0; i < n && i < NPALETTE; i++)
        if (sys[i].peRed != log[i].peRed || sys[i].peGreen != log[i].peGreen ||
            sys[i].peBlue != log[i].peBlue)
            vyr::fprint(2, "%d: sys = [%d %d %d] log = [%d %d %d]\n", (int)i, sys[i].peRed,
                        sys[i].peGreen, sys[i].peBlue, log[i].peRed, log[i].peGreen, log[i].peBlue);
}

double scrspeed() {
    Rect r = screen.r;
    int32_t x0 = floor8(r.min.x), e = floor8(r.max.x + 7) - x0;
    int32_t h = r.max.y - r.min.y;
    uint8_t *buf = (uint8_t *)vyr::mallocz((size_t)e * (h > 0 ? h : 0) + 1, 1);
    if (buf == nullptr) return 0;
    double t0 = vyr::realtime();
    for (int i = 0; i < SPEEDCOPIES; i++) vy_winload(scrwin, r, buf, ptmake(x0, r.min.y), e);
    GdiFlush();
    double t1 = vyr::realtime();
    vyr::free(buf);
    return (r.max.x - r.min.x) / (t1 - t0) * h / (double)SPEEDSCALE;
}

void scrstipple(Rect r) {
    uint8_t rows[32];
    stipplerows(rows);
    Bitmap *t = balloc(rectmake(0, 0, 16, 16), 0);
    Bitmap *b = t != nullptr ? balloc(r, 1) : nullptr;
    if (b != nullptr) {
        bload(t, t->r, rows);
        btexture(b, r, t, OPCOPY);
        scrupdate(b, r);
        bfree(b);
    }
    if (t != nullptr) bfree(t);
    vyr::sleep(STIPPLEMS);
}

} // namespace libg
