#!/bin/sh
# Copying one large file: our install against Debian's cp, the tool a user
# would otherwise pick, in the page cache: to a new name, over an existing
# copy, a sparse file (2 GiB with one block of data), and from another kind
# of file system (/dev/shm), where the kernel will not copy across and both
# read and write. The two commands take turns, pinned to one CPU, the order
# swapped every round, so that a machine busy with other work slows both
# alike; every round gives a ratio, and the median of the ratios is
# checked against install's target: at most 1.05 of cp's time for the
# whole file, new and over a copy. The spread of the ratios tells how
# noisy the machine was. Leaves its table in VY_RESULTS/install_copy.tsv
# when VY_RESULTS is set.
# VY_BIN: the built bin/ directory. INSTALL_COPY_MB: file size (default
# 1024); INSTALL_COPY_ROUNDS: rounds (default 9); INSTALL_COPY_CPU: the CPU
# (default the last one); INSTALL_COPY_SETTLE: seconds of pause before each
# run (default 1).
set -e
target=1.05 # install's time at most this share of cp's
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
mb=${INSTALL_COPY_MB:-1024}
rounds=${INSTALL_COPY_ROUNDS:-9}
cpu=${INSTALL_COPY_CPU:-$(($(nproc) - 1))}
settle=${INSTALL_COPY_SETTLE:-1}
command -v taskset >/dev/null || { echo "install_copy: taskset is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/install_copy.XXXXXX")
shm=""
trap 'rm -rf "$work" $shm' EXIT INT TERM

echo "install_copy: $mb MiB, $rounds rounds on CPU $cpu (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
dd if=/dev/urandom of="$work/src" bs=1048576 count="$mb" status=none
truncate -s 2G "$work/sparse"
dd if=/dev/urandom of="$work/sparse" bs=4096 count=1 seek=262144 conv=notrunc status=none
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != "$(stat -f -c %T "$work")" ]; then
    shm=$(mktemp /dev/shm/install_copy.XXXXXX)
    cp "$work/src" "$shm"
fi
cat "$work/src" > /dev/null # in the page cache from here on

# Seconds one run of the command takes, to the microsecond.
timed() {
    t0=$(date +%s%N)
    taskset -c "$cpu" "$@"
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}

# One round of a row: each command once, after the same preparation, which
# ends by writing back whatever is dirty, and a pause for the disk to
# settle, so that neither pays for the other or for the preparation.
# $1: the row; $2: source; $3: "new" (no destination) or "over" (a copy there).
round() {
    for who in $order; do
        rm -f "$work/dst"
        [ "$3" = over ] && cp "$2" "$work/dst"
        sync
        sleep "$settle"
        case $who in
        install) t=$(timed "$bin/install" "$2" "$work/dst") ;;
        cp) t=$(timed cp "$2" "$work/dst") ;;
        esac
        blocks=$(stat -c %b "$work/dst")
        printf '%s\t%s\t%s\t%s\n' "$1" "$who" "$t" "$blocks" >> "$work/times.tsv"
    done
}

: > "$work/times.tsv"
i=0
while [ $i -lt "$rounds" ]; do
    if [ $((i % 2)) = 0 ]; then order="install cp"; else order="cp install"; fi
    round new "$work/src" new
    round over "$work/src" over
    round sparse "$work/sparse" new
    [ -n "$shm" ] && round cross "$shm" new
    i=$((i + 1))
done
rm -f "$work/dst"

[ -n "$VY_RESULTS" ] && cp "$work/times.tsv" "$VY_RESULTS/install_copy.tsv"

# Per row: the median time of each, the median of the rounds' ratios, their
# spread, and the blocks each copy took.
awk -F'\t' -v target="$target" -v mb="$mb" '
function median(a, n,    i, j, x) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    if (!($1 in seen)) { seen[$1] = 1; rows[++nrows] = $1 }
    k = ++n[$1, $2]; t[$1, $2, k] = $3; b[$1, $2] = $4
}
END {
    printf "\n%d MiB; time of install / time of cp, per round; medians of %d rounds:\n", mb, n[rows[1], "cp"]
    printf "  %-7s %10s %10s %7s %7s %7s %13s %13s\n", "row", "install s", "cp s", "ratio", "min", "max", "install blk", "cp blk"
    for (r = 1; r <= nrows; r++) {
        row = rows[r]; m = n[row, "cp"]
        for (k = 1; k <= m; k++) { a[k] = t[row, "install", k]; c[k] = t[row, "cp", k]; q[k] = a[k] / c[k] }
        lo = hi = q[1]
        for (k = 2; k <= m; k++) { if (q[k] < lo) lo = q[k]; if (q[k] > hi) hi = q[k] }
        ratio[row] = median(q, m)
        printf "  %-7s %10.3f %10.3f %7.3f %7.3f %7.3f %13d %13d\n", row, median(a, m) / 1e6, median(c, m) / 1e6,
            ratio[row], lo, hi, b[row, "install"], b[row, "cp"]
    }
    for (row in ratio) if (row == "new" || row == "over")
        printf "%s: install takes %.3f of cp'"'"'s time (target <= %s): target %s\n", row, ratio[row], target,
            ratio[row] <= target + 0 ? "met" : "NOT met"
}' "$work/times.tsv"
