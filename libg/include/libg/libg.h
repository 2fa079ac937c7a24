// libg, the raster graphics library of the clock: points and rectangles,
// bitmaps of 1 to 8 bits per pixel in memory arenas, transfers, lines,
// polygons and pixel loading, and, bound to one window, the screen bitmap,
// its copy to the window, events, fonts and the window thread.
#pragma once

#include "vyr/vyr.h"
#include "win32/gdi.h"

#include <cstdint>

namespace libg {

// ---- points and rectangles ----
// Plain values; a rectangle is half-open, empty when its width or height is
// 0 or less, and nothing here normalises one.

struct Point {
    int32_t x;
    int32_t y;
};

struct Rect {
    Point min;
    Point max;
};

Point ptmake(int32_t x, int32_t y);
Rect rectmake(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
Rect rectpts(Point min, Point max);
Rect rectcanon(Point p, Point q);
Point ptadd(Point a, Point b);
Point ptsub(Point a, Point b);
Point ptmul(Point p, int32_t n);
Point ptdiv(Point p, int32_t n);
Rect rectaddpt(Rect r, Point p);
Rect rectsubpt(Rect r, Point p);
Rect rectinset(Rect r, int32_t n);
Rect rectmul(Rect r, int32_t n);
Rect rectdiv(Rect r, int32_t n);
Rect rectshift(Rect r, int n); // n in -31..31
int pteq(Point a, Point b);
int recteq(Rect a, Rect b);
int ptinside(Point p, Rect r);
int rectinside(Rect a, Rect b);
int rectoverlap(Rect a, Rect b);
// Limits *r to b; 0 (and *r untouched) when they do not overlap.
int rectclip(Rect *r, Rect b);

// The print verbs for fmtinstall: "%P" takes a Point, "%R" a Rect, by value.
int Pconv(vyr::Fmt *f);
int Rconv(vyr::Fmt *f);

// ---- bitmaps and arenas ----
// Pixels: bytes left to right, the leftmost pixel in a byte's high bits; the
// byte of (x, y) is at base + 4 * (zero + y * rowwords) + x * bpp / 8 (floor).
// 0 is white and all ones black at every depth. Pixel data lives in arenas
// and moves when they are compacted: keep no data address across balloc,
// ballocinto or bfree.

struct Bitmap {
    Rect r;
    Rect clipr;     // drawing changes only pixels inside it
    int32_t ldepth; // log2 of the bits per pixel, 0..3
    Rect dirtyr;    // screen only: changed and not yet in the window
    int32_t dirtywaste;
    uint32_t *base;
    int32_t zero;
    int32_t rowwords;
};

struct Arena;

// Null with the error string set on failure.
Bitmap *balloc(Rect r, int ldepth);
Bitmap *ballocinto(Bitmap *b, Rect r, int ldepth);
void bfree(Bitmap *b);
void bdatafree(Bitmap *b); // the data only; the record stays, base null
void arenafree(Arena *a);
void arenacompact();

// ---- bit-block transfer, borders and textures ----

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
void bborder(Bitmap *b, Rect r, int w, int op);
void btexture(Bitmap *b, Rect r, Bitmap *t, int op);

// ---- lines and polygons ----
// value: the colour in the low bits of the pixel width; op: a raster
// operation code with the value as source.

// A segment as its walk sees it: the reference end (the one with the smaller
// major coordinate) and the extents.
struct Line {
    int32_t major0;
    int32_t minor0; // negated when mirrored
    uint8_t xmajor;
    uint8_t mirrored; // the minor coordinate falls as the major one grows
    int32_t dminor;
    int32_t dmajor;
};

// Draws p0 up to, not including, p1.
void bline(Bitmap *b, Point p0, Point p1, int value, int op);
// Replaces *p0 and *p1 by the first and last pixel inside clip (p0.x <= p1.x);
// 0 when no pixel remains.
int lineclip(Rect clip, Point *p0, Point *p1, Line *l);
void bpoly(Bitmap *b, const Point *pts, int n, int value, int op);
// Fills where (winding number & mask) is not 0: mask -1 for non-zero, 1 for
// even-odd. 0 when memory ran out (nothing drawn).
int bpolyfill(Bitmap *b, const Point *pts, int n, int mask, int value, int op);

// ---- loading pixels ----
// data: the rows of r in the bitmap's own byte layout, no padding between.

void bload(Bitmap *b, Rect r, const uint8_t *data);
void bloadrows(Bitmap *b, int miny, int maxy, const uint8_t *data);

// ---- the screen and its copy to the window ----

enum {
    BANDBYTES = 120000, // most bytes of 8-bit pixels in one copy to the window
};

// One window of the window thread.
struct Win {
    int32_t id;
    int32_t moved;  // its rectangle changed since the program took it
    int32_t mstate; // 0 inactive, 1 activated by a click, 2 active
    Rect r;         // screen coordinates, as last taken
    HWND hwnd;
};

extern Bitmap screen;
extern int32_t scrwin;
// Over screen (its record, pixels and changed area) against the exit flush,
// which runs on whichever thread ends the program: held by every operation
// that changes screen or may move its pixels (drawing into screen, bitmap
// allocation and release, which compact the arenas, the flushes, the
// reshape). It is taken before evlock and winlock, never inside them.
extern vyr::QLock scrlock;
// Holds scrlock while it lives, when b is screen (the default: always) and
// the calling thread does not hold it already: operations nest.
class Scrhold {
  public:
    explicit Scrhold(const Bitmap *b = &screen);
    ~Scrhold();
    Scrhold(const Scrhold &) = delete;
    Scrhold &operator=(const Scrhold &) = delete;

  private:
    bool took;
};
// Lets go of scrlock if the calling thread holds it, on a way out of the
// program from inside an operation: the exit flush, maybe already waiting
// on another thread, takes it again.
void scrlockdrop();
// Set by the program: copy every change at once, or always merge changes.
extern int32_t dirtyimmediate;
extern int32_t dirtyalways;
// Newest first; guarded by winlock, which also covers every Win, the cursor
// image and every drawing into a window. No other lock is taken inside it.
extern Win **wintab;
extern int32_t nwintab;
extern vyr::QLock winlock;
extern uint8_t colortable[256][3];
extern uint8_t scrxlate[256][4];
// Made on the window thread before any window exists.
extern HPALETTE palette;
extern BITMAPINFO *dibheader;

void bdirty(Bitmap *b, Rect r);
void scrflush();
void scrupdate(Bitmap *b, Rect r);
void scrxlaterow(uint8_t *out, const uint8_t *src, int n);
// 1, or 0 when the window is unknown.
int vy_winload(int id, Rect r, const uint8_t *data, Point origin, int bpl);
int colorindex(int red, int green, int blue);
void scrxlateinit();
HPALETTE mkpalette(uint8_t ct[256][3]);
void dibinit();
// The caller holds winlock.
Win *winbyid(int id);
Win *winbyhwnd(HWND hwnd);

// ---- graphics start-up ----

extern int evrfd; // read end of the event pipe

void binit(void (*errfn)(const char *msg), const char *fontpath, const char *label);
void libgerror(const char *msg);
void scrreshape();
// Supplied by the program: redraw after screen was re-allocated at r.
void onreshape(Rect r);
void screxitflush();
void scrnoexitflush();
Rect scrrect(Rect *r);

// ---- fonts ----

struct Fontrange {
    uint16_t min;
    uint16_t max;
    int32_t offset;
    char *file;
    void *unused;
};

struct Font {
    char *name;
    uint8_t height;
    int8_t ascent;
    int16_t nrange;
    Fontrange **ranges;
};

extern Font *mainfont; // loaded by binit

Font *fontload(const char *path);
const char *skipspace(const char *p);

// ---- events ----

enum {
    EVMOUSE = 1,
    EVKEY = 2,
    NSLAVE = 32,
    EVDATA = 8320,
};

struct Mouse {
    int32_t buttons; // 1 left, 2 middle (or shifted right), 4 right
    Point xy;
    int32_t ticks;
};

struct Event {
    int32_t key;
    Mouse mouse;
    int32_t count;
    uint8_t bytes[EVDATA];
};

void eventinit(int flags);
int eventtimer(int key, int period);
int eventfile(int key, int fd, int n);
int eventready(int mask);
int mouseready();
int keyready();
int eventwait(int mask, Event *e);
int eventnext(Event *e);
Mouse eventmouse();
int eventkey();

// ---- windows, cursor and clipboard ----

struct Cursor {
    Point offset; // of the image's corner from the pointer
    uint8_t white[32];
    uint8_t black[32]; // wins over white
};

struct Winreq {
    Rect r;
    const char *label;
    // Why the window could not be made, for the asking thread's error
    // string (each thread has its own).
    char err[vyr::ERRMAX];
};

int wininit(int *fdp, Rect *rp, uint8_t ct[256][3]);
int wincreate(Rect *r, const char *label);
int winreshape(int id, Rect *out);
Rect winrect(Win *w);
void winerrstr();
void wincursor(Cursor *cur);
void winmovemouse(int x, int y);
int clipread(char *buf, int n);
int clipwrite(const char *text, int n);

// ---- screen diagnostics ----

void palcheck(HWND hwnd, HPALETTE pal);
double scrspeed();
void scrstipple(Rect r);

} // namespace libg
