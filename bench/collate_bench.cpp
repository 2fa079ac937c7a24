// Key building and the in-memory sort of collate, on generated lines; each
// row the median of five runs unless told otherwise.
#include "collate/collate.h"

#include "report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Random lines of letters and digits, 5 to 30 bytes before the newline.
std::vector<std::string> randomlines(int n, unsigned seed) {
    static const char al[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
        std::string s;
        // The remainder runs from 0 to 25, which gives the 5 to 30 bytes; the newline comes on
        // top.
        int len = 5 + rng() % 26;
        // 62 is 26 + 26 + 10, the characters of al without its closing NUL, so no line gets a zero
        // byte.
        for (int j = 0; j < len; j++) s += al[rng() % 62];
        v.push_back(s + "\n");
    }
    return v;
}

// Lines like "word 123 45.6 Jan".
std::vector<std::string> fieldlines(int n, unsigned seed) {
    static const char *mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
        std::string w;
        int len = 3 + rng() % 8;
        for (int j = 0; j < len; j++) w += (char)('a' + rng() % 26);
        v.push_back(w + " " + std::to_string(rng() % 100000) + " " + std::to_string(rng() % 1000) +
                    "." + std::to_string(rng() % 10) + " " + mon[rng() % 12] + "\n");
    }
    return v;
}

// Sizes as du -h prints them, before a path, and release archive names.
std::vector<std::string> sizelines(int n, unsigned seed) {
    // The empty unit gives one line in five or so a bare number with no suffix.
    static const char *unit[] = {"K", "M", "G", "T", ""};
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    char buf[64];
    for (int i = 0; i < n; i++) {
        const char *u = unit[rng() % 5];
        unsigned x = rng() % 1000, tenth = rng() % 10, d = rng() % 100;
        // Only a single-digit size with a unit gets a decimal: x = 9, tenth = 5 and "K" print
        // "9.5K", while 312 prints "312K" and a unitless 9 stays "9". tenth is drawn either way,
        // so each line uses four random numbers whatever its form.
        if (x < 10 && *u)
            snprintf(buf, sizeof buf, "%u.%u%s\t/srv/d%u/f%d\n", x, tenth, u, d, i);
        else
            snprintf(buf, sizeof buf, "%u%s\t/srv/d%u/f%d\n", x, u, d, i);
        v.push_back(buf);
    }
    return v;
}

std::vector<std::string> versionlines(int n, unsigned seed) {
    static const char *name[] = {"libfoo", "zlib", "gtk", "pkg-config", "app"};
    // The empty string stands twice, so about two names in five carry no pre-release mark.
    static const char *pre[] = {"", "", "-rc1", "~beta2", "a"};
    static const char *suf[] = {"", ".tar.gz", ".tar.xz", ".zip"};
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    char buf[128];
    for (int i = 0; i < n; i++) {
        int len = snprintf(buf, sizeof buf, "%s-%u", name[rng() % 5], (unsigned)(rng() % 20));
        // Starting at 0, 1 or 2 and counting down to 0 adds one to three components, as in
        // "gtk-12.3.45". len is where the next piece goes; the longest line, about 39 bytes, stays
        // well inside buf, so the size left never runs out.
        for (int j = rng() % 3; j >= 0; j--)
            len += snprintf(buf + len, sizeof buf - len, ".%u", (unsigned)(rng() % 120));
        const char *p = pre[rng() % 5], *x = suf[rng() % 4];
        snprintf(buf + len, sizeof buf - len, "%s%s\n", p, x);
        v.push_back(buf);
    }
    return v;
}

enum Kind { RANDOM, FIELDS, SAME2000, SIZES, VERSIONS };

std::vector<std::string> textof(Kind kind, int n, unsigned seed) {
    switch (kind) {
    case RANDOM: return randomlines(n, seed);
    case FIELDS: return fieldlines(n, seed);
    case SIZES: return sizelines(n, seed);
    case VERSIONS: return versionlines(n, seed);
    // SAME2000 lands here and ignores the seed: n equal lines of 2001 bytes, about 200 MB for the
    // 100000 used below.
    default: return std::vector<std::string>(n, std::string(2000, 'x') + "\n");
    }
}

// Shared by the benchmarks: setopts must fill it before makelines or encodekey reads it.
collate::Opts opts;

void setopts(std::vector<std::string> args) {
    // Starting afresh keeps one benchmark's options out of the next.
    opts = collate::Opts{};
    std::vector<char *> argv{(char *)"collate"};
    for (std::string &a : args) argv.push_back(a.data());
    // The closing null matches main's argv and is left out of the count: {"-r"} gives argc 2.
    argv.push_back(nullptr);
    collate::parseopts(&opts, (int)argv.size() - 1, argv.data());
}

std::vector<collate::Line *> makelines(const std::vector<std::string> &text) {
    std::vector<collate::Line *> v;
    for (const std::string &s : text) v.push_back(collate::makeline(&opts, s.data(), s.size()));
    return v;
}

void freelines(std::vector<collate::Line *> &v) {
    for (collate::Line *l : v) collate::freeline(l);
    v.clear();
}

void encode(benchmark::State &st, std::vector<std::string> args, Kind kind) {
    setopts(args);
    std::vector<std::string> text = textof(kind, 100000, 1);
    std::vector<collate::Line *> v;
    // Built with newline and a copy of the text, leaving the key to be made inside the timed loop.
    for (const std::string &s : text) {
        collate::Line *l = collate::newline(s.size());
        memcpy(l->text, s.data(), s.size());
        v.push_back(l);
    }
    for (auto _ : st) {
        for (collate::Line *l : v) {
            collate::encodekey(&opts, l);
            // An in-place key has no storage of its own to free. The timing covers this release as
            // well as the encoding, and clearing the pointer lets every pass start without a key.
            if (!collate::keyinplace(l)) collate::freekey(l->key);
            l->key = nullptr;
        }
    }
    for (collate::Line *l : v) collate::freeline(l);
    st.SetItemsProcessed(st.iterations() * v.size());
}

void sortbench(benchmark::State &st, std::vector<std::string> args, Kind kind) {
    setopts(args);
    std::vector<std::string> text = textof(kind, 100000, 2);
    std::vector<collate::Line *> v = makelines(text);
    std::vector<void *> recs(v.size());
    for (auto _ : st) {
        st.PauseTiming();
        // Sorting reorders recs, so the generated order is put back, off the clock, before each
        // pass; otherwise later passes would sort sorted input. v keeps that order and owns the
        // lines.
        for (size_t i = 0; i < v.size(); i++) recs[i] = v[i];
        st.ResumeTiming();
        collate::sortlines(recs.data(), recs.size());
    }
    freelines(v);
    st.SetItemsProcessed(st.iterations() * recs.size());
}

} // namespace

BENCHMARK_CAPTURE(encode, plain, {}, RANDOM);
BENCHMARK_CAPTURE(encode, reverse, {"-r"}, RANDOM);
BENCHMARK_CAPTURE(encode, fold, {"-f"}, RANDOM);
BENCHMARK_CAPTURE(encode, numeric_k2, {"-k2,2n"}, FIELDS);
// The comma between the options splits the macro's arguments, but its variadic tail joins them
// again.
BENCHMARK_CAPTURE(encode, month_k4, {"-M", "-k4,4"}, FIELDS);
BENCHMARK_CAPTURE(encode, sep_k3, {"-t", " ", "-k3,3"}, FIELDS);
BENCHMARK_CAPTURE(encode, human, {"-h"}, SIZES);
BENCHMARK_CAPTURE(encode, version, {"-V"}, VERSIONS);
BENCHMARK_CAPTURE(encode, stable_k2, {"-s", "-k2,2"}, FIELDS);

BENCHMARK_CAPTURE(sortbench, random_100k, {}, RANDOM);
BENCHMARK_CAPTURE(sortbench, fields_k2n_100k, {"-k2,2n"}, FIELDS);
// The count is fixed at three passes instead of being chosen from the running time.
BENCHMARK_CAPTURE(sortbench, identical2000_100k, {}, SAME2000)->Iterations(3);
BENCHMARK_CAPTURE(sortbench, human_100k, {"-h"}, SIZES);
BENCHMARK_CAPTURE(sortbench, version_100k, {"-V"}, VERSIONS);

BENCH_MAIN()
