// Area operations made of transfers: a frame along a rectangle, and a
// rectangle tiled with a texture, by doubling the tiled area with copies of
// itself wherever the operation lets the destination be overwritten.
#include "libg/draw/border.h"
#include "libg/draw/blit.h"
#include "libg/draw/screen.h"

namespace libg {

namespace {

// The grid line at or left of a, for tiles m wide.
int64_t gridline(int64_t a, int64_t m) {
    return floordiv(a, m) * m;
}

void tile(Bitmap *b, int64_t x, int64_t y, Bitmap *t, int op) {
    bblit(b, ptmake((int32_t)x, (int32_t)y), t, t->clipr, op);
}

// b onto itself: the area (x0, y0)-(x1, y1) to (x, y), as a plain copy.
void copy(Bitmap *b, int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    bblit(b, ptmake((int32_t)x, (int32_t)y), b,
          rectmake((int32_t)x0, (int32_t)y0, (int32_t)x1, (int32_t)y1), OPCOPY);
}

} // namespace

// The four bands are kept inside r and apart from each other, so that a
// frame wider than half of r covers r once rather than spilling past its
// far side and doubling up where the bands would cross.
void bborder(Bitmap *b, Rect r, int w, int op) {
    Scrhold hold(b);
    if (w < 0) {
        r = rectinset(r, w);
        w = -w;
    }
    if (w == 0) return;
    int32_t top = r.min.y + w < r.max.y ? r.min.y + w : r.max.y;
    int32_t bottom = r.max.y - w > top ? r.max.y - w : top;
    int32_t left = r.min.x + w < r.max.x ? r.min.x + w : r.max.x;
    int32_t right = r.max.x - w > left ? r.max.x - w : left;
    Rect bands[4] = {
        rectmake(r.min.x, r.min.y, r.max.x, top),
        rectmake(r.min.x, bottom, r.max.x, r.max.y),
        rectmake(r.min.x, top, left, bottom),
        rectmake(right, top, r.max.x, bottom),
    };
    for (Rect q : bands) bblit(b, q.min, b, q, op);
}

void btexture(Bitmap *b, Rect r, Bitmap *t, int op) {
    Scrhold hold(b);
    if (!rectclip(&r, b->clipr)) return;
    int64_t tw = (int64_t)t->clipr.max.x - t->clipr.min.x;
    int64_t th = (int64_t)t->clipr.max.y - t->clipr.min.y;
    if (tw <= 0 || th <= 0 || rectempty(r)) return;
    bdirty(b, r);
    int64_t x0 = gridline(r.min.x, tw), y0 = gridline(r.min.y, th);
    Rect clipr = b->clipr;
    b->clipr = r;

    int code = op & 15;
    if (code == OPCOPY || code == OPNOTS || code == OPCLR || code == OPSET) {
        // Each copy moves its area along one axis and starts inside r, so
        // clipping never shifts a copy against the grid.
        if (x0 != r.min.x || y0 != r.min.y) {
            // The first tile row and column from whole tiles; then the rest
            // starts on a grid point inside r.
            tile(b, x0, y0, t, op);
            tile(b, x0 + tw, y0, t, op);
            for (int64_t c = tw; x0 + tw + c < r.max.x; c *= 2)
                copy(b, x0 + tw + c, y0, x0 + tw, y0, x0 + tw + c, y0 + th);
            tile(b, x0, y0 + th, t, op);
            for (int64_t c = th; y0 + th + c < r.max.y; c *= 2)
                copy(b, x0, y0 + th + c, x0, y0 + th, x0 + tw, y0 + th + c);
            x0 += tw;
            y0 += th;
        }
        tile(b, x0, y0, t, op);
        for (int64_t c = tw; x0 + c < r.max.x; c *= 2) copy(b, x0 + c, y0, x0, y0, x0 + c, y0 + th);
        for (int64_t c = th; y0 + c < r.max.y; c *= 2) copy(b, x0, y0 + c, x0, y0, r.max.x, y0 + c);
    } else {
        for (int64_t y = y0; y < r.max.y; y += th)
            for (int64_t x = x0; x < r.max.x; x += tw) tile(b, x, y, t, op);
    }
    b->clipr = clipr;
}

} // namespace libg
