#!/usr/bin/env bash
# Runs every seed and every regression input once through its fuzz target,
# under the sanitizers, and fails when one of them fails.
#
#   fuzz/replay.sh <fuzz build folder> [target name ...]
#
# With names, only those targets run (ctest runs one a case).
# The inputs of fuzz_<name> are the files in corpus/<name>/ and
# regressions/<name>/, and in corpus/<family>/ and regressions/<family>/
# where <family> is <name> up to its first "_" (the TIFF targets share
# corpus/tiff/). Exits 77 (skipped) when the targets are not built, unless
# CI is set.
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="${1:?usage: replay.sh <fuzz build folder> [target name ...]}"
shift

# Input folders of a target, one a line.
input_dirs() {
  local name="$1" family="${1%%_*}"
  local d
  for d in "corpus/$name" "regressions/$name" "corpus/$family" "regressions/$family"; do
    [ -d "$HERE/$d" ] && echo "$HERE/$d"
  done | sort -u
}

shopt -s nullglob
expected=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -f "$HERE/targets/$name.cpp" ] || { echo "no fuzz target $name in $HERE/targets"; exit 1; }
    expected+=("$name")
  done
else
  for src in "$HERE"/targets/*.cpp; do expected+=("$(basename "$src" .cpp)"); done
fi
missing=()
for name in "${expected[@]}"; do
  [ -x "$BUILD/fuzz_$name" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz targets not built in $BUILD: ${missing[*]} (scripts/lib.sh: build_fuzz)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$HERE/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
sym="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
[ -n "$sym" ] && export ASAN_SYMBOLIZER_PATH="$sym"

failed=0
for name in "${expected[@]}"; do
  files=()
  while read -r d; do
    for f in "$d"/*; do [ -f "$f" ] && files+=("$f"); done
  done < <(input_dirs "$name")
  if [ ${#files[@]} -eq 0 ]; then
    echo "fuzz_$name: no inputs (add corpus/$name/)"
    failed=1
    continue
  fi
  log="$(mktemp)"
  if "$BUILD/fuzz_$name" -timeout=20 -rss_limit_mb=2560 "${files[@]}" >"$log" 2>&1; then
    echo "fuzz_$name: ${#files[@]} inputs passed"
  else
    echo "fuzz_$name: FAILED"
    grep -v '^Running: \|^Executed ' "$log" | tail -60
    failed=1
  fi
  rm -f "$log"
done
exit $failed
