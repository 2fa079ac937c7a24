// The drawing half of the Windows stand-in: device contexts, logical palettes
// and the device-independent-bitmap call that puts 8-bit palette-index rows
// into a window. What a drawing call changes lands in the window's pixel
// store (store.h).
#pragma once

#include "win32/win32.h"

typedef struct HDC__ *HDC;
typedef struct HPALETTE__ *HPALETTE;
typedef struct HBRUSH__ *HBRUSH;
typedef void *HGDIOBJ;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Declared with one entry; callers allocate room for palNumEntries.
struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct BITMAPINFOHEADER {
    DWORD biSize; // 40
    LONG biWidth;
    LONG biHeight; // negative: rows run top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed; // 0: as many as the bit count allows
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The colour table follows the header. Under DIB_PAL_COLORS it is read as
// 16-bit indices into the palette selected in the device context, not as
// colours; the block is still sized for RGBQUAD entries.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

enum : DWORD {
    BI_RGB = 0,
};

enum : UINT {
    DIB_RGB_COLORS = 0,
    DIB_PAL_COLORS = 1,
    GDI_ERROR = 0xFFFFFFFF,
};

enum : DWORD {
    SRCCOPY = 0x00CC0020,
};

// Stock objects.
enum : int {
    WHITE_BRUSH = 0,
    DEFAULT_PALETTE = 15,
};

// A device context for the window's client area (null: the whole display,
// which the stand-in cannot draw on). Each call gives a fresh context with
// the default palette selected.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

HPALETTE CreatePalette(const LOGPALETTE *lp);
// Returns the palette selected before, or null on failure.
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forcebackground);
// Maps the selected palette's entries into the system palette; returns how
// many system entries changed, or GDI_ERROR.
UINT RealizePalette(HDC hdc);
// With a null entries pointer both return the number of entries there are.
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT n, PALETTEENTRY *entries);
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT n, PALETTEENTRY *entries);
HGDIOBJ GetStockObject(int which);
// Stock objects are left alone.
BOOL DeleteObject(HGDIOBJ obj);

// Draws the source rectangle of a DIB into the destination rectangle of the
// context's window, stretching by nearest pixel when the sizes differ. The
// stand-in takes 8-bit rows under DIB_PAL_COLORS with SRCCOPY. Returns the
// number of source rows drawn, or 0 on failure.
int StretchDIBits(HDC hdc, int xdst, int ydst, int wdst, int hdst, int xsrc, int ysrc, int wsrc,
                  int hsrc, const void *bits, const BITMAPINFO *bmi, UINT usage, DWORD rop);

// The calling thread's batch: how many drawing calls it may make before the
// desktop is told of them, which GdiFlush does at once. The stand-in draws
// every pixel at once whatever the limit; what waits is the desktop's copy
// to the screen. Here the limit starts at 1 (nothing waits); 0 sets that.
// GdiSetBatchLimit returns the limit before, GdiFlush TRUE.
DWORD GdiSetBatchLimit(DWORD limit);
DWORD GdiGetBatchLimit();
BOOL GdiFlush();
