#!/bin/sh
# Runs every benchmark of a release build: the Google Benchmark binaries, then
# the side-by-side scripts comparing our programs with the usual ones, which
# also leave their figures in BUILD_DIR/results/; then draws the picture of
# those, BUILD_DIR/report.svg (bench/report.sh).
# usage: bench/run.sh BUILD_DIR
build=${1:?usage: bench/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
results=$build/results
rm -rf "$results"
mkdir -p "$results"
status=0
for b in "$build"/benchmarks/*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true || status=1
done
for s in "$here"/*.sh; do
    # collate_same.sh compares two builds named on its command line.
    case $(basename "$s") in run.sh | report.sh | collate_same.sh) continue ;; esac
    echo "== $(basename "$s")"
    VY_BIN="$build/bin" VY_BUILD="$build" VY_RESULTS="$results" sh "$s" || status=1
done
echo "== report"
sh "$here/report.sh" "$results" "$build/report.svg" || status=1
exit $status
