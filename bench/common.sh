# SPDX-License-Identifier: GPL-3.0-or-later
# What the bench scripts share (sourced; callers set `set -euo pipefail`):
# the repository, the build folder and the way into scripts/test-env.
#   bench_repo    the repository
#   bench_build   the build folder: QUARVEL_BUILD_DIR, by default build/bench
#                 (exported, so that the scripts a script runs use it too)
# The programs the scripts run are built by:
#   cmake --build build/bench --target bench_tools

bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=$(realpath -m "${QUARVEL_BUILD_DIR:-$bench_repo/build/bench}")
export QUARVEL_BUILD_DIR=$bench_build

# in_test_env SCRIPT ARGS...: unless a sound server and a display are set
# (inside scripts/test-env), runs SCRIPT ARGS inside scripts/test-env instead.
in_test_env() {
  if [ -z "${PULSE_SERVER:-}" ] || [ -z "${DISPLAY:-}" ] || [ -z "${QUARVEL_RIG_DIR:-}" ]; then
    exec "$bench_repo/scripts/test-env" "$@"
  fi
}

# need_built NAME FILE...: each FILE (under the build folder) is a program
# there, or NAME says how to build it and the script ends.
need_built() {
  local name=$1 file
  shift
  for file in "$@"; do
    [ -x "$bench_build/$file" ] && continue
    echo "$name: no $bench_build/$file; build it with: cmake --build $bench_build --target bench_tools" >&2
    exit 2
  done
}

# bench_commit: the commit of the tree, and whether it has changes on top.
bench_commit() {
  local commit
  commit=$(git -C "$bench_repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
  git -C "$bench_repo" diff --quiet HEAD 2>/dev/null || commit="$commit (with uncommitted changes)"
  echo "$commit"
}

# lags FILE: the lag of each click that came through, in order, one a line,
# from the output of bench/measure-latency in FILE.
lags() { sed -n 's/^click [0-9]* lag_ms=//p' "$1"; }

# keep_lags TITLE FROM TO: the click lags of bench/measure-latency's output
# FROM as a row's lag file TO, which bench/plot draws: a line "# TITLE", then
# "N LAG_MS" for the N-th click that came through (the clicks come one a
# second, so N is about the seconds into the row; a lost click moves the
# later ones a second earlier).
keep_lags() { { echo "# $1"; lags "$2" | awk '{ print NR, $1 }'; } >"$3"; }

# field NAME LINE: the value of NAME=value in a line of KEY=VALUE words.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

# median VALUE...: the median of the numbers, "none" when there are none.
median() {
  [ $# -gt 0 ] || { echo none; return; }
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
