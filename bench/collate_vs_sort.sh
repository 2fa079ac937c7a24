#!/bin/sh
# collate against GNU sort in the C locale, single-threaded and with its
# default threads, and against the uutils sort (Debian's rust-coreutils)
# with its default threads, side by side in one run: wall time
# (hyperfine), the ratios of collate's time to each sort's, to the faster
# of the two with their default threads, and to collate's own with its
# runs in memory (-T /dev/shm) instead of on the disk (/tmp), and peak
# memory (/usr/bin/time). Each row says whether collate meets its target
# there. collate runs with its default threads (as many as the CPUs it may
# use).
# Times are medians of the timed runs; peak memory is from one more run.
# A line on stderr says what is being made or timed, as it starts.
# With VY_RESULTS set, each row's medians also go to
# $VY_RESULTS/collate_vs_sort.tsv (case, lines, series, command, median
# seconds), one line per command hyperfine ran, for the report's picture;
# the series "random" is the rows of random lines at 1M, 10M and 50M.
# usage: VY_BIN=build/bench/bin bench/collate_vs_sort.sh
#   BENCH_RUNS (default 5) timed runs per command (at most 3 for 10M and 50M lines)
#   BENCH_BIG=0 skips 10M lines, BENCH_HUGE=0 skips 50M lines (about 2 GB in /tmp)
#   BENCH_PIPE=0 skips 1.1e9 short lines through a pipe (2.2 GB; about three minutes)
#   VY_OLD=/path/to/collate: an older build (e.g. main's before a change),
#     timed on one thread against this one, the two run alternately
#   BENCH_CPU pins collate and single-threaded sort to one CPU (taskset -c),
#   BENCH_CPUS pins sort with its default threads to a list of CPUs,
#   BENCH_CASES="name ..." runs only those rows (and makes only their data)
set -e
# Targets, as collate's median time over the peer's in the same run:
t_1m_sort1=0.33 # 1M-line rows but those below, against sort --parallel=1
t_1m_sort=0.5   # the same rows, against sort with its default threads
t_keys=0.5      # -h and -V at 1M lines, against sort --parallel=1
t_easy=1.0      # presorted lines and equal long lines: no slower than sort --parallel=1
t_10m=0.5       # 10M lines, against sort --parallel=1
t_50m_shm=1.15  # 50M lines with the runs on the disk, against them in /dev/shm
t_best=0.4      # random lines at 1M, 10M and 50M, against the faster of the peers' default threads
t_pipe=0.5      # 1.1e9 lines "y" through a pipe at ulimit -n 1024, against sort -S 50M
t_old=1.05      # --parallel=1 against VY_OLD's --parallel=1
bin=${VY_BIN:?set VY_BIN to the built bin directory}
collate="$bin/collate"
runs=${BENCH_RUNS:-5}
big=${BENCH_BIG:-1}
huge=${BENCH_HUGE:-1}
pipe=${BENCH_PIPE:-1}
# The uutils sort is one name of the multi-call coreutils binary.
uutils=${BENCH_UUTILS:-/usr/lib/cargo/bin/coreutils/sort}
for tool in hyperfine /usr/bin/time sort awk base64 "$uutils"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "collate_vs_sort: $tool is missing (make bench-deps)"; exit 1; }
done
pin1= pinn=
if [ -n "$BENCH_CPU" ]; then pin1="taskset -c $BENCH_CPU"; fi
if [ -n "$BENCH_CPUS" ]; then pinn="taskset -c $BENCH_CPUS"; fi
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=
dir=$(mktemp -d "${TMPDIR:-/tmp}/collate_bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM

# Random lines of letters and digits, 5 to 30 bytes before the newline.
randomlines() {
    awk -v n="$1" -v seed="$2" 'BEGIN {
        srand(seed); a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        for (i = 0; i < n; i++) {
            len = 5 + int(rand() * 26); s = ""
            for (j = 0; j < len; j++) s = s substr(a, 1 + int(rand() * 62), 1)
            print s
        }
    }'
}

# n random lines of 20 to 60 bytes before the newline (about 41 MB a million),
# cut from random bytes in base64, which is quick enough for 50M lines.
longlines() {
    head -c $(( $1 * 31 )) /dev/urandom | base64 -w 4096 | awk -v seed="$2" 'BEGIN { srand(seed) } {
        s = $0
        while (length(s) >= 60) { len = 20 + int(rand() * 41); print substr(s, 1, len); s = substr(s, len + 1) }
    }' | head -n "$1"
}

results=
if [ -n "$VY_RESULTS" ]; then
    mkdir -p "$VY_RESULTS"
    results=$VY_RESULTS/collate_vs_sort.tsv
    printf 'case\tlines\tseries\tcommand\tseconds\n' > "$results"
fi

say() { # what starts now, on stderr, so that a log of the table stays a table
    echo "collate_vs_sort: $*" >&2
}

wanted() { # whether the row of that name is to be run
    [ -z "$BENCH_CASES" ] && return 0
    for c in $BENCH_CASES; do [ "$c" = "$1" ] && return 0; done
    return 1
}

say "1M lines, making data in $dir"
randomlines 1000000 1 > "$dir/random1m"
awk -v n=1000000 'BEGIN {
    srand(2); split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", mon, " ")
    for (i = 0; i < n; i++) {
        len = 3 + int(rand() * 8); w = ""
        for (j = 0; j < len; j++) w = w sprintf("%c", 97 + int(rand() * 26))
        printf "%s %d %d.%d %s\n", w, int(rand() * 100000), int(rand() * 1000), int(rand() * 10), mon[1 + int(rand() * 12)]
    }
}' > "$dir/fields1m"
awk -v n=1000000 'BEGIN { srand(3); for (i = 0; i < n; i++) printf "%d\n", int(rand() * 2000000000) - 1000000000 }' > "$dir/numbers1m"
# Sizes as du -h prints them, before a path: "1.5K", "12M", "900".
awk -v n=1000000 'BEGIN {
    srand(6); split("K M G T", unit, " ")
    for (i = 0; i < n; i++) {
        v = int(rand() * 1000); u = rand() < 0.8 ? unit[1 + int(rand() * 4)] : ""
        s = (v < 10 && u != "") ? sprintf("%d.%d%s", v, int(rand() * 10), u) : v u
        printf "%s\t/srv/d%d/f%d\n", s, int(rand() * 100), i
    }
}' > "$dir/sizes1m"
# Version strings: names, two to four numbers, now and then a pre-release
# and a file suffix, as a directory of release archives holds them.
awk -v n=1000000 'BEGIN {
    srand(7); split("libfoo zlib gtk pkg-config app", name, " ")
    split("-rc1 ~beta2 a -1", pre, " "); split(".tar.gz .tar.xz .zip", suf, " ")
    for (i = 0; i < n; i++) {
        v = name[1 + int(rand() * 5)] "-" int(rand() * 20)
        for (j = int(rand() * 3); j >= 0; j--) v = v "." int(rand() * 120)
        if (rand() < 0.3) v = v pre[1 + int(rand() * 4)]
        if (rand() < 0.7) v = v suf[1 + int(rand() * 3)]
        print v
    }
}' > "$dir/versions1m"
LC_ALL=C sort "$dir/random1m" > "$dir/sorted1m"
awk 'BEGIN { s = ""; for (i = 0; i < 2000; i++) s = s "x"; for (i = 0; i < 100000; i++) print s }' > "$dir/same2000"
if [ "$big" != 0 ] && wanted plain10m; then
    say "10M lines, making data"
    randomlines 10000000 4 > "$dir/random10m"
fi
if [ "$huge" != 0 ] && wanted plain50m; then
    say "50M lines, making data"
    longlines 50000000 5 > "$dir/random50m"
fi
# The data written back to the disk before anything is timed, and every
# timed run started with nothing waiting to be written (--prepare), so that
# no run pays for the writes of another.
sync

# name, input, options
cases="plain:random1m:
reverse:random1m:-r
numeric:numbers1m:-n
k2n:fields1m:-k2,2n
t_k3:fields1m:-t' ' -k3,3
unique:random1m:-u
month_k4:fields1m:-M -k4,4
human:sizes1m:-h
version:versions1m:-V
fold:random1m:-f
presorted:sorted1m:
same2000:same2000:"
if [ "$big" != 0 ]; then cases="$cases
plain10m:random10m:"; fi
if [ "$huge" != 0 ]; then cases="$cases
plain50m:random50m:"; fi

# targets NAME: the row's targets against sort --parallel=1, sort with its
# default threads, the faster peer with its default threads and the run in
# /dev/shm, "-" where it has none.
targets() {
    case $1 in
    human | version) echo "$t_keys - - -" ;;
    presorted | same2000) echo "$t_easy - - -" ;;
    plain) echo "$t_1m_sort1 $t_1m_sort $t_best -" ;;
    plain10m) echo "$t_10m - $t_best -" ;;
    plain50m) echo "- - $t_best ${shm:+$t_50m_shm}" ;;
    *) echo "$t_1m_sort1 $t_1m_sort - -" ;;
    esac
}

peak() { # peak resident memory in MB of one run
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

printf "\n(load average: %s)\n" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %8s %8s %8s %8s %8s %7s %7s %7s %7s %8s %8s %8s %8s %8s\n" case collate shm sort-1 sort \
    uutils "/sort-1" "/sort" "/best" "/shm" "MB ours" "MB s-1" "MB sort" "MB uu" "MB in"
echo "$cases" | while IFS=: read -r name input opts; do
    [ -n "$name" ] || continue
    wanted "$name" || continue
    f="$dir/$input"
    r=$runs
    case $name in plain10m | plain50m) r=$(( runs < 3 ? runs : 3 )) ;; esac
    csv="$dir/$name.csv"
    say "$name: timing, $r runs each, then peak memory"
    # Named commands keep the commas of the options out of the CSV; without
    # /dev/shm the run in memory is the same run on the disk.
    hyperfine -N --style none --warmup 1 --runs "$r" --prepare sync --export-csv "$csv" \
        -n collate "$pin1 $collate $opts -o /dev/null $f" \
        -n collate_shm "$pin1 $collate $opts ${shm:+-T $shm} -o /dev/null $f" \
        -n sort1 "$pin1 env LC_ALL=C sort --parallel=1 $opts -o /dev/null $f" \
        -n sort "$pinn env LC_ALL=C sort $opts -o /dev/null $f" \
        -n uutils "$pinn env LC_ALL=C $uutils $opts -o /dev/null $f" >/dev/null 2>&1
    # Memory: the options go through the shell once more, for the quoted blank.
    m1=$(eval peak "$collate" $opts -o /dev/null "$f")
    m2=$(eval peak env LC_ALL=C sort --parallel=1 $opts -o /dev/null "$f")
    m3=$(eval peak env LC_ALL=C sort $opts -o /dev/null "$f")
    m4=$(eval peak env LC_ALL=C "$uutils" $opts -o /dev/null "$f")
    insize=$(wc -c < "$f" | awk '{ printf "%.1f", $1 / 1048576 }')
    set -- $(targets "$name")
    awk -F, -v name="$name" -v m1="$m1" -v m2="$m2" -v m3="$m3" -v m4="$m4" -v in_="$insize" \
        -v t1="$1" -v tn="$2" -v tbest="$3" -v tshm="${4:--}" '
        function verdict(what, r, goal) {
            if (goal == "-") return ""
            return sprintf("; %s %.3f (target <= %s): target %s", what, r, goal,
                r <= goal + 0 ? "met" : "NOT met")
        }
        NR > 1 { t[NR - 1] = $4 }
        END {
            best = t[4] < t[5] ? t[4] : t[5]
            printf "%-10s %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f %7.2f %7.2f %7.2f %8s %8s %8s %8s %8s\n", name,
                t[1], t[2], t[3], t[4], t[5], t[1] / t[3], t[1] / t[4], t[1] / best, t[1] / t[2],
                m1, m2, m3, m4, in_
            v = verdict("/sort-1", t[1] / t[3], t1) verdict("/sort", t[1] / t[4], tn) \
                verdict("/best", t[1] / best, tbest) verdict("/shm", t[1] / t[2], tshm)
            if (v != "") printf "%10s %s\n", "", substr(v, 3)
        }' "$csv"
    if [ -n "$results" ]; then
        case $name in plain | plain10m | plain50m) series=random ;; *) series=- ;; esac
        lines=$(wc -l < "$f")
        awk -F, -v OFS='\t' -v name="$name" -v lines="$lines" -v series="$series" \
            'NR > 1 { print name, lines, series, $1, $4 }' "$csv" >> "$results"
    fi
done
echo "(times: median wall seconds; collate with its runs in /tmp, shm with them in /dev/shm;"
echo " uutils: the uutils sort; /sort-1, /sort, /best and /shm: collate's time over GNU sort's,"
echo " single-threaded and default, over the faster of GNU's and uutils' with their default"
echo " threads, and over its own with the runs in memory; MB: peak memory of one run and the input)"

# One thread against an older build (VY_OLD), alternately, pinned to one
# CPU (BENCH_CPU, else 0), so that a machine busy with other work weighs on
# both alike: the medians, their ratio and the spread of the ratios of the
# single pairs.
if [ -n "$VY_OLD" ] && [ -x "$VY_OLD" ] && wanted onethread; then
    say "onethread: $VY_OLD and $collate alternately, $runs pairs"
    wall() { # the wall seconds of one run
        s=$(date +%s.%N)
        taskset -c "${BENCH_CPU:-0}" "$@" > /dev/null
        e=$(date +%s.%N)
        echo "$s $e" | awk '{ printf "%.4f\n", $2 - $1 }'
    }
    printf "\n%-10s %8s %8s %8s %14s\n" case old new new/old "pairs min-max"
    for input in random1m random10m; do
        [ -f "$dir/$input" ] || continue
        : > "$dir/pairs"
        wall "$VY_OLD" --parallel=1 -T "$dir" "$dir/$input" > /dev/null # warm-up
        i=0
        while [ $i -lt "$runs" ]; do
            echo "$(wall "$VY_OLD" --parallel=1 -T "$dir" "$dir/$input") $(wall "$collate" --parallel=1 -T "$dir" "$dir/$input")" >> "$dir/pairs"
            i=$((i + 1))
        done
        awk -v t="$t_old" -v name="$input" '
            { o[NR] = $1; n[NR] = $2; r[NR] = $2 / $1 }
            function median(a, k, i, j, x) {
                for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
                return a[int((k + 1) / 2)]
            }
            END {
                mo = median(o, NR); mn = median(n, NR); median(r, NR)
                printf "%-10s %8.3f %8.3f %8.3f %6.3f-%-6.3f\n", name, mo, mn, mn / mo, r[1], r[NR]
                printf "%10s new/old %.3f (target <= %s): target %s\n", "", mn / mo, t, mn / mo <= t ? "met" : "NOT met"
            }' "$dir/pairs"
    done
    echo "(median wall seconds of alternate runs on one CPU; pairs: new/old of each pair)"
fi

# A long input through a pipe, as a user pipes one into a sorter: 1.1e9
# lines "y" (2.2 GB), under the usual limit of 1024 descriptors, beside GNU
# sort with a 50 MB buffer, once each. collate must finish, its resident
# memory the same at a tenth of the lines (flat as the input grows).
if [ "$pipe" != 0 ] && wanted pipe1100m; then
    say "pipe1100m: collate and sort, once each"
    onepipe() { # lines, command...: wall seconds and peak MB of the sorter at the end of the pipe
        n=$1
        shift
        ( ulimit -n 1024
          /usr/bin/time -f "%e %M" -o "$dir/pipe.time" sh -c "yes | head -n $n | $* | uniq -c" > "$dir/pipe.out" )
        if [ "$(cat "$dir/pipe.out")" != "$(printf '%7d y' "$n")" ]; then echo "failed"; return; fi
        awk '{ printf "%.2f %.1f\n", $1, $2 / 1024 }' "$dir/pipe.time"
    }
    set -- $(onepipe 110000000 "$collate" -T "$dir")
    c110=$2
    set -- $(onepipe 1100000000 "$collate" -T "$dir")
    ct=$1 cm=$2
    set -- $(onepipe 1100000000 env LC_ALL=C sort -S 50M -T "$dir")
    st=$1 sm=$2
    printf "\n%-10s %8s %8s %7s %8s %8s %12s\n" case collate sort "/sort" "MB ours" "MB sort" "MB ours 1/10"
    printf "%-10s %8s %8s %7s %8s %8s %12s\n" pipe1100m "$ct" "$st" \
        "$(awk -v a="$ct" -v b="$st" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')" "$cm" "$sm" "$c110"
    awk -v a="$ct" -v b="$st" -v t="$t_pipe" 'BEGIN {
        if (a == "failed" || b + 0 == 0) { printf "%10s collate or sort failed: target NOT met\n", ""; exit }
        printf "%10s /sort %.3f (target <= %s): target %s\n", "", a / b, t, a / b <= t ? "met" : "NOT met" }'
    echo "(wall seconds and peak MB of one run each; MB ours 1/10: collate's peak at 1.1e8 lines)"
    if [ -n "$results" ]; then
        printf 'pipe1100m\t1100000000\t-\tcollate\t%s\npipe1100m\t1100000000\t-\tsort\t%s\n' "$ct" "$st" >> "$results"
    fi
fi
