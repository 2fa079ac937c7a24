// The graphics core's hot paths: segments, polygon fills, copying the screen
// to a window (beside a plain memcpy of the same bytes), and bitmap
// allocation. Each row is the median of five runs unless told otherwise.
#include "libg/libg.h"
#include "win32/store.h"

#include "report.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace libg;

const Rect screenrect = {{0, 0}, {1024, 768}};

// Segments of the given extent at the screen's depth, each one step over
// from the last so that they do not all hit the same bytes.
void lines(benchmark::State &state, Point delta, Rect clip) {
    Bitmap *b = balloc(screenrect, 1);
    b->clipr = clip;
    int i = 0;
    int64_t pixels = 0;
    // Pixels drawn; for a segment through a small clip rectangle, calls.
    int len = std::max(std::abs(delta.x), std::abs(delta.y));
    if (clip.max.x - clip.min.x < 1024) len = 1;
    for (auto _ : state) {
        Point p0 = ptmake(8 + i % 7, 8 + i % 5);
        if (clip.max.x - clip.min.x < 1024) p0 = ptmake(-400 + i % 7, -300 + i % 5);
        bline(b, p0, ptadd(p0, delta), 3, OPXOR);
        pixels += len;
        i++;
    }
    state.SetItemsProcessed(pixels);
    bfree(b);
}

void BM_bline_short_xmajor(benchmark::State &s) {
    lines(s, ptmake(10, 3), screenrect);
}
void BM_bline_short_ymajor(benchmark::State &s) {
    lines(s, ptmake(3, 10), screenrect);
}
void BM_bline_long_xmajor(benchmark::State &s) {
    lines(s, ptmake(1000, 377), screenrect);
}
void BM_bline_long_ymajor(benchmark::State &s) {
    lines(s, ptmake(377, 740), screenrect);
}
// Far outside, a long segment through a 100x100 clip rectangle.
void BM_bline_clipped(benchmark::State &s) {
    lines(s, ptmake(1800, 1400), rectmake(450, 350, 550, 450));
}

BENCHMARK(BM_bline_short_xmajor);
BENCHMARK(BM_bline_short_ymajor);
BENCHMARK(BM_bline_long_xmajor);
BENCHMARK(BM_bline_long_ymajor);
BENCHMARK(BM_bline_clipped);

void fills(benchmark::State &state, const std::vector<Point> &pts, int mask) {
    Bitmap *b = balloc(screenrect, 1);
    for (auto _ : state) bpolyfill(b, pts.data(), pts.size(), mask, 3, OPXOR);
    state.SetItemsProcessed(state.iterations());
    bfree(b);
}

// A clock hand: a long thin triangle at an angle.
void BM_bpolyfill_triangle(benchmark::State &s) {
    fills(s, {{500, 380}, {540, 400}, {590, 240}}, -1);
}

void BM_bpolyfill_star300(benchmark::State &s) {
    std::vector<Point> pts;
    for (int k = 0; k < 5; k++) {
        double a = (-90 + 144 * k) * M_PI / 180;
        pts.push_back(ptmake(512 + (int)lround(150 * cos(a)), 384 + (int)lround(150 * sin(a))));
    }
    fills(s, pts, -1);
}

BENCHMARK(BM_bpolyfill_triangle);
BENCHMARK(BM_bpolyfill_star300);

// A 1024x768 screen shown by a bare window; bytes are the 8-bit output.
void BM_scrupdate_1024x768(benchmark::State &state) {
    palette = mkpalette(colortable);
    dibinit();
    scrxlateinit();
    HWND hwnd = win32_barewindow(1024, 768);
    Win w{};
    w.r = screenrect;
    w.hwnd = hwnd;
    Win *tab[1] = {&w};
    wintab = tab;
    nwintab = 1;
    scrwin = 0;
    ballocinto(&screen, screenrect, 1);
    for (int i = 0; i < screen.rowwords * 768; i++) screen.base[i] = i * 2654435761u;
    for (auto _ : state) scrupdate(&screen, screen.r);
    state.SetBytesProcessed(state.iterations() * 1024 * 768);
    bdatafree(&screen);
    wintab = nullptr;
    nwintab = 0;
    win32_freewindow(hwnd);
    DeleteObject(palette);
}

// The translation alone, without the window.
void BM_scrxlate_1024x768(benchmark::State &state) {
    DeleteObject(mkpalette(colortable));
    scrxlateinit();
    std::vector<uint8_t> src(256 * 768), out(1024 * 768);
    for (size_t i = 0; i < src.size(); i++) src[i] = i * 131;
    for (auto _ : state) {
        for (int y = 0; y < 768; y++) scrxlaterow(out.data() + 1024 * y, src.data() + 256 * y, 256);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * out.size());
}

void BM_memcpy_1024x768(benchmark::State &state) {
    std::vector<uint8_t> from(1024 * 768, 7), to(1024 * 768);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * from.size());
}

BENCHMARK(BM_scrupdate_1024x768);
BENCHMARK(BM_scrxlate_1024x768);
BENCHMARK(BM_memcpy_1024x768);

// With one long-lived bitmap in the arena, as a program has its screen.
void allocfree(benchmark::State &state, Rect r) {
    Bitmap *keep = balloc(rectmake(0, 0, 64, 64), 1);
    for (auto _ : state) {
        Bitmap *b = balloc(r, 1);
        benchmark::DoNotOptimize(b->base);
        bfree(b);
    }
    state.SetItemsProcessed(state.iterations());
    bfree(keep);
}

void BM_arena_pair_32x32(benchmark::State &s) {
    allocfree(s, rectmake(0, 0, 32, 32));
}
// Freeing one larger than 100 by 100 compacts every time.
void BM_arena_pair_128x128(benchmark::State &s) {
    allocfree(s, rectmake(0, 0, 128, 128));
}

BENCHMARK(BM_arena_pair_32x32);
BENCHMARK(BM_arena_pair_128x128);

} // namespace

BENCH_MAIN()
