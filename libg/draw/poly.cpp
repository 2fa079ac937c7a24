// Polygon outlines and scan-line fills.
//
// The fill keeps every side that is not horizontal as an edge, bucketed by
// the scan line it is on and sorted by x there; an edge steps down one scan
// line at a time with an integer remainder and moves to the next bucket.
// Spans run from the edge where the masked winding number turns nonzero to
// the one where it turns zero again.
#include "libg/draw/poly.h"
#include "libg/draw/line.h"
#include "libg/draw/screen.h"

namespace libg {

namespace {

struct Edge {
    int32_t x;     // on the current scan line
    int32_t y;     // the current scan line
    int32_t ymax;  // first scan line no longer covered
    int32_t step;  // whole x change per scan line, toward zero
    int32_t step1; // step and one more unit in the direction of travel
    int32_t err;
    int32_t rem; // |x extent| mod den
    int32_t den; // y extent
    int32_t dir; // +1 drawn downwards, -1 upwards
    Edge *next;
};

// Before the first edge whose x is at least e's.
void insert(Edge **list, Edge *e) {
    while (*list != nullptr && (*list)->x < e->x) list = &(*list)->next;
    e->next = *list;
    *list = e;
}

} // namespace

void bpoly(Bitmap *b, const Point *pts, int n, int value, int op) {
    Scrhold hold(b);
    if (n <= 0) return;
    // Each side runs from its vertex back to the previous one, and bline
    // leaves out its second end, so every vertex is drawn once.
    Point prev = pts[n - 1];
    for (int i = 0; i < n; i++) {
        bline(b, pts[i], prev, value, op);
        prev = pts[i];
    }
}

int bpolyfill(Bitmap *b, const Point *pts, int n, int mask, int value, int op) {
    Scrhold hold(b);
    if (n <= 0) return 1;
    Rect r = b->r;
    int32_t nrows = r.max.y > r.min.y ? r.max.y - r.min.y : 0;
    Edge *edges = (Edge *)vyr::mallocz(n * sizeof(Edge), 1);
    Edge **heads = (Edge **)vyr::mallocz(nrows * sizeof(Edge *), 1);
    if (edges == nullptr || heads == nullptr) {
        vyr::free(edges);
        vyr::free(heads);
        return 0;
    }

    Point prev = pts[n - 1];
    for (int i = 0; i < n; i++) {
        Point cur = pts[i];
        Point top = prev, bottom = cur;
        int dir = 1;
        if (cur.y < prev.y) {
            top = cur;
            bottom = prev;
            dir = -1;
        }
        prev = cur;
        if (top.y == bottom.y || bottom.y <= r.min.y || top.y >= r.max.y) continue;
        Edge *e = &edges[i];
        int32_t dx = bottom.x - top.x;
        e->x = top.x;
        e->y = top.y;
        e->ymax = bottom.y < r.max.y ? bottom.y : r.max.y;
        e->den = bottom.y - top.y;
        e->rem = (dx < 0 ? -dx : dx) % e->den;
        e->step = dx / e->den;
        e->step1 = dx >= 0 ? e->step + 1 : e->step - 1;
        e->err = 0;
        e->dir = dir;
        if (e->y < r.min.y) {
            int64_t k = r.min.y - e->y;
            int64_t t = (int64_t)e->rem * k;
            e->x += (int32_t)((k - t / e->den) * e->step + (t / e->den) * e->step1);
            e->err = (int32_t)(t % e->den);
            e->y = r.min.y;
        }
        insert(&heads[e->y - r.min.y], e);
    }

    for (int32_t y = r.min.y; y < r.max.y; y++) {
        Edge *e = heads[y - r.min.y];
        int w = 0;
        int32_t left = 0;
        while (e != nullptr) {
            Edge *next = e->next;
            int w1 = w + e->dir;
            if ((w1 & mask) != 0 && (w & mask) == 0) {
                left = e->x < r.min.x ? r.min.x : e->x;
            } else if ((w1 & mask) == 0 && (w & mask) != 0) {
                int32_t right = e->x > r.max.x ? r.max.x : e->x;
                if (right > left) bline(b, Point{left, y}, Point{right, y}, value, op);
            }
            w = w1;
            if (++e->y != e->ymax) {
                e->err += e->rem;
                if (e->err >= e->den) {
                    e->err -= e->den;
                    e->x += e->step1;
                } else {
                    e->x += e->step;
                }
                insert(&heads[e->y - r.min.y], e);
            }
            e = next;
        }
    }
    vyr::free(edges);
    vyr::free(heads);
    return 1;
}

} // namespace libg
