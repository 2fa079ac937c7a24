#!/bin/sh
# Copying one large file: our install against Debian's cp and install, and a
# plain read/write loop with the same 8192-byte buffer as the ceiling for that
# buffer size, side by side, to a new name and over an existing copy. Prints
# rates and ratios from the medians, and whether install meets its target:
# making the copy whole beside the destination and renaming it into place
# costs at most 5% over the loop that writes straight into the destination.
# VY_BIN: the built bin/ directory. INSTALL_COPY_MB: file size (default 1024).
set -e
target=0.95 # install's rate at least this share of the loop's
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
mb=${INSTALL_COPY_MB:-1024}
runs=${INSTALL_COPY_RUNS:-5}
command -v hyperfine >/dev/null || { echo "install_copy: hyperfine is not installed"; exit 1; }
command -v cc >/dev/null || { echo "install_copy: no C compiler for the loop"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/install_copy.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cat > "$work/loop.c" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char **argv) {
    static char buf[8192];
    int in = open(argv[1], O_RDONLY), out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    if (argc != 3 || in < 0 || out < 0) return 2;
    while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, n) != n) return 1;
    return n < 0;
}
EOF
cc -O2 -o "$work/loop" "$work/loop.c"

src="$work/src"
echo "install_copy: making $mb MiB of data; $runs runs each (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
dd if=/dev/urandom of="$src" bs=1048576 count="$mb" status=none

# Every run of the first set starts with no destination, so no command pays
# for truncating or removing the previous copy; the second set replaces a
# whole copy each time (the loop truncates it, install renames over it),
# where freeing the old file's blocks is part of the price.
hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "rm -f '$work'/dst" \
    --export-csv "$work/times.csv" \
    -n install "'$bin/install' '$src' '$work/dst'" \
    -n loop8192 "'$work/loop' '$src' '$work/dst'" \
    -n cp "cp '$src' '$work/dst'" \
    -n gnu-install "install '$src' '$work/dst'"
hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "cp '$src' '$work/dst' && sync -f '$work/dst'" \
    --export-csv "$work/over.csv" \
    -n install-over "'$bin/install' '$src' '$work/dst'" \
    -n loop8192-over "'$work/loop' '$src' '$work/dst'"

# Medians: one disturbed run on a busy machine moves the mean a lot.
awk -F, -v mb="$mb" -v target="$target" '
FNR > 1 { med[$1] = $4; mean[$1] = $2 }
END {
    printf "\n%d MiB copied; median and mean seconds, rate from the median:\n", mb
    for (c in med)
        printf "  %-14s %8.3f s %8.3f s  %6.2f GB/s\n", c, med[c], mean[c], mb * 1048576 / med[c] / 1e9
    r = med["loop8192"] / med["install"]
    printf "rate of install / loop8192:           %.3f (target >= %s): target %s; from means %.3f\n",
        r, target, (r >= target + 0 ? "met" : "NOT met"), mean["loop8192"] / mean["install"]
    r = med["loop8192-over"] / med["install-over"]
    printf "over a copy, install / loop8192:      %.3f (target >= %s): target %s; from means %.3f\n",
        r, target, (r >= target + 0 ? "met" : "NOT met"), mean["loop8192-over"] / mean["install-over"]
    printf "rate of install / cp:                 %.3f\n", med["cp"] / med["install"]
    printf "rate of install / gnu install:        %.3f\n", med["gnu-install"] / med["install"]
}' "$work/times.csv" "$work/over.csv"
