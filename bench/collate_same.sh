#!/bin/bash
# Two builds of collate on one table of command lines: every option, the
# check, -u, -s, -o, -v, the errors, system calls made to fail (strace's
# fault injection, at the first call of a kind on a run, an input or the
# output) and signals in the middle of a spill. On one thread (and with
# MODE=default, on the default threads, standard error then left out) the
# two must write the same bytes to standard output and standard error and
# end with the same status; run names are compared with their process
# number left out. Prints one line per difference and a count.
# usage: bench/collate_same.sh OLD NEW   (not part of make bench: it needs
#   the build from before a change, e.g. one of the main branch)
set -u
old=$(realpath "${1:?usage: collate_same.sh OLD NEW}")
new=$(realpath "${2:?usage: collate_same.sh OLD NEW}")
mode=${MODE:-one}
dir=$(mktemp -d "${TMPDIR:-/tmp}/collate_same.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 2
threads=--parallel=1
[ "$mode" = default ] && threads=

awk 'BEGIN { srand(11); for (i = 0; i < 150000; i++) printf "%c%d %d.%d\n", 97 + int(rand() * 26), int(rand() * 1000), int(rand() * 300), int(rand() * 10) }' > f150k
awk 'BEGIN { srand(12); for (i = 0; i < 1000001; i++) printf "k%03d %d\n", int(rand() * 300), int(rand() * 5000) }' > f1m
awk 'BEGIN { srand(13); for (i = 0; i < 1000000; i++) printf "%d\n", int(rand() * 100000) }' > f10runs
printf 'b\na\nc' > nonl
printf 'b\0a\0c\0' > nul
printf 'jan\n Feb\nDECEMBER\nxyz\nja\n1K\n2M\n1.5G\n' > small
printf 'a\nb\nc\n' > sorted
printf 'a\nc\nb\n' > unsorted
head -c 3000000 /dev/zero | tr '\0' 'x' > long && printf '\nb\na\n' >> long
sort f150k > f150k.sorted

n=0 bad=0
norm() { sed -E 's/sort\.[0-9]+\.([0-9]+)/sort.PID.\1/g; s/\.sort\.[0-9]+\.[0-9]+/.sort.PID.N/g' "$1"; }
# same NAME [ARGS...]: both binaries with the args, in fresh directories.
same() {
    name=$1
    shift
    n=$((n + 1))
    for b in old new; do
        rm -rf "t$b" && mkdir "t$b"
        bin=$old
        [ $b = new ] && bin=$new
        TMPDIR=$dir/t$b "$bin" $threads "$@" < "${STDIN:-/dev/null}" > "r$b.out" 2> "r$b.err"
        echo $? > "r$b.code"
        if [ -n "${OUTFILE:-}" ] && [ -f "$OUTFILE" ]; then cat "$OUTFILE" >> "r$b.out"; rm -f "$OUTFILE"; fi
        ls "t$b" | wc -l >> "r$b.code"
    done
    compare "$name"
}
compare() {
    if ! cmp -s rold.out rnew.out || ! cmp -s rold.code rnew.code ||
        { [ "$mode" = one ] && ! cmp -s <(norm rold.err) <(norm rnew.err); }; then
        bad=$((bad + 1))
        echo "DIFFERS: $1: status $(tr '\n' ' ' < rold.code)/$(tr '\n' ' ' < rnew.code)," \
            "stderr $(head -c 200 rold.err | tr '\n' '|') / $(head -c 200 rnew.err | tr '\n' '|')"
    fi
}

# Options and inputs, in memory and through the runs.
for opts in "" "-r" "-n" "-u" "-s -k1,1" "-f -u" "-k2,2n" "-t. -k2,2" "-b -k2" "-d" "-i" "-g -k2" \
    "-M" "-h" "-V" "-u -k1,1" "-s -r -k1.1,1.1" "-c" "-c -u" "-C" "-v" "-nru" "-k1.2b,1.3"; do
    for in in small sorted unsorted nonl f150k; do
        case "$opts $in" in "-v f150k") continue ;; esac
        same "$opts $in" $opts "$in"
    done
done
for opts in "" "-u" "-s -k1,1" "-u -k1,1" "-f -u" "-r -k2,2n"; do
    same "$opts f1m" $opts f1m
    same "$opts f10runs" $opts f10runs
done
same "-v f150k" -v f150k
same "-z" -z nul
same "long lines" long
STDIN=f150k same "stdin twice" - -
same "two inputs" small f150k
same "-c two" -c small sorted
OUTFILE=out same "-o" -o out f150k
OUTFILE=f150k.copy same "-o input" -o f150k.copy f150k.copy < /dev/null
same "missing input" small missing
same "-T missing" -T /nonexistent f150k
same "-T missing in memory" -T /nonexistent small
same "-o missing dir" -o /nonexistent/out small
same "bad option" -X small
same "bad key" -k0 small
same "too many -c" -c small small
same "illegal flags" -nM small
same "bix" -t '
' small
same "--help" --help
same "--version" --version

# System calls made to fail: the first call of a kind whose line in
# strace's log holds the text (and not the other text), for each binary.
if command -v strace > /dev/null; then
    fault() { # call holds lacks error
        for b in old new; do
            bin=$old
            [ $b = new ] && bin=$new
            rm -rf tmp out && mkdir tmp && echo old > out
            strace -f -y -o log -e trace="$1" "$bin" $threads -T tmp -o out f150k > /dev/null 2>&1
            k=$(grep -E "^[0-9]+ +$1\(|^$1\(" log | sed -E 's/^[0-9]+ +//' |
                awk -v h="$2" -v l="$3" 'index($0, h) && (l == "" || !index($0, l)) { print NR; exit }')
            rm -rf tmp && mkdir tmp && echo old > out
            if [ -z "$k" ]; then
                echo "no $1 on $2" > "r$b.err"
                : > "r$b.out"
                echo x > "r$b.code"
                continue
            fi
            strace -f -o /dev/null -e trace="$1" -e inject="$1:error=$4:when=$k" \
                "$bin" $threads -T tmp -o out f150k > "r$b.out" 2> "r$b.err"
            echo $? > "r$b.code"
            cat out >> "r$b.out"
            ls tmp | wc -l >> "r$b.code"
        done
        n=$((n + 1))
        compare "fault $1 $2 $4"
    }
    fault openat /sort. "" EMFILE
    fault write /sort. "" EIO
    fault write /sort. "" ENOSPC
    fault close /sort. "" EIO
    fault openat /sort. O_CREAT EIO
    fault unlink /sort. "" EIO
    fault openat /f150k "" EACCES
    fault read /f150k "" EIO
    fault openat /.sort. "" EIO
    fault write /.sort. "" ENOSPC
    fault close /.sort. "" EIO
    fault rename /.sort. "" EIO
    fault openat /.sort. "" EACCES
    fault read /f150k "" EINTR
    fault write /sort. "" EINTR
fi

# Signals while collate reads on after its first run: the runs go and the
# signal ends it. (An interrupt stays ignored here, as in any background
# job of a shell without job control.)
for sig in TERM INT HUP; do
    for b in old new; do
        bin=$old
        [ $b = new ] && bin=$new
        rm -rf tmp out && mkdir tmp
        (cat f150k; sleep 2) | "$bin" $threads -T tmp -o out > "r$b.out" 2> "r$b.err" &
        pid=$!
        for i in $(seq 100); do [ -n "$(ls tmp)" ] && break; sleep 0.02; done
        kill -"$sig" $pid
        wait $pid
        echo $? > "r$b.code"
        ls tmp | wc -l >> "r$b.code"
        [ -e out ] && echo "out made" >> "r$b.code"
    done
    n=$((n + 1))
    compare "signal $sig"
done
echo "$n cases, $bad differ"
[ "$bad" = 0 ]
