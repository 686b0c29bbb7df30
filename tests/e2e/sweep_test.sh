#!/bin/sh
# Runs examples/sweep.sh and checks one CSV per case, named after its values, holding
# the run of those values. Exit 77 (skipped) without GNU parallel.
#   sweep_test.sh SFSIM SWEEP_SCRIPT
set -eu
command -v parallel >/dev/null 2>&1 || { echo "GNU parallel is not installed: skipped"; exit 77; }
sfsim=$1
sweep=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
JOBS=2 sh "$sweep" "$sfsim" "$out"
expected="after=1_amplitude=0.5.csv after=1_amplitude=3.csv after=2_amplitude=0.5.csv
after=2_amplitude=3.csv after=4_amplitude=0.5.csv after=4_amplitude=3.csv"
actual=$(cd "$out" && ls | tr '\n' ' ')
[ "$(echo $actual)" = "$(echo $expected)" ] || { echo "files: $actual"; exit 1; }
for after in 1 2 4; do
  for amplitude in 0.5 3; do
    file="$out/after=${after}_amplitude=${amplitude}.csv"
    # Columns: time, step, pulse. The step is `after` from t = 1 on, the pulse peaks at
    # the amplitude; 101 rows of data.
    awk -F, -v after="$after" -v amplitude="$amplitude" '
      NR == 1 { if ($0 != "time,step,pulse") { print "header: " $0; bad = 1 }; next }
      { rows++; if ($2 + 0 != ($1 + 0 >= 1 ? after : 0)) { print "step at " $1 ": " $2; bad = 1 }
        if ($3 + 0 > peak) peak = $3 + 0 }
      END { if (rows != 101) { print "rows: " rows; bad = 1 }
            if (peak != amplitude + 0) { print "pulse peak: " peak; bad = 1 }
            exit bad }' "$file" || { echo "in $file"; exit 1; }
  done
done
echo "sweep: 6 cases, 6 files"
