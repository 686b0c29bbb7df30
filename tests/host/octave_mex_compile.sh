#!/bin/sh
# Compiles every block source and the typed signal library with GNU Octave's
# `mkoctfile --mex`, as MATLAB's mex would build them (MATLAB_MEX_FILE defined): the MATLAB
# array side from Octave's own mex.h, the Simulink side from our block-facing SimStruct
# header standing in for simstruc.h, and our entry glue for simulink.c. Our own mx
# declarations (host/mx.h) are not reachable. Compile only.
#
#   octave_mex_compile.sh SOURCE_DIR WORK_DIR
# Exit status 77 (skipped) when mkoctfile is missing.
set -eu
src=$1
work=$2

if ! command -v mkoctfile >/dev/null 2>&1; then
  echo "skipped: mkoctfile (GNU Octave's liboctave-dev) is not installed"
  exit 77
fi

rm -rf "$work"
inc=$work/include
mkdir -p "$inc/host" "$work/obj"
# The stand-ins for Simulink's two files.
printf '#include "host/simstruct_api.h"\n' >"$inc/simstruc.h"
printf '#include "host/sfunction_glue.h"\n' >"$inc/simulink.c"
for h in sfunction.h sfunction_entry.h sfunction_glue.h simstruct_api.h simstruct_layout.h; do
  ln -s "$src/host/$h" "$inc/host/$h"
done
(cd "$src" && find typedsignal blocks -name '*.h') | while read -r h; do
  mkdir -p "$inc/$(dirname "$h")"
  ln -s "$src/$h" "$inc/$h"
done

sources=$(cd "$src" && find blocks typedsignal -name '*.cc' | sort)
cd "$work"
# The compiler mkoctfile would use, through ccache when there is one.
compiler=$(mkoctfile -p CXX)
if command -v ccache >/dev/null 2>&1; then
  compiler="ccache $compiler"
fi
count=$(echo "$sources" | wc -l)
# Two at a time; each object named after its path, so sources of one name stay apart.
status=0
echo "$sources" | xargs -P 2 -I{} sh -c '
  obj=$(echo "{}" | tr / _ | sed "s/\.cc$/.o/")
  CXXFLAGS="-std=c++20 -Wall -Wextra -Werror" CXX="$4" mkoctfile --mex -c -DMATLAB_MEX_FILE \
    -I"$1" -o "$2/$obj" "$3/{}" >"$2/$obj.log" 2>&1 || { echo "FAILED: {}"; cat "$2/$obj.log"; exit 1; }
' sh "$inc" "$work/obj" "$src" "$compiler" || status=1
if [ "$status" -ne 0 ]; then
  exit 1
fi
built=$(find "$work/obj" -name '*.o' | wc -l)
if [ "$built" -ne "$count" ]; then
  echo "compiled $built of $count sources"
  exit 1
fi
echo "compiled $built sources against Octave's mex.h"
