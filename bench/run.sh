#!/bin/sh
# Runs every benchmark of a release build: the Google Benchmark binaries, then
# the side-by-side scripts comparing our programs with the usual ones.
# usage: bench/run.sh BUILD_DIR
build=${1:?usage: bench/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in "$build"/benchmarks/*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true || status=1
done
for s in "$here"/*.sh; do
    [ "$(basename "$s")" = run.sh ] && continue
    echo "== $(basename "$s")"
    VY_BIN="$build/bin" VY_BUILD="$build" sh "$s" || status=1
done
exit $status
