#!/bin/sh
# The benchmarks' picture, drawn with gnuplot from the results the scripts
# left: on the left the median time of collate and its peers sorting random
# lines against the number of lines (both scales logarithmic), on the right
# the clock's CPU beside the peer clock's. A side whose results are missing
# says so in its place.
# usage: bench/report.sh RESULTS_DIR OUT.svg
set -e
results=${1:?usage: bench/report.sh RESULTS_DIR OUT.svg}
out=${2:?usage: bench/report.sh RESULTS_DIR OUT.svg}
command -v gnuplot >/dev/null || { echo "report: gnuplot is not installed (gnuplot-nox)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_report.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The sorters, in the order they are drawn: hyperfine's command name, then
# the legend's.
sorters='collate	collate
sort1	GNU sort, one thread
sort	GNU sort, default threads
uutils	uutils sort'

# One row per number of lines, one column per sorter that has a time: the
# titles first, "-" where a sorter has no time at that size.
sorts=$results/collate_vs_sort.tsv
nsorters=0
if [ -f "$sorts" ]; then
    printf '%s\n' "$sorters" > "$work/sorters"
    awk -F'\t' -v OFS='\t' '
        FNR == NR { order[++n] = $1; title[$1] = $2; next }
        FNR > 1 && $3 == "random" { t[$2, $4] = $5; lines[$2] = 1; have[$4] = 1 }
        END {
            head = "lines"
            for (i = 1; i <= n; i++) if (order[i] in have) { used[++m] = order[i]; head = head OFS "\"" title[order[i]] "\"" }
            if (m == 0) exit
            print head
            k = 0
            for (l in lines) sizes[++k] = l + 0
            for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (sizes[j] < sizes[i]) { x = sizes[i]; sizes[i] = sizes[j]; sizes[j] = x }
            for (i = 1; i <= k; i++) {
                row = sizes[i]
                for (j = 1; j <= m; j++) row = row OFS (((sizes[i], used[j]) in t) ? t[sizes[i], used[j]] : "-")
                print row
            }
        }' "$work/sorters" "$sorts" > "$work/sorts.dat"
    [ -s "$work/sorts.dat" ] && nsorters=$(head -1 "$work/sorts.dat" | awk -F'\t' '{ print NF - 1 }')
fi

clocks=$results/purrdial_cpu.tsv
nclocks=0
if [ -f "$clocks" ]; then
    awk -F'\t' -v OFS='\t' 'NR > 1 { print NR - 2, "\"" $1 "\"", $2 }' "$clocks" > "$work/clocks.dat"
    nclocks=$(grep -c . "$work/clocks.dat" || :)
fi

# A panel that says which script left no results: its title, and where
# across the picture its middle is.
noresults() {
    cat >> "$work/plot.gp" <<EOF
set title "$1"
unset border; unset tics; unset grid
set label 1 noenhanced "no results from bench/$2" at screen $3, 0.5 center
plot [0:1] [0:1] NaN notitle
unset label 1; set border; set tics; set grid
EOF
}

cat > "$work/plot.gp" <<EOF
set terminal svg size 1100,460 dynamic enhanced font "sans,13" background rgb "white"
set output "$out"
set datafile separator "\t"
set datafile missing "-"
set multiplot layout 1,2 title noenhanced "vyr benchmarks ($(date -u +%Y-%m-%d), $(nproc) CPUs)"
set grid
set key bottom right
EOF
if [ "$nsorters" -gt 0 ]; then
    cat >> "$work/plot.gp" <<EOF
set title noenhanced "Sorting random lines (LC_ALL=C, runs on disk)"
set logscale xy
set xlabel "lines"
set ylabel "median wall time, seconds"
set xtics ("1M" 1e6, "10M" 1e7, "50M" 5e7, "100M" 1e8)
set xrange [7e5:7e7]
set format y "%g"
plot for [i=2:$((nsorters + 1))] "$work/sorts.dat" using 1:i with linespoints lw 2 pt 7 ps 1 title columnheader(i)
unset logscale
set xtics auto
set autoscale x
EOF
else
    noresults "Sorting random lines" collate_vs_sort.sh 0.25
fi
if [ "$nclocks" -gt 0 ]; then
    cat >> "$work/plot.gp" <<EOF
set title noenhanced "The clock running, CPU use (medians)"
set xlabel ""
set ylabel "percent of one core"
set style fill solid 0.7 border -1
set boxwidth 0.5
set xrange [-0.6:$nclocks - 0.4]
set yrange [0:$(awk -F'\t' '$3 > m { m = $3 } END { print (m > 0 ? m : 1) * 1.2 }' "$work/clocks.dat")]
set xtics ()
set key off
plot "$work/clocks.dat" using 1:3:xticlabels(2) with boxes lc rgb "#4e79a7" notitle, \
     "" using 1:3:(sprintf("%.3f%%", \$3)) with labels offset 0,1 notitle
EOF
else
    noresults "The clock running, CPU use" purrdial_cpu.sh 0.75
fi
echo "unset multiplot" >> "$work/plot.gp"
gnuplot "$work/plot.gp"
echo "report: $out"
