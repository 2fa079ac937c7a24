// Device contexts, palettes and DIB drawing into a window's pixel store.
//
// The display behind the stand-in shows true colour: a palette index drawn
// through a context becomes the RGB of that entry of the palette selected in
// it. The system palette is kept only so that a program can compare it with
// its own: realising a palette copies its entries to the system palette's
// first entries.
#include "win32/gdi.h"
#include "storemark.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Gives out contexts, palettes and brushes as heap objects tagged with a kind, and draws 8-bit
// images through a context into its window's store. GetDC starts a context on the default palette,
// and SelectPalette swaps that pointer. StretchDIBits reads the selected palette at the moment it
// draws, so RealizePalette need not come first and changes no pixels. Drawing holds the window's
// storelock while it writes pixels and marks damage, then calls the window's changed hook after
// letting go. The system palette has its own lock.
enum ObjKind { PALETTE = 1, BRUSH, DC };

enum {
    SYSPALSIZE = 256,
    PALVERSION = 0x300,
};

// DeleteObject casts a handle straight to this to learn its kind, so it must stay at the start of
// every object. Stock objects are static and must never reach delete.
struct Obj {
    ObjKind kind;
    bool stock;
};

} // namespace

struct HPALETTE__ : Obj {
    std::vector<PALETTEENTRY> entries;
};

struct HBRUSH__ : Obj {
    uint32_t rgb;
};

// pal is never null: GetDC sets the default palette and SelectPalette refuses null, so the drawing
// and realising code follows it untested. The context does not own the palette, and ReleaseDC
// leaves it alone.
struct HDC__ : Obj {
    HWND hwnd;
    HPALETTE pal;
    BOOL background;
};

namespace {

// Two entries only, black and white; a table index of 2 or more drawn through it comes out black.
HPALETTE__ defaultpal{{PALETTE, true}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
HBRUSH__ whitebrush{{BRUSH, true}, 0xFFFFFF};

std::mutex syspallock;
PALETTEENTRY syspal[SYSPALSIZE];

thread_local DWORD batchlimit = 1;

bool isdc(HDC dc) {
    return dc != nullptr && dc->kind == DC;
}

} // namespace

void (*win32_gdiflushhook)();

DWORD GdiSetBatchLimit(DWORD limit) {
    DWORD old = batchlimit;
    // A limit of 0 is stored as 1, so GdiGetBatchLimit then reports 1.
    batchlimit = limit == 0 ? 1 : limit;
    return old;
}

DWORD GdiGetBatchLimit() {
    return batchlimit;
}

BOOL GdiFlush() {
    if (win32_gdiflushhook != nullptr) win32_gdiflushhook();
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    return new HDC__{{DC, false}, hwnd, &defaultpal, FALSE};
}

int ReleaseDC(HWND, HDC hdc) {
    if (!isdc(hdc)) return 0;
    delete hdc;
    return 1;
}

HPALETTE CreatePalette(const LOGPALETTE *lp) {
    if (lp == nullptr || lp->palVersion != PALVERSION || lp->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HPALETTE p = new HPALETTE__;
    p->kind = PALETTE;
    p->stock = false;
    // The entries are copied, so the caller may free its LOGPALETTE afterwards.
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return p;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forcebackground) {
    if (!isdc(hdc) || pal == nullptr || pal->kind != PALETTE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HPALETTE old = hdc->pal;
    hdc->pal = pal;
    hdc->background = forcebackground;
    return old;
}

UINT RealizePalette(HDC hdc) {
    if (!isdc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    // The default palette leaves the system palette as it is and counts no change.
    if (hdc->pal->stock) return 0;
    std::lock_guard<std::mutex> g(syspallock);
    const std::vector<PALETTEENTRY> &e = hdc->pal->entries;
    UINT changed = 0;
    for (size_t i = 0; i < e.size() && i < SYSPALSIZE; i++) {
        PALETTEENTRY &s = syspal[i];
        // Flags are left out of the comparison, since they are stored as 0. Realising the same
        // palette twice in a row thus returns 0 the second time. System entries past the palette's
        // end keep their earlier colours.
        if (s.peRed != e[i].peRed || s.peGreen != e[i].peGreen || s.peBlue != e[i].peBlue) {
            s = e[i];
            s.peFlags = 0;
            changed++;
        }
    }
    return changed;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT n, PALETTEENTRY *entries) {
    if (!isdc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (entries == nullptr) return SYSPALSIZE;
    std::lock_guard<std::mutex> g(syspallock);
    UINT k = 0;
    // Stops at the end of the table: start 250 with n 10 copies 6 entries and returns 6.
    for (; k < n && start + k < SYSPALSIZE; k++) entries[k] = syspal[start + k];
    return k;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT n, PALETTEENTRY *entries) {
    if (pal == nullptr || pal->kind != PALETTE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (entries == nullptr) return pal->entries.size();
    UINT k = 0;
    for (; k < n && start + k < pal->entries.size(); k++) entries[k] = pal->entries[start + k];
    return k;
}

HGDIOBJ GetStockObject(int which) {
    switch (which) {
    case WHITE_BRUSH: return &whitebrush;
    case DEFAULT_PALETTE: return &defaultpal;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ obj) {
    Obj *o = (Obj *)obj;
    if (o == nullptr || o->kind == DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    // Obj has no virtual destructor, so the delete must go through the concrete type, or a
    // palette's vector would not be released.
    if (o->kind == PALETTE)
        delete (HPALETTE)obj;
    else if (o->kind == BRUSH)
        delete (HBRUSH)obj;
    return TRUE;
}

int StretchDIBits(HDC hdc, int xdst, int ydst, int wdst, int hdst, int xsrc, int ysrc, int wsrc,
                  int hsrc, const void *bits, const BITMAPINFO *bmi, UINT usage, DWORD rop) {
    if (!isdc(hdc) || hdc->hwnd == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (bits == nullptr || bmi == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER &h = bmi->bmiHeader;
    if (h.biBitCount != 8 || h.biCompression != BI_RGB || usage != DIB_PAL_COLORS ||
        rop != SRCCOPY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (h.biWidth <= 0 || h.biHeight == 0 || wdst <= 0 || hdst <= 0 || wsrc <= 0 || hsrc <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    long width = h.biWidth;
    long height = h.biHeight < 0 ? -(long)h.biHeight : h.biHeight;
    bool topdown = h.biHeight < 0;
    // Rows are padded to whole 4-byte units: a width of 5 gives 71 / 32 * 4 = 8 bytes.
    long rowbytes = (width * 8 + 31) / 32 * 4;
    const BYTE *src = (const BYTE *)bits;

    // One RGB per source byte: through the index table into the palette.
    const WORD *index = (const WORD *)((const BYTE *)bmi + h.biSize);
    UINT nindex = h.biClrUsed != 0 && h.biClrUsed < 256 ? h.biClrUsed : 256;
    const std::vector<PALETTEENTRY> &pal = hdc->pal->entries;
    uint32_t rgb[256];
    for (int v = 0; v < 256; v++) {
        // Bytes beyond the index table fall back to palette entry 0, while a table index beyond
        // the palette gives black.
        WORD i = v < (int)nindex ? index[v] : 0;
        rgb[v] = 0;
        if (i < pal.size()) rgb[v] = pal[i].peRed << 16 | pal[i].peGreen << 8 | pal[i].peBlue;
    }

    HWND w = hdc->hwnd;
    RECT changed;
    {
        std::lock_guard<std::mutex> g(w->storelock);
        int x0 = std::max(xdst, 0), y0 = std::max(ydst, 0);
        int x1 = std::min(xdst + wdst, w->width), y1 = std::min(ydst + hdst, w->height);
        // Wholly clipped away: reported as drawn, with no damage marked and no hook called.
        if (x0 >= x1 || y0 >= y1) return hsrc;
        bool same = wdst == wsrc && hdst == hsrc;
        // Magnified by a whole factor k: every source pixel a k by k block,
        // each row of blocks written once and copied down.
        long k = wdst / wsrc;
        // Both directions must share the factor: 320 by 200 to 640 by 400 gives k = 2, while a
        // width of 800 also gives k = 2 but fails as 2 * 320 is not 800, and goes to the general
        // loop.
        bool blocks = !same && k > 1 && wdst == k * wsrc && hdst == k * hsrc;
        for (int y = y0; blocks && y < y1; y++) {
            uint32_t *d = w->pixels.data() + (size_t)y * w->width;
            // The first visible row is always built from the source, even in mid-block, because
            // the row above it was clipped and cannot be copied.
            if (y > y0 && (y - ydst) % k != 0) {
                std::copy(d - w->width + x0, d - w->width + x1, d + x0);
                continue;
            }
            long j = (y - ydst) / k;
            long row = topdown ? ysrc + j : ysrc + hsrc - 1 - j;
            if (row < 0 || row >= height) continue;
            const BYTE *s = src + row * rowbytes;
            for (int x = x0; x < x1;) {
                long i = (x - xdst) / k, col = xsrc + i;
                // A block cut by the left edge is shorter: with xdst -1 and k 3, the first fill
                // covers x 0 to 1 and the next starts at 2.
                int end = std::min((long)x1, xdst + (i + 1) * k);
                if (col >= 0 && col < width) std::fill(d + x, d + end, rgb[s[col]]);
                x = end;
            }
        }
        for (int y = y0; !blocks && y < y1; y++) {
            // Scaling rounds down to a source row: from 200 rows to 300, offset 2 reads row 400 /
            // 300 = 1.
            long j = same ? y - ydst : (long)(y - ydst) * hsrc / hdst;
            // Rows of a bottom-up image count from its last row, and the source
            // rectangle's origin is its lower left corner.
            long row = topdown ? ysrc + j : ysrc + hsrc - 1 - j;
            if (row < 0 || row >= height) continue;
            const BYTE *s = src + row * rowbytes;
            uint32_t *d = w->pixels.data() + (size_t)y * w->width;
            // When the whole visible span lies inside the source row, the column test for each
            // pixel can be dropped.
            if (same && xsrc + (x0 - xdst) >= 0 && xsrc + (x1 - xdst) <= width) {
                const BYTE *sp = s + xsrc + (x0 - xdst);
                for (int x = x0; x < x1; x++) d[x] = rgb[*sp++];
                continue;
            }
            for (int x = x0; x < x1; x++) {
                long i = same ? x - xdst : (long)(x - xdst) * wsrc / wdst;
                long col = xsrc + i;
                if (col >= 0 && col < width) d[x] = rgb[s[col]];
            }
        }
        changed = RECT{x0, y0, x1, y1};
        storemark(w, changed);
    }
    // Called with storelock released, since the mutex is not recursive and a hook that reads the
    // store has to lock it.
    if (w->changed != nullptr) w->changed(w, &changed);
    return hsrc;
}
