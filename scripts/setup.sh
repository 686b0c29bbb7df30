# shellcheck shell=bash
# Shared by ./run, ./test and ./octave-sfsim: install the missing Debian packages (as root,
# with apt-get), configure and build CMake trees. It is quiet: each phase that has work to
# do says so in one line on standard error, and all that apt-get, CMake and the compiler
# print goes to a log file. When a step fails, its output (the last 30 lines, or all of it
# with SFSIM_SHOW_FAILURE=all) and the log's path are shown, and the script exits with the
# step's status.

# shellcheck disable=SC2034 # the package lists are read by the scripts that source this

# What a run needs: the build tools and the libraries that sfsim and the plug-ins link.
SFSIM_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libeigen3-dev libmatio-dev nlohmann-json3-dev libcli11-dev libsndfile1-dev
  libfftw3-dev graphviz gnuplot-nox
)

# What the tests need on top: the format check, GoogleTest and Google Benchmark, GNU Octave
# for the Octave front end and its tests, gnuplot for plots, GNU parallel, and clang with
# its runtime for the libFuzzer targets, libpng and libxml2 to read figures back, ccache,
# pybind11, NumPy, SciPy and pytest for the Python front end and its references, and what
# the install and package checks use (help2man, lintian, dpkg-shlibdeps, bash-completion).
SFSIM_TEST_PACKAGES=(
  clang-format libgtest-dev libgmock-dev libbenchmark-dev
  octave liboctave-dev parallel clang libclang-rt-14-dev llvm
  libpng-dev libxml2-dev ccache
  python3-dev pybind11-dev python3-numpy python3-scipy python3-pytest
  help2man man-db lintian dpkg-dev file bash-completion
)

SFSIM_LOG=""
SFSIM_SHOW_FAILURE=${SFSIM_SHOW_FAILURE:-tail}
_sfsim_log_open=0
_sfsim_installed=0

# setup_log FILE: where the output of the steps goes. The file is emptied by the first step
# that runs, so a call with nothing to do keeps the log of the last one that did.
setup_log() {
  SFSIM_LOG=$1
  _sfsim_log_open=0
}

phase() {
  echo "$*" >&2
}

_open_log() {
  ((_sfsim_log_open)) && return 0
  mkdir -p "$(dirname "$SFSIM_LOG")"
  : >"$SFSIM_LOG"
  _sfsim_log_open=1
}

# step COMMAND...: runs COMMAND with its output appended to the log (and no standard input).
step() {
  _open_log
  local start status=0
  start=$(stat -c %s "$SFSIM_LOG")
  "$@" >>"$SFSIM_LOG" 2>&1 </dev/null || status=$?
  ((status == 0)) && return 0
  if [ "$SFSIM_SHOW_FAILURE" = all ]; then
    # All the step printed, less Ninja's progress lines.
    tail -c +"$((start + 1))" "$SFSIM_LOG" | grep -Ev '^\[[0-9]+/[0-9]+\] ' >&2 || true
  else
    tail -n 30 "$SFSIM_LOG" >&2
  fi
  echo "failed with status $status: $*" >&2
  echo "full output: $SFSIM_LOG" >&2
  exit "$status"
}

# ensure_packages PACKAGE...: installs those of the Debian packages that are not installed.
ensure_packages() {
  local installed missing=() p
  installed=" $(dpkg-query -W -f='${db:Status-Status}:${Package} ' "$@" 2>/dev/null || true) "
  for p in "$@"; do
    [[ $installed == *" installed:$p "* ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  phase "setup: installing ${#missing[@]} Debian packages..."
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  step "${sudo[@]}" apt-get update
  step "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
  _sfsim_installed=1
}

# configure_tree DIR [CMAKE OPTIONS...]: configures DIR with Ninja (again, when it already
# is, so that the options apply), compiling through ccache when it is installed.
configure_tree() {
  local dir=$1
  shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  phase "configure: $dir/ with CMake..."
  step cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
}

# ensure_configured DIR [CMAKE OPTIONS...]: configures DIR unless it already is and no
# package was installed since (CMake looks for packages only when it configures; a tree
# reconfigures itself when it builds if a CMake file changed).
ensure_configured() {
  if ((_sfsim_installed)) || [ ! -f "$1/build.ninja" ]; then
    configure_tree "$@"
  fi
}

# block_count DIR: how many block plug-ins the tree in DIR builds.
block_count() {
  awk -F= '/^SFSIM_BLOCKS:INTERNAL=/ { print split($2, blocks, ";") }' "$1/CMakeCache.txt"
}

# build_targets DIR WHAT [TARGET...]: builds the targets (all of them when none is named)
# unless they are up to date; WHAT says what that is.
build_targets() {
  local dir=$1 what=$2
  shift 2
  local targets=()
  (($#)) && targets=(--target "$@")
  if cmake --build "$dir" "${targets[@]}" -- -n 2>/dev/null | grep -q '^ninja: no work to do'; then
    return 0
  fi
  phase "build: $what..."
  step cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}

# build_product DIR [WHAT]: sfsim and the block plug-ins, all that a run needs.
build_product() {
  build_targets "$1" "sfsim and $(block_count "$1") block plug-ins${2:+ $2}" product
}

# run_tests DIR [CTEST OPTIONS...]: runs the tests of DIR. The full output goes to the log;
# shown are the tests that fail, with their output, and CTest's summary. Returns CTest's
# status.
run_tests() {
  local dir=$1
  shift
  _open_log
  local rc_file status
  rc_file=$(mktemp)
  {
    (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@") </dev/null && status=0 || status=$?
    echo "$status" >"$rc_file"
  } 2>&1 | tee -a "$SFSIM_LOG" |
    grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' || true
  status=$(<"$rc_file")
  rm -f "$rc_file"
  return "$status"
}
