#!/bin/sh
# Runs every fuzz target of a build for a bounded time; fails on the first crash.
# usage: fuzz/run.sh BUILD_DIR   (FUZZ_SECONDS, default 60, per target)
set -e
build=${1:?usage: fuzz/run.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-60}
status=0
for target in "$build"/fuzzers/*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name ($seconds s)"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$build/crash-$name-" "$corpus" \
            > "$build/$name.log" 2>&1; then
        tail -40 "$build/$name.log"
        echo "FAILED: $name"
        status=1
    else
        grep -a -E 'stat::number_of_executed_units|Done' "$build/$name.log" | tail -2
    fi
done
exit $status
