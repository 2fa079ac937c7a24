#!/bin/sh
# usage: testing/stress.sh [rounds]
# The tests that start programs and threads, on a busy machine: the
# sanitizer builds' collate, relay and threads labels, run the given number
# of rounds (5) beside one busy loop per CPU, and every failure told with its
# test, its round and its output. Exits 1 when anything failed. Not part of
# make test: run it after changing collate, relay, the runtime or the tests'
# helpers. BUILD (build) and JOBS (the number of CPUs) as for make test; the
# builds are brought up to date first.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${BUILD:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
cpus=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$cpus}
labels='^(collate|relay|threads)$'
logs=$(mktemp -d "${TMPDIR:-/tmp}/stress.XXXXXX") || exit 2

# The sanitizer builds as make test makes them.
for kind in address thread; do
    dir=$build/$([ $kind = address ] && echo asan || echo tsan)
    cmake -G Ninja -Wno-dev -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=$kind \
        >"$logs/configure.$kind" 2>&1 || { cat "$logs/configure.$kind"; exit 2; }
    cmake --build "$dir" -j "$jobs" >"$logs/build.$kind" 2>&1 || { tail -40 "$logs/build.$kind"; exit 2; }
done

# The load, ended with the script however it ends.
busy=""
stopload() {
    for pid in $busy; do kill "$pid" 2>/dev/null; done
    busy=""
}
trap 'stopload; exit 2' HUP INT TERM
trap stopload EXIT
i=0
while [ $i -lt "$cpus" ]; do
    yes >/dev/null &
    busy="$busy $!"
    i=$((i + 1))
done
echo "load: $cpus busy loops beside the tests (ctest -j $jobs); logs in $logs"

# A failed test's result line and the output ctest prints under it, up to
# the next test's line.
failures() {
    awk '
        / Test +#[0-9]+: / && /\*\*\*|Failed|Timeout|Exception|Not Run/ && !/Passed/ { on = 1; print; next }
        on && (/^ *Start +[0-9]+: / || / Test +#[0-9]+: /) { on = 0 }
        on { print }
    ' "$1"
}

failed=0
round=1
while [ "$round" -le "$rounds" ]; do
    for stage in asan tsan; do
        log=$logs/$stage.$round
        if [ $stage = asan ]; then
            ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
                ctest --test-dir "$build/asan" -L "$labels" -j "$jobs" --output-on-failure \
                --timeout 60 >"$log" 2>&1
        else
            TSAN_OPTIONS=halt_on_error=1 \
                ctest --test-dir "$build/tsan" -L "$labels" -j "$jobs" --output-on-failure \
                --timeout 60 -E '^Relay\.RaisesOneInterruptPerDelBeforeItsBlockIsWritten$' \
                >"$log" 2>&1
        fi
        status=$?
        summary=$(grep -E '^[0-9]+% tests passed' "$log")
        echo "round $round, $stage: ${summary:-no summary (ctest status $status)}"
        if [ $status -ne 0 ]; then
            failed=$((failed + 1))
            echo "---- round $round, $stage: what failed, with its output ----"
            failures "$log"
            [ -n "$summary" ] || tail -20 "$log"
            echo "---- end of round $round, $stage ----"
        fi
    done
    round=$((round + 1))
done
stopload
if [ $failed -ne 0 ]; then
    echo "$failed of $((rounds * 2)) runs failed"
    exit 1
fi
echo "no failure in $rounds rounds of both builds"
