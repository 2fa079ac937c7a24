#!/bin/sh
# What the running clock costs: purrdial animating on an X server of its own
# for 20 seconds, against the peer (Debian's x11-apps clock, redrawing once a
# second) run the same way. CPU use is
# user + system time over wall time, from /proc/<pid>/stat, counted after a
# second of settling so that start-up is left out (the whole run is shown
# too), with the X server's own share beside it. Prints percentages of one
# core and the ratio. Target: purrdial under 1% of one core.
# VY_BIN: the built bin/ directory. PURRDIAL_SECONDS: how long (default 20).
set -e
bin=${VY_BIN:?set VY_BIN to the built bin/ directory}
seconds=${PURRDIAL_SECONDS:-20}
settle=1
root=$(cd "$(dirname "$0")/.." && pwd)
peer="xclock -update 1"
for tool in Xvfb ${peer%% *}; do
    command -v $tool >/dev/null || { echo "purrdial_cpu: $tool is not installed"; exit 1; }
done
[ -x "$bin/purrdial" ] || { echo "purrdial_cpu: $bin/purrdial is not built"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/purrdial_cpu.XXXXXX")
server=
client=
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || :
    [ -n "$server" ] && kill "$server" 2>/dev/null || :
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

tck=$(getconf CLK_TCK)

# utime + stime of a process (all its threads), in clock ticks.
ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

now() {
    date +%s.%N
}

# measure NAME COMMAND...: runs the command on a fresh server and prints one
# line of figures; leaves "percent" for the caller.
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

    start=$(now)
    env DISPLAY="$display" vyr="$root/share" "$@" >/dev/null 2>"$work/err" &
    client=$!
    sleep $settle
    kill -0 "$client" 2>/dev/null || { echo "purrdial_cpu: $name ended:"; cat "$work/err"; exit 1; }
    t0=$(now)
    c0=$(ticks "$client")
    s0=$(ticks "$server")
    sleep "$seconds"
    t1=$(now)
    c1=$(ticks "$client")
    s1=$(ticks "$server")
    kill "$client"
    wait "$client" 2>/dev/null || :
    client=
    kill "$server"
    wait "$server" 2>/dev/null || :
    server=

    percent=$(echo "$c0 $c1 $t0 $t1" | awk -v tck="$tck" '{ printf "%.3f", 100 * ($2 - $1) / tck / ($4 - $3) }')
    echo "$name $c0 $c1 $s0 $s1 $start $t0 $t1" | awk -v tck="$tck" '{
        wall = $8 - $7
        printf "  %-10s %6.3f%% of a core over %.1f s (%d ticks of 1/%d s); whole run %6.3f%%; X server %6.3f%%\n",
            $1, 100 * ($3 - $2) / tck / wall, wall, $3 - $2, tck,
            100 * $3 / tck / ($8 - $6), 100 * ($5 - $4) / tck / wall
    }'
}

echo "CPU use while running, $seconds s each, after $settle s of settling:"
measure purrdial "$bin/purrdial"
ours=$percent
measure peer $peer
theirs=$percent
echo "$ours $theirs" | awk -v peer="$peer" '{
    if ($2 > 0) printf "purrdial / %s: %.2f\n", peer, $1 / $2
    else printf "purrdial / %s: the peer used no measurable time\n", peer
    printf "purrdial: %.3f%% of one core (target < 1%%): %s\n", $1, $1 < 1 ? "met" : "NOT met"
}'
