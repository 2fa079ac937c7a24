#!/bin/sh
# What the running clock costs: purrdial animating on an X server of its own
# for 20 seconds, against the peer (Debian's x11-apps clock, redrawing once a
# second) run the same way, each on one CPU of its own (taskset), the two
# taking turns, three times. CPU use is the time the process's threads ran
# (from /proc/<pid>/task/*/schedstat, in nanoseconds; user + system ticks of
# /proc/<pid>/stat where that is missing) over wall time, counted after a
# second of settling so that start-up is left out, with the X server's own
# share beside it; purrdial once more minimised under a window manager
# (openbox, if installed); and purrdial on Wayland alone, with DISPLAY unset,
# on weston (if installed) nested in the X server, weston's own share beside
# it. Prints percentages of one core for each run, the medians and their
# ratios. Targets: purrdial at most 0.1% of one core and the X server at most
# 0.1% on its behalf while it is seen, purrdial at most 0.02% while
# minimised, and on Wayland at most 1.2 times what it costs on X.
# VY_BIN: the built bin/ directory. PURRDIAL_SECONDS: how long (default 20).
# PURRDIAL_RUNS: how many turns (default 3). PURRDIAL_CPU: the CPU to pin to.
# With VY_RESULTS set, the medians also go to $VY_RESULTS/purrdial_cpu.tsv
# (clock, percent of one core) for the report's picture.
set -e
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
seconds=${PURRDIAL_SECONDS:-20}
runs=${PURRDIAL_RUNS:-3}
cpu=${PURRDIAL_CPU:-1}
settle=1
target=0.1    # purrdial's CPU use at most this many percent of one core, seen
xtarget=0.1   # the X server's on its behalf
mintarget=0.02 # purrdial's, minimised
wltarget=1.2  # purrdial on Wayland over purrdial on X
root=$(cd "$(dirname "$0")/.." && pwd)
peer="xclock -update 1"
for tool in Xvfb ${peer%% *}; do
    command -v $tool >/dev/null || { echo "purrdial_cpu: $tool is not installed"; exit 1; }
done
[ -x "$bin/purrdial" ] || { echo "purrdial_cpu: $bin/purrdial is not built"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/purrdial_cpu.XXXXXX")
server=
client=
compositor=
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || :
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || :
    [ -n "$compositor" ] && kill "$compositor" 2>/dev/null || :
    [ -n "$server" ] && kill "$server" 2>/dev/null || :
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

tck=$(getconf CLK_TCK)

# The CPU time of a process (all its threads), in seconds.
cputime() {
    if cat /proc/$1/task/*/schedstat >/dev/null 2>&1; then
        cat /proc/$1/task/*/schedstat | awk '{ ns += $1 } END { printf "%.9f\n", ns / 1e9 }'
    else
        awk -v tck="$tck" '{ sub(/^.*\) /, ""); printf "%.9f\n", ($12 + $13) / tck }' "/proc/$1/stat"
    fi
}

pin=
command -v taskset >/dev/null && pin="taskset -c $cpu"

now() {
    date +%s.%N
}

# measure NAME COMMAND...: runs the command on a fresh server and prints one
# line of figures; leaves "percent" and "xpercent" (the server's) for the
# caller. With minimise set, a window manager runs on the server and the
# window is minimised before the figures are taken. With wayland set, weston
# runs on the server, the command on weston with DISPLAY unset, and the
# server's figure is weston's.
wm=
measure() {
    name=$1
    shift
    : > "$work/display"
    Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
    server=$!
    for i in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "purrdial_cpu: Xvfb did not start"; exit 1; }
    display=:$(cat "$work/display")
    clientenv="DISPLAY=$display"
    shown=$server
    if [ -n "$wayland" ]; then
        rm -rf "$work/run"
        mkdir -m 700 "$work/run"
        DISPLAY="$display" XDG_RUNTIME_DIR="$work/run" weston --backend=x11-backend.so \
            --socket=bench --width=800 --height=600 --use-pixman --idle-time=0 --no-config \
            >/dev/null 2>&1 &
        compositor=$!
        for i in $(seq 100); do
            [ -S "$work/run/bench" ] && break
            sleep 0.1
        done
        [ -S "$work/run/bench" ] || { echo "purrdial_cpu: weston did not start"; exit 1; }
        sleep 1 # its shell drawn
        clientenv="-u DISPLAY XDG_RUNTIME_DIR=$work/run WAYLAND_DISPLAY=bench"
        shown=$compositor
    fi
    if [ -n "$minimise" ]; then
        DISPLAY="$display" openbox --sm-disable >/dev/null 2>&1 &
        wm=$!
        sleep 1
    fi

    start=$(now)
    # shellcheck disable=SC2086 # clientenv is words for env
    $pin env $clientenv vyr="$root/share" TZ=GMT0 "$@" >/dev/null 2>"$work/err" &
    client=$!
    sleep $settle
    kill -0 "$client" 2>/dev/null || { echo "purrdial_cpu: $name ended:"; cat "$work/err"; exit 1; }
    if [ -n "$minimise" ]; then
        DISPLAY="$display" xdotool search --name '^purr dial$' windowminimize
        sleep $settle
    fi
    t0=$(now)
    c0=$(cputime "$client")
    s0=$(cputime "$shown")
    sleep "$seconds"
    t1=$(now)
    c1=$(cputime "$client")
    s1=$(cputime "$shown")
    kill "$client"
    wait "$client" 2>/dev/null || :
    client=
    if [ -n "$wm" ]; then
        kill "$wm"
        wait "$wm" 2>/dev/null || :
        wm=
    fi
    if [ -n "$compositor" ]; then
        kill "$compositor"
        wait "$compositor" 2>/dev/null || :
        compositor=
    fi
    kill "$server"
    wait "$server" 2>/dev/null || :
    server=

    percent=$(echo "$c0 $c1 $t0 $t1" | awk '{ printf "%.4f", 100 * ($2 - $1) / ($4 - $3) }')
    xpercent=$(echo "$s0 $s1 $t0 $t1" | awk '{ printf "%.4f", 100 * ($2 - $1) / ($4 - $3) }')
    echo "$name $c0 $c1 $s0 $s1 $start $t0 $t1" | awk '{
        wall = $8 - $7
        printf "  %-10s %6.3f%% of a core over %.1f s; whole run %6.3f%%; %s %6.3f%%\n",
            $1, 100 * ($3 - $2) / wall, wall, 100 * $3 / ($8 - $6),
            ($1 == "wayland" ? "weston" : "X server"), 100 * ($5 - $4) / wall
    }'
}

median() {
    tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "CPU use while running, $seconds s each after $settle s of settling, on CPU $cpu, $runs turns:"
echo "  (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
ours=
oursx=
mins=
theirs=
theirsx=
havewm=0
command -v openbox >/dev/null && havewm=1
wls=
wlsx=
havewl=0
command -v weston >/dev/null && havewl=1
for i in $(seq "$runs"); do
    minimise= wayland= measure purrdial "$bin/purrdial"
    ours="$ours $percent"
    oursx="$oursx $xpercent"
    if [ "$havewl" = 1 ]; then
        minimise= wayland=1 measure wayland "$bin/purrdial"
        wls="$wls $percent"
        wlsx="$wlsx $xpercent"
    fi
    if [ "$havewm" = 1 ]; then
        minimise=1 wayland= measure minimised "$bin/purrdial"
        mins="$mins $percent"
    fi
    minimise= wayland= measure peer $peer
    theirs="$theirs $percent"
    theirsx="$theirsx $xpercent"
done
ours=$(echo "$ours" | median)
oursx=$(echo "$oursx" | median)
theirs=$(echo "$theirs" | median)
theirsx=$(echo "$theirsx" | median)
mins=$(echo "${mins:-0}" | median)
wls=$(echo "${wls:-0}" | median)
wlsx=$(echo "${wlsx:-0}" | median)
if [ -n "$VY_RESULTS" ]; then
    mkdir -p "$VY_RESULTS"
    # The picture names the peer by what it is, not by its command.
    {
        printf 'clock\tpercent\npurrdial\t%s\n' "$ours"
        [ "$havewl" = 1 ] && printf 'purrdial on Wayland\t%s\n' "$wls"
        printf 'the peer clock, once a second\t%s\n' "$theirs"
    } > "$VY_RESULTS/purrdial_cpu.tsv"
fi
echo "$ours $oursx $theirs $theirsx $mins $wls $wlsx $havewm $havewl" | awk -v peer="$peer" \
    -v target="$target" -v xtarget="$xtarget" -v mintarget="$mintarget" -v wltarget="$wltarget" '{
    printf "medians: purrdial %.3f%% (X server %.3f%%), %s %.3f%% (X server %.3f%%) of one core\n",
        $1, $2, peer, $3, $4
    if ($3 > 0) printf "purrdial / %s: %.2f; X server on their behalf: %.2f\n", peer, $1 / $3,
        ($4 > 0 ? $2 / $4 : 0)
    else printf "purrdial / %s: the peer used no measurable time\n", peer
    printf "purrdial seen: %.3f%% of one core (target <= %s%%): target %s\n", $1, target,
        ($1 <= target + 0 ? "met" : "NOT met")
    printf "X server for purrdial: %.3f%% of one core (target <= %s%%): target %s\n", $2, xtarget,
        ($2 <= xtarget + 0 ? "met" : "NOT met")
    if ($8 == 0) print "purrdial minimised: not measured (openbox is not installed)"
    else {
        printf "purrdial minimised: %.4f%% of one core (target <= %s%%): target %s\n", $5,
            mintarget, ($5 <= mintarget + 0 ? "met" : "NOT met")
        if ($3 > 0) printf "purrdial minimised / %s: %.2f\n", peer, $5 / $3
    }
    if ($9 == 0) print "purrdial on Wayland: not measured (weston is not installed)"
    else if ($1 > 0) {
        printf "purrdial on Wayland: %.3f%% of one core (weston %.3f%%); Wayland / X: %.2f " \
            "(target <= %s): target %s\n", $6, $7, $6 / $1, wltarget,
            ($6 / $1 <= wltarget + 0 ? "met" : "NOT met")
    }
}'
