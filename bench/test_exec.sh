#!/bin/sh
# Start-up cost of test, which shell scripts run millions of times: one exec
# of `test -n x` against Debian's /usr/bin/test, side by side in one hyperfine
# run without a shell in between, under the C locale. Prints the ratio of
# the medians and whether it meets the target.
# VY_BIN: the built bin/ directory. TEST_EXEC_RUNS: runs per command.
set -e
target=0.65 # our test's time per exec at most this share of /usr/bin/test's
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
runs=${TEST_EXEC_RUNS:-3000}
command -v hyperfine >/dev/null || { echo "test_exec: hyperfine is not installed"; exit 1; }
[ -x /usr/bin/test ] || { echo "test_exec: no /usr/bin/test to compare with"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/test_exec.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

export LC_ALL=C
echo "test_exec: $runs runs each (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
hyperfine --style basic -N --warmup 300 --runs "$runs" \
    --export-csv "$work/times.csv" \
    -n test "$bin/test -n x" \
    -n debian "/usr/bin/test -n x"

# Medians: a few disturbed runs on a busy machine move the mean a lot.
awk -F, -v target="$target" '
NR > 1 { med[$1] = $4; mean[$1] = $2 }
END {
    printf "\nper exec, median and mean:\n"
    for (c in med) printf "  %-8s %7.3f ms %7.3f ms\n", c, med[c] * 1000, mean[c] * 1000
    r = med["test"] / med["debian"]
    printf "test / /usr/bin/test: %.3f (target <= %s): target %s; from means %.3f\n",
        r, target, (r <= target + 0 ? "met" : "NOT met"), mean["test"] / mean["debian"]
}' "$work/times.csv"
