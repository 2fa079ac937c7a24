// How the benchmark binaries print: every benchmark repeated (five times
// unless the command line says otherwise) and shown by its median alone, one
// row each, in colour only where the library's console would use it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// The value of --NAME=V (the last one given; a bare --NAME gives ""), else
// of NAME in capitals in the environment, else fallback: the library's flags
// read as the library reads them.
inline std::string flag(int argc, char **argv, const std::string &name, const char *fallback) {
    std::string env = name;
    std::transform(env.begin(), env.end(), env.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const char *e = getenv(env.c_str());
    std::string v = e ? e : fallback;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--" + name) v = "";
        if (a.rfind("--" + name + "=", 0) == 0) v = a.substr(name.size() + 3);
    }
    return v;
}

// Any value but 0, f, n, false, no or off (in either case) means yes.
inline bool yes(std::string v) {
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(v == "0" || v == "f" || v == "n" || v == "false" || v == "no" || v == "off");
}

// The console's options from --benchmark_color (auto, the default: colour
// when stdout is a terminal) and --benchmark_counters_tabular.
inline benchmark::ConsoleReporter::OutputOptions consoleoptions(int argc, char **argv) {
    std::string color = flag(argc, argv, "benchmark_color", "auto");
    const char *term = getenv("TERM");
    bool colour =
        color == "auto" ? isatty(STDOUT_FILENO) && term && strcmp(term, "dumb") != 0 : yes(color);
    bool tabular = yes(flag(argc, argv, "benchmark_counters_tabular", "false"));
    int o = (colour ? benchmark::ConsoleReporter::OO_Color : 0) |
            (tabular ? benchmark::ConsoleReporter::OO_Tabular : 0);
    return (benchmark::ConsoleReporter::OutputOptions)o;
}

// The console, keeping of each benchmark's repetitions only the median (and
// any run that failed).
class Console : public benchmark::ConsoleReporter {
  public:
    explicit Console(OutputOptions o) : ConsoleReporter(o) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &r : runs)
            if (r.error_occurred || r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                shown.push_back(r);
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
};

inline bool given(int argc, char **argv, const char *flag) {
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], flag, strlen(flag)) == 0) return true;
    return false;
}

// Runs the registered benchmarks with five repetitions reported as
// aggregates unless the command line asks otherwise, shown through rep (made
// with consoleoptions) unless another --benchmark_format is asked for.
// Returns main's status.
inline int run(int argc, char **argv, Console &rep) {
    std::vector<char *> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=5",
                aggr[] = "--benchmark_report_aggregates_only=true";
    if (!given(argc, argv, "--benchmark_repetitions")) {
        args.push_back(reps);
        if (!given(argc, argv, "--benchmark_report_aggregates_only")) args.push_back(aggr);
    }
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    if (flag(argc, argv, "benchmark_format", "console") == "console")
        benchmark::RunSpecifiedBenchmarks(&rep);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

// main for a binary that needs nothing more.
#define BENCH_MAIN()                                                                               \
    int main(int argc, char **argv) {                                                              \
        bench::Console rep(bench::consoleoptions(argc, argv));                                     \
        return bench::run(argc, argv, rep);                                                        \
    }
