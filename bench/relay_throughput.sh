#!/bin/sh
# Bytes through relay: `relay cat` against the same pipeline built from plain
# cat, and from a plain read/write loop with relay's 1000-byte buffer (the
# ceiling for that buffer size), side by side in one hyperfine run. Every
# pipeline has the same shape: file -> stage -> pipe -> cat -> /dev/null.
# The same again with the input coming through a pipe (cat file | stage ...),
# where relay, whenever no input is there, waits on its command's pipe as
# well, so as to end as soon as the command has gone.
# The data holds no DEL byte, so relay raises no interrupt (one would reach
# hyperfine's process group). Prints rates and ratios from the medians, and
# whether relay meets its target.
# VY_BIN: the built bin/ directory. RELAY_MB: data size (default 256).
set -e
target=0.95 # relay's rate at least this share of the loop's
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
mb=${RELAY_MB:-256}
runs=${RELAY_RUNS:-10}
command -v hyperfine >/dev/null || { echo "relay_throughput: hyperfine is not installed"; exit 1; }
command -v cc >/dev/null || { echo "relay_throughput: no C compiler for the loop"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/relay_throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cat > "$work/loop.c" <<'END'
#include <unistd.h>
int main(void) {
    static char buf[1000];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0)
        if (write(1, buf, n) != n) return 1;
    return n < 0;
}
END
cc -O2 -o "$work/loop" "$work/loop.c"

data="$work/data"
echo "relay_throughput: making $mb MiB of data; $runs runs each (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
head -c $((mb * 1048576)) /dev/urandom | tr '\177' '\176' > "$data"

hyperfine --style basic --warmup 2 --runs "$runs" \
    --export-csv "$work/times.csv" \
    -n relay "'$bin/relay' cat < '$data' > /dev/null" \
    -n loop1000 "'$work/loop' < '$data' | cat > /dev/null" \
    -n cat "cat < '$data' | cat > /dev/null" \
    -n relay-piped "cat '$data' | '$bin/relay' cat > /dev/null" \
    -n loop1000-piped "cat '$data' | '$work/loop' | cat > /dev/null"

# Medians: one disturbed run on a busy machine moves the mean a lot.
awk -F, -v mb="$mb" -v target="$target" '
NR > 1 { med[$1] = $4; mean[$1] = $2 }
END {
    printf "\n%d MiB relayed; median and mean seconds, rate from the median:\n", mb
    for (c in med)
        printf "  %-15s %8.3f s %8.3f s  %7.1f MB/s\n", c, med[c], mean[c], mb * 1048576 / med[c] / 1e6
    r = med["loop1000"] / med["relay"]
    printf "rate of relay cat / loop1000: %.3f (target >= %s): target %s; from means %.3f\n",
        r, target, (r >= target + 0 ? "met" : "NOT met"), mean["loop1000"] / mean["relay"]
    printf "rate of relay cat / cat:      %.3f\n", med["cat"] / med["relay"]
    printf "input through a pipe: rate of relay cat / loop1000: %.3f\n",
        med["loop1000-piped"] / med["relay-piped"]
}' "$work/times.csv"
