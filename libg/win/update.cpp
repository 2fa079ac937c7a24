// The path from screen to the window: the translation of 2-bit pixels into
// 8-bit palette indices in bands, the palette and DIB header every copy
// uses, and the sending of screen's changed rectangle.
#include "libg/draw/screen.h"
#include "libg/win/update.h"
#include "libg/win/window.h"

namespace libg {

int32_t scrwin;
int32_t scrzoom = 1;
Point scrneed;
uint8_t colortable[256][3];
uint8_t scrxlate[256][4];
HPALETTE palette;
BITMAPINFO *dibheader;
std::atomic<int32_t> scrunseen;

namespace {

enum {
    NCOLOR = 256,
    DIBHDRBYTES = 40,
    DIBBYTES = 1064, // the header and a colour table sized for 256 entries
    PALVERSION = 0x300,
};

// Palette index i holds grey level 85 * i: black first, white last.
const uint8_t grey[4] = {0, 85, 170, 255};

alignas(8) uint8_t dibblock[DIBBYTES];

// scrupdate without the flush of the thread's batch: the copies that
// changes of screen make wait for scrflush, and go to the screen with it.
void scrcopy(Bitmap *b, Rect r) {
    if (!scrseen()) return;
    Scrhold hold(b);
    VY_ASSERT(b->ldepth == 1);
    if (!rectclip(&r, b->r)) return;
    int32_t x0 = r.min.x & ~3;
    int32_t x1 = (r.max.x + 3) & ~3;
    int32_t width = x1 - x0;
    int32_t band = BANDBYTES / width;
    VY_ASSERT(band >= 1);
    // On the stack, not shared: the exit flush may run on another thread.
    alignas(16) uint8_t buf[BANDBYTES];
    int64_t rowbytes = bytesperrow(b);
    const uint8_t *src = pixbyte(b, x0, r.min.y);
    for (int32_t y = r.min.y; y < r.max.y;) {
        int32_t n = r.max.y - y < band ? r.max.y - y : band;
        for (int32_t k = 0; k < n; k++, src += rowbytes)
            scrxlaterow(buf + k * width, src, width / 4);
        vy_winload(scrwin, rectmake(r.min.x, y, r.max.x, y + n), buf, ptmake(x0, y), width);
        y += n;
    }
}

// bdirty's changed rectangles go through scrcopy in every program that has
// this file: every program that can make a window, as the window thread
// makes its palette and header here.
const bool sending = (
    scrsend = [](Rect r) { scrcopy(&screen, r); }, true);

} // namespace

Rect zoomrect(Rect r) {
    int32_t z = scrzoom;
    if (z == 1) return r;
    Point o = ptmake((int32_t)floordiv(r.min.x, z), (int32_t)floordiv(r.min.y, z));
    return rectmake(o.x, o.y, o.x + (r.max.x - r.min.x) / z, o.y + (r.max.y - r.min.y) / z);
}

int scrseen() {
    return !scrunseen;
}

void scrflush() {
    Scrhold hold;
    if (!rectempty(screen.dirtyr)) {
        scrcopy(&screen, screen.dirtyr);
        screen.dirtyr = Rect{};
        screen.dirtywaste = 0;
    }
    // What this thread's copies drew goes to the screen now, in one update:
    // the rectangles bdirty sent early along with this one.
    GdiFlush();
}

void scrxlaterow(uint8_t *out, const uint8_t *src, int n) {
    for (int i = n % 4; i > 0; i--, out += 4) memcpy(out, scrxlate[*src++], 4);
    for (int i = n / 4; i > 0; i--, out += 16, src += 4) {
        memcpy(out, scrxlate[src[0]], 4);
        memcpy(out + 4, scrxlate[src[1]], 4);
        memcpy(out + 8, scrxlate[src[2]], 4);
        memcpy(out + 12, scrxlate[src[3]], 4);
    }
}

void scrupdate(Bitmap *b, Rect r) {
    scrcopy(b, r);
    GdiFlush();
}

int vy_winload(int id, Rect r, const uint8_t *data, Point origin, int bpl) {
    Win *w = winlockid(id);
    if (w == nullptr) return 0;
    const uint8_t *p = data + (int64_t)(r.min.y - origin.y) * bpl + ((r.min.x & ~3) - origin.x);
    if (bpl % 4 != 0 || (uintptr_t)p % 4 != 0) {
        // Not with winlock or scrlock held: ending the program flushes the
        // screen, which takes them again.
        vyr::qunlock(&winlock);
        scrlockdrop();
        vyr::fatal("vy_winload: bad params %d %d %ux", bpl, origin.x, (unsigned)(uintptr_t)p);
    }
    HDC dc = GetDC(w->hwnd);
    SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    int32_t dx = r.max.x - r.min.x, dy = r.max.y - r.min.y, z = scrzoom;
    dibheader->bmiHeader.biWidth = bpl;
    dibheader->bmiHeader.biHeight = -dy;
    // Each pixel becomes a block of the window.
    StretchDIBits(dc, (r.min.x - w->r.min.x) * z, (r.min.y - w->r.min.y) * z, dx * z, dy * z,
                  r.min.x & 3, 0, dx, dy, p, dibheader, DIB_PAL_COLORS, SRCCOPY);
    ReleaseDC(w->hwnd, dc);
    vyr::qunlock(&winlock);
    return 1;
}

int colorindex(int red, int green, int blue) {
    for (int i = 0; i < NCOLOR; i++)
        if (colortable[i][0] == red && colortable[i][1] == green && colortable[i][2] == blue)
            return i;
    vyr::fatal("binit: could not find color [%d, %d, %d]", red, green, blue);
}

void scrxlateinit() {
    // Pixel values 0 to 3 run from white to black.
    uint8_t pix[4];
    for (int v = 0; v < 4; v++) pix[v] = colorindex(grey[3 - v], grey[3 - v], grey[3 - v]);
    for (int v = 0; v < NCOLOR; v++)
        for (int k = 0; k < 4; k++) scrxlate[v][k] = pix[(v >> (6 - 2 * k)) & 3];
}

HPALETTE mkpalette(uint8_t ct[256][3]) {
    alignas(8) uint8_t buf[sizeof(LOGPALETTE) + (NCOLOR - 1) * sizeof(PALETTEENTRY)] = {};
    LOGPALETTE *lp = (LOGPALETTE *)buf;
    lp->palVersion = PALVERSION;
    lp->palNumEntries = 4;
    for (int i = 0; i < 4; i++) lp->palPalEntry[i] = PALETTEENTRY{grey[i], grey[i], grey[i], 0};
    for (int i = 0; i < NCOLOR; i++) {
        ct[i][0] = lp->palPalEntry[i].peRed;
        ct[i][1] = lp->palPalEntry[i].peGreen;
        ct[i][2] = lp->palPalEntry[i].peBlue;
    }
    return CreatePalette(lp);
}

void dibinit() {
    memset(dibblock, 0, sizeof dibblock);
    BITMAPINFO *bi = (BITMAPINFO *)dibblock;
    bi->bmiHeader.biSize = DIBHDRBYTES;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biCompression = BI_RGB;
    // Read as indices into the selected palette, not as colours.
    uint16_t *index = (uint16_t *)(dibblock + DIBHDRBYTES);
    for (int i = 0; i < NCOLOR; i++) index[i] = i;
    dibheader = bi;
}

} // namespace libg
