// The transfer's cost per call: each of the clock's transfers and the
// 1024x768 screen-sized ones in every same-depth case, under copy, xor and
// or, through the generated routines and through the C++ path, beside memcpy
// of the same bytes row by row and beside a plain byte-at-a-time copy loop
// (the ceiling for work done a byte at a time). The generated path also
// reports the share of its call spent building the routine. A summary of
// ratios follows the table, with the targets for the screen-sized transfers.
//
// Unless told otherwise on the command line the run is pinned to one
// processor and every benchmark is repeated, the summary taking medians.
#include "blit.h"
#include "report.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using namespace libg;

// Targets for the screen-sized transfers: the generated path's rate as a
// share of memcpy's, at least this much.
const double unshifted = 0.5; // the source and destination bits lined up
const double shifted = 0.3;   // every byte built from two of the source

// One transfer: a source of its own (or dst itself) and where it goes.
struct Shape {
    const char *name;
    int sd, dd;    // ldepths
    Rect sr;       // in the source
    Point p;       // in the destination
    bool same;     // the destination is the source
    Rect srcrect;  // the source bitmap's rectangle
    double target; // the least share of memcpy's rate; 0 for none
};

const Rect screenrect = {{0, 0}, {1040, 770}};

const Shape shapes[] = {
    {"16x16", 1, 1, {{0, 0}, {16, 16}}, {101, 57}, false, {{0, 0}, {16, 16}}, 0},
    {"54x23_eye", 1, 1, {{0, 0}, {54, 23}}, {301, 211}, false, {{0, 0}, {54, 23}}, 0},
    {"150x89_tail", 1, 1, {{0, 0}, {150, 89}}, {433, 401}, false, {{0, 0}, {150, 89}}, 0},
    {"150x300_body_1to2", 0, 1, {{0, 0}, {150, 300}}, {437, 234}, false, {{0, 0}, {150, 300}}, 0},
    {"1024x768_case0", 1, 1, {{0, 0}, {1024, 768}}, {0, 0}, false, screenrect, unshifted},
    {"1024x768_case1_shift", 1, 1, {{0, 0}, {1024, 768}}, {1, 0}, false, screenrect, shifted},
    {"1024x768_case2_shift", 1, 1, {{1, 0}, {1025, 768}}, {0, 0}, false, screenrect, shifted},
    {"1024x768_case3_back", 1, 1, {{0, 0}, {1024, 768}}, {4, 1}, true, screenrect, unshifted},
    {"1024x768_case4_back_shift", 1, 1, {{0, 0}, {1024, 768}}, {1, 1}, true, screenrect, shifted},
    {"1024x768_case5_back_shift", 1, 1, {{1, 0}, {1025, 768}}, {0, 1}, true, screenrect, shifted},
};

const int ops[] = {OPCOPY, OPXOR, OPOR};

// The peers copy destination rows from a source of the destination's depth.
struct Setup {
    Bitmap *dst, *src;
    int64_t rowbytes; // destination bytes a row changes
    int rows;

    Setup(const Shape &s, bool peer) {
        dst = balloc(screenrect, s.dd);
        src = s.same ? dst : balloc(s.srcrect, peer ? s.dd : s.sd);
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

// wide: the vectors of the generated routines, 0 for those bblitinit takes.
void blit(benchmark::State &state, const Shape &s, int op, int path, int wide) {
    bblitinit();
    if (path == PATHGEN && ring.kind == RINGNONE) {
        state.SkipWithError("no executable memory");
        return;
    }
    blitpath = path;
    if (wide != 0) blitwide = wide;
    Setup su(s, false);
    for (auto _ : state) {
        bblit(su.dst, s.p, su.src, s.sr, op);
        benchmark::ClobberMemory();
    }
    finish(state, su);
    if (path == PATHGEN) {
        // The share of a call spent deciding and building the routine: the
        // same calls again, timed whole and without running.
        using Clock = std::chrono::steady_clock;
        int n = (int)std::min<int64_t>(state.iterations(), 20000);
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < n; i++) bblit(su.dst, s.p, su.src, s.sr, op);
        Clock::time_point t1 = Clock::now();
        Blitplan pl;
        for (int i = 0; i < n; i++) {
            blitplan(&pl, su.dst, s.p, su.src, s.sr, op);
            benchmark::DoNotOptimize(blitgen(pl, ringreserve()));
        }
        Clock::time_point t2 = Clock::now();
        state.counters["gen%"] = 100.0 * (double)(t2 - t1).count() / (double)(t1 - t0).count();
    }
    bblitinit();
}

// Each destination row's bytes from a buffer of the source's row length.
void rowmemcpy(benchmark::State &state, const Shape &s) {
    Setup su(s, true);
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
    Setup su(s, true);
    int64_t srow = 4 * (int64_t)su.src->rowwords, drow = 4 * (int64_t)su.dst->rowwords;
    const uint8_t *from = (const uint8_t *)su.src->base;
    uint8_t *to = (uint8_t *)su.dst->base + (s.same ? drow : 0);
    for (auto _ : state) {
        for (int y = 0; y < su.rows; y++) copybytes(to + y * drow, from + y * srow, su.rowbytes);
        benchmark::ClobberMemory();
    }
    finish(state, su);
}

// Keeps each run's time per call for the summary; with repetitions, their
// median.
struct Result {
    double ns;
    double gen;
    bool median;
};
std::map<std::string, Result> results;

class Recorder : public bench::Console {
  public:
    using Console::Console;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || !(median || r.run_type == Run::RT_Iteration)) continue;
            Result &x = results[r.run_name.str()];
            if (x.median && !median) continue;
            x.median = median;
            x.ns = r.GetAdjustedRealTime();
            auto g = r.counters.find("gen%");
            x.gen = g == r.counters.end() ? 0 : (double)g->second;
        }
        Console::ReportRuns(runs);
    }
};

std::string opname(const Shape &s, int op) {
    return std::string(s.name) + "/op" + std::to_string(op);
}

void summary() {
    // Every figure compares the same bytes, so rates compare as inverse times.
    bool wide = widest() == WIDE32;
    printf("\n%-32s %9s %9s %9s %9s %8s %8s %8s %6s", "transfer", "gen ns", "cpp ns", "memcpy ns",
           "loop ns", "/memcpy", "/loop", "cpp/gen", "gen%");
    if (wide) printf(" %9s %8s", "gen16 ns", "/memcpy");
    printf("  target for /memcpy\n");
    for (const Shape &s : shapes)
        for (int op : ops) {
            std::string n = opname(s, op);
            std::string mn = "memcpy/" + std::string(s.name),
                        ln = "byteloop/" + std::string(s.name);
            if (!results.count("gen/" + n) || !results.count("cpp/" + n) || !results.count(mn) ||
                !results.count(ln))
                continue;
            const Result &g = results["gen/" + n], &c = results["cpp/" + n], &m = results[mn],
                         &l = results[ln];
            printf("%-32s %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f %8.2f %5.1f%%", n.c_str(), g.ns, c.ns,
                   m.ns, l.ns, m.ns / g.ns, l.ns / g.ns, c.ns / g.ns, g.gen);
            if (wide && results.count("gen16/" + n)) {
                const Result &g16 = results["gen16/" + n];
                printf(" %9.0f %8.2f", g16.ns, m.ns / g16.ns);
            } else if (wide)
                printf(" %9s %8s", "-", "-");
            if (s.target > 0)
                printf("  >= %.2f target %s", s.target,
                       m.ns / g.ns >= s.target ? "met" : "NOT met");
            printf("\n");
        }
    printf("/memcpy, /loop: the generated path's rate against memcpy's and the byte-at-a-time\n"
           "copy loop's; cpp/gen: the C++ path's time over the generated path's (routine\n"
           "building included); gen%%: the share of a call spent building its routine;\n"
           "gen16: the generated path held to 16-byte vectors where it takes 32. Each time is\n"
           "the median of the benchmark's repetitions.\n");
}

// The processor the run started on, so that the figures do not move between
// cores of a shared machine; left alone when already pinned.
void pin() {
    cpu_set_t set;
    int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) <= 1) return;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) printf("pinned to processor %d\n", cpu);
}

} // namespace

int main(int argc, char **argv) {
    pin();
    for (const Shape &s : shapes) {
        std::string n = s.name;
        for (int op : ops) {
            benchmark::RegisterBenchmark(("gen/" + opname(s, op)).c_str(), blit, s, op,
                                         (int)PATHGEN, 0);
            // Where the routines take 32-byte vectors, the 16-byte ones too.
            if (widest() == WIDE32)
                benchmark::RegisterBenchmark(("gen16/" + opname(s, op)).c_str(), blit, s, op,
                                             (int)PATHGEN, (int)WIDE16);
            benchmark::RegisterBenchmark(("cpp/" + opname(s, op)).c_str(), blit, s, op,
                                         (int)PATHCPP, 0);
        }
        benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), rowmemcpy, s);
        benchmark::RegisterBenchmark(("byteloop/" + n).c_str(), byteloop, s);
    }
    Recorder rec(bench::consoleoptions(argc, argv));
    int status = bench::run(argc, argv, rec);
    if (status == 0 && !results.empty()) summary();
    return status;
}
