#!/bin/sh
# install_test.sh CMAKE BUILD_DIR MAN_PAGE(yes|no): installs the build into a temporary
# prefix and uses the installed files as a user would, from another folder: sfsim runs an
# installed example with the plug-ins it finds beside itself (and none of the build
# tree's), so does the Octave front end where it is built, the man page renders, and bash
# completion offers commands, options, model files and block names.
set -eu
cmake=$1
build=$2
man_page=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/sfsim-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix/usr" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }
sfsim=$prefix/usr/bin/sfsim
doc=$prefix/usr/share/doc/sfsim
[ -x "$sfsim" ] || fail "no $sfsim"
[ -f "$doc/examples/typical_run.json" ] || fail "no examples in $doc"
[ -f "$doc/LICENSE" ] || fail "no LICENSE in $doc"

mkdir "$prefix/work"
cd "$prefix/work"
"$sfsim" run "$doc/examples/typical_run.json" -o out.mat --quiet || fail "the installed sfsim failed"
[ -s out.mat ] || fail "no out.mat written"
# The plug-ins come from the installed directory, found relative to sfsim.
"$sfsim" blocks >blocks.txt || fail "sfsim blocks failed"
grep -q "from $prefix/usr/lib[^ ]*/sfsim/plugins:" blocks.txt ||
  { cat blocks.txt >&2; fail "sfsim blocks does not search the installed plug-in directory"; }
grep -q "^  Ringset " blocks.txt || fail "the installed plug-ins are not listed"

# The installed Octave front end, where it is built, runs the same example with the
# installed plug-ins: addpath is all a user does.
octave_dir=$(find "$prefix/usr" -type d -path '*/sfsim/octave')
if [ -n "$octave_dir" ]; then
  for file in sfsim.mex sfsim.m; do
    [ -f "$octave_dir/$file" ] || fail "no $file in $octave_dir"
  done
  octave-cli --no-history --no-init-file --quiet --eval \
    "addpath('$octave_dir'); sfsim('$doc/examples/typical_run.json', 'quiet', true); printf('%d\n', numel(y.Time))" \
    >octave.txt 2>&1 || { cat octave.txt >&2; fail "the installed Octave front end failed"; }
  [ "$(tail -n 1 octave.txt)" = 17 ] || { cat octave.txt >&2; fail "the Octave run logged no 17 records"; }
fi

# The man page renders from the installed file.
page=$prefix/usr/share/man/man1/sfsim.1.gz
if [ "$man_page" = yes ]; then
  [ -f "$page" ] || fail "no $page"
  MANWIDTH=80 man -l "$page" >man.txt 2>man.err || { cat man.err >&2; fail "man -l failed"; }
  for section in "EXIT STATUS" "FILES" "sfsim run MODEL.json:" "--timeout S"; do
    grep -qF -- "$section" man.txt || fail "the man page lacks \"$section\""
  done
fi

# bash completion: what a TAB after each command line offers, from the installed file.
completion=$prefix/usr/share/bash-completion/completions/sfsim
[ -f "$completion" ] || fail "no $completion"
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
offers() {
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
           COMP_WORDS=("$@") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) &&
           COMP_LINE="$*" && COMP_POINT=${#COMP_LINE} && _sfsim &&
           printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$sfsim" "$@"
}
mkdir models
touch models/a.json models/b.txt
expect() {
  want=$1
  shift
  got=$(offers "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "check " ch
expect "Ringcell Ringset " blocks Ring
expect "--timeout --timing " run --ti
expect "csv json mat " run m.json --format ""
expect "models/a.json " check models/
