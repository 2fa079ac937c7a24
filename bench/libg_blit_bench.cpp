// The transfer's cost per call: each of the clock's transfers and the
// 1024x768 screen-sized ones, through the generated routines and through
// the C++ path, beside memcpy of the same bytes row by row and beside a
// plain byte-at-a-time copy loop (the ceiling for work done a byte at a
// time). The generated path also reports the share of its call spent
// building the routine. A summary of ratios follows the table.
#include "blit.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace libg;

// One transfer: a source of its own (or dst itself) and where it goes.
struct Shape {
    const char *name;
    int sd, dd;   // ldepths
    Rect sr;      // in the source
    Point p;      // in the destination
    bool same;    // the destination is the source
    Rect srcrect; // the source bitmap's rectangle
};

const Rect screenrect = {{0, 0}, {1040, 770}};

const Shape shapes[] = {
    {"16x16", 1, 1, {{0, 0}, {16, 16}}, {101, 57}, false, {{0, 0}, {16, 16}}},
    {"54x23_eye", 1, 1, {{0, 0}, {54, 23}}, {301, 211}, false, {{0, 0}, {54, 23}}},
    {"150x89_tail", 1, 1, {{0, 0}, {150, 89}}, {433, 401}, false, {{0, 0}, {150, 89}}},
    {"150x300_body_1to2", 0, 1, {{0, 0}, {150, 300}}, {437, 234}, false, {{0, 0}, {150, 300}}},
    {"1024x768_case0", 1, 1, {{0, 0}, {1024, 768}}, {0, 0}, false, screenrect},
    {"1024x768_case1_shift", 1, 1, {{0, 0}, {1024, 768}}, {1, 0}, false, screenrect},
    {"1024x768_case2_shift", 1, 1, {{1, 0}, {1025, 768}}, {0, 0}, false, screenrect},
    {"1024x768_case3_back", 1, 1, {{0, 0}, {1024, 768}}, {4, 1}, true, screenrect},
    {"1024x768_case4_back_shift", 1, 1, {{0, 0}, {1024, 768}}, {1, 1}, true, screenrect},
    {"1024x768_case5_back_shift", 1, 1, {{1, 0}, {1025, 768}}, {0, 1}, true, screenrect},
};

struct Setup {
    Bitmap *dst, *src;
    int64_t rowbytes; // destination bytes a row changes
    int rows;

    explicit Setup(const Shape &s) {
        dst = balloc(screenrect, s.dd);
        src = s.same ? dst : balloc(s.srcrect, s.sd);
        for (Bitmap *b : {dst, src}) {
            uint8_t *p = (uint8_t *)b->base;
            for (int64_t i = 0; i < (int64_t)b->rowwords * 4 * (b->r.max.y - b->r.min.y); i++)
                p[i] = (uint8_t)(i * 2654435761u >> 13);
        }
        int64_t x = (int64_t)s.p.x << s.dd, w = (int64_t)(s.sr.max.x - s.sr.min.x) << s.dd;
        rowbytes = ((x + w - 1) >> 3) - (x >> 3) + 1;
        rows = s.sr.max.y - s.sr.min.y;
    }
    ~Setup() {
        if (src != dst) bfree(src);
        bfree(dst);
    }
};

void finish(benchmark::State &state, const Setup &su) {
    state.SetBytesProcessed(state.iterations() * su.rowbytes * su.rows);
}

void blit(benchmark::State &state, const Shape &s, int path) {
    bblitinit();
    if (path == PATHGEN && ring.kind == RINGNONE) {
        state.SkipWithError("no executable memory");
        return;
    }
    blitpath = path;
    Setup su(s);
    for (auto _ : state) {
        bblit(su.dst, s.p, su.src, s.sr, OPCOPY);
        benchmark::ClobberMemory();
    }
    finish(state, su);
    if (path == PATHGEN) {
        // The share of a call spent deciding and building the routine: the
        // same calls again, timed whole and without running.
        using Clock = std::chrono::steady_clock;
        int n = (int)std::min<int64_t>(state.iterations(), 20000);
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < n; i++) bblit(su.dst, s.p, su.src, s.sr, OPCOPY);
        Clock::time_point t1 = Clock::now();
        Blitplan pl;
        for (int i = 0; i < n; i++) {
            blitplan(&pl, su.dst, s.p, su.src, s.sr, OPCOPY);
            benchmark::DoNotOptimize(blitgen(pl, ringreserve()));
        }
        Clock::time_point t2 = Clock::now();
        state.counters["gen%"] = 100.0 * (double)(t2 - t1).count() / (double)(t1 - t0).count();
    }
    bblitinit();
}

// Each destination row's bytes from a buffer of the source's row length.
void rowmemcpy(benchmark::State &state, const Shape &s) {
    Setup su(s);
    int64_t srow = 4 * (int64_t)su.src->rowwords, drow = 4 * (int64_t)su.dst->rowwords;
    const uint8_t *from = (const uint8_t *)su.src->base;
    uint8_t *to = (uint8_t *)su.dst->base + (s.same ? drow : 0);
    for (auto _ : state) {
        for (int y = 0; y < su.rows; y++) memcpy(to + y * drow, from + y * srow, su.rowbytes);
        benchmark::ClobberMemory();
    }
    finish(state, su);
}

// The loop GCC would otherwise make into memcpy: built with
// -fno-tree-loop-distribute-patterns, and kept out of line so that it is
// compiled once, for any n.
[[gnu::noinline]] void copybytes(uint8_t *d, const uint8_t *s, int64_t n) {
    for (int64_t i = 0; i < n; i++) d[i] = s[i];
}

void byteloop(benchmark::State &state, const Shape &s) {
    Setup su(s);
    int64_t srow = 4 * (int64_t)su.src->rowwords, drow = 4 * (int64_t)su.dst->rowwords;
    const uint8_t *from = (const uint8_t *)su.src->base;
    uint8_t *to = (uint8_t *)su.dst->base + (s.same ? drow : 0);
    for (auto _ : state) {
        for (int y = 0; y < su.rows; y++) copybytes(to + y * drow, from + y * srow, su.rowbytes);
        benchmark::ClobberMemory();
    }
    finish(state, su);
}

// Keeps each run's time per call and bytes per second for the summary; with
// repetitions, their median.
struct Result {
    double ns;
    double bps;
    double gen;
    bool median;
};
std::map<std::string, Result> results;

class Recorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || !(median || r.run_type == Run::RT_Iteration)) continue;
            Result &x = results[r.run_name.str()];
            if (x.median && !median) continue;
            x.median = median;
            x.ns = r.GetAdjustedRealTime();
            auto b = r.counters.find("bytes_per_second");
            x.bps = b == r.counters.end() ? 0 : (double)b->second;
            auto g = r.counters.find("gen%");
            x.gen = g == r.counters.end() ? 0 : (double)g->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void summary() {
    printf("\n%-28s %10s %10s %8s %8s %10s %10s\n", "transfer", "gen ns", "cpp ns", "cpp/gen",
           "gen%", "memcpy ns", "vs loop");
    for (const Shape &s : shapes) {
        std::string n = s.name;
        if (!results.count("gen/" + n) || !results.count("cpp/" + n)) continue;
        const Result &g = results["gen/" + n], &c = results["cpp/" + n],
                     &m = results["memcpy/" + n];
        std::string loop = "-";
        if (results.count("byteloop/" + n)) {
            char buf[32];
            snprintf(buf, sizeof buf, "%.0f%%", 100 * g.bps / results["byteloop/" + n].bps);
            loop = buf;
        }
        printf("%-28s %10.0f %10.0f %8.2f %7.1f%% %10.0f %10s\n", s.name, g.ns, c.ns, c.ns / g.ns,
               g.gen, m.ns, loop.c_str());
    }
    printf("cpp/gen: the C++ path's time over the generated path's (routine building "
           "included);\nvs loop: the generated path's bytes per second against the byte-at-a-time "
           "copy loop's.\n");
}

} // namespace

int main(int argc, char **argv) {
    for (const Shape &s : shapes) {
        std::string n = s.name;
        benchmark::RegisterBenchmark(("gen/" + n).c_str(), blit, s, (int)PATHGEN);
        benchmark::RegisterBenchmark(("cpp/" + n).c_str(), blit, s, (int)PATHCPP);
        benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), rowmemcpy, s);
        if (s.sd == s.dd && s.sr.max.x - s.sr.min.x == 1024)
            benchmark::RegisterBenchmark(("byteloop/" + n).c_str(), byteloop, s);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();
    summary();
    return 0;
}
