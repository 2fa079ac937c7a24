// Key building and the in-memory sort of collate, on generated lines.
#include "collate/collate.h"

#include <benchmark/benchmark.h>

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
        int len = 5 + rng() % 26;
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

void setopts(std::vector<std::string> args) {
    collate::resetopts();
    std::vector<char *> argv{(char *)"collate"};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    collate::parseopts((int)argv.size() - 1, argv.data());
}

std::vector<collate::Line *> makelines(const std::vector<std::string> &text) {
    std::vector<collate::Line *> v;
    for (const std::string &s : text) v.push_back(collate::makeline(s.data(), s.size()));
    return v;
}

void freelines(std::vector<collate::Line *> &v) {
    for (collate::Line *l : v) collate::freeline(l);
    v.clear();
}

void encode(benchmark::State &st, std::vector<std::string> opts, bool fields) {
    setopts(opts);
    std::vector<std::string> text = fields ? fieldlines(100000, 1) : randomlines(100000, 1);
    std::vector<collate::Line *> v;
    for (const std::string &s : text) {
        collate::Line *l = collate::newline(s.size());
        memcpy(l->text, s.data(), s.size());
        v.push_back(l);
    }
    for (auto _ : st) {
        for (collate::Line *l : v) {
            collate::encodekey(l);
            if (!collate::keyinplace(l)) collate::freekey(l->key);
            l->key = nullptr;
        }
    }
    for (collate::Line *l : v) collate::freeline(l);
    st.SetItemsProcessed(st.iterations() * v.size());
}

void sortbench(benchmark::State &st, std::vector<std::string> opts, int kind) {
    setopts(opts);
    std::vector<std::string> text;
    if (kind == 0)
        text = randomlines(100000, 2);
    else if (kind == 1)
        text = fieldlines(100000, 2);
    else
        text.assign(100000, std::string(2000, 'x') + "\n");
    std::vector<collate::Line *> v = makelines(text);
    std::vector<void *> recs(v.size());
    for (auto _ : st) {
        st.PauseTiming();
        for (size_t i = 0; i < v.size(); i++) recs[i] = v[i];
        st.ResumeTiming();
        collate::sortlines(recs.data(), recs.size());
    }
    freelines(v);
    st.SetItemsProcessed(st.iterations() * recs.size());
}

} // namespace

BENCHMARK_CAPTURE(encode, plain, {}, false);
BENCHMARK_CAPTURE(encode, reverse, {"-r"}, false);
BENCHMARK_CAPTURE(encode, fold, {"-f"}, false);
BENCHMARK_CAPTURE(encode, numeric_k2, {"-k2,2n"}, true);
BENCHMARK_CAPTURE(encode, month_k4, {"-M", "-k4,4"}, true);
BENCHMARK_CAPTURE(encode, sep_k3, {"-t", " ", "-k3,3"}, true);

BENCHMARK_CAPTURE(sortbench, random_100k, {}, 0);
BENCHMARK_CAPTURE(sortbench, fields_k2n_100k, {"-k2,2n"}, 1);
BENCHMARK_CAPTURE(sortbench, identical2000_100k, {}, 2)->Iterations(3);

BENCHMARK_MAIN();
