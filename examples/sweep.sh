#!/bin/sh
# A parameter sweep as independent runs, with GNU parallel: one `sfsim run ... --set` per
# case, one result file per case named after its values. The cases are the grid of the
# Step's final value and the Pulse's amplitude of step_response.json.
#
#   examples/sweep.sh [SFSIM] [OUTDIR]      (JOBS=N runs N at once; default: one per core)
set -eu
sfsim=${1:-sfsim}
out=${2:-sweep-results}
model=$(dirname "$0")/step_response.json
mkdir -p "$out"
# -q passes each word to sfsim as it is (no shell in between); {1} and {2} are the values.
parallel -q --halt now,fail=1 --jobs "${JOBS:-100%}" \
  "$sfsim" run "$model" --quiet --set step.after={1} --set pulse.amplitude={2} \
  -o "$out/after={1}_amplitude={2}.csv" \
  ::: 1 2 4 ::: 0.5 3
