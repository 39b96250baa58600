#!/usr/bin/env bash
# Fuzzes each target for a given time, niced, one (or -j n) at a time.
#
#   bench/fuzz.sh [-t seconds per target] [-j targets at once] [name ...]
#
# Builds the targets first (scripts/lib.sh build_fuzz, into build/fuzz).
# Each target grows its own working corpus in build/fuzz/work/<name>/,
# seeded from fuzz/corpus and fuzz/regressions, so a later run goes on where
# the last one stopped. Failing inputs are kept in build/fuzz/found/<name>/;
# shrink one with
#   build/fuzz/fuzz_<name> -minimize_crash=1 -max_total_time=60 <file>
# mend the reader, and add the input to fuzz/regressions/<family or name>/.
# The run keeps going after a failure, so one fault does not hide the next.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
seconds=600
parallel=1
while getopts "t:j:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

source "$ROOT/scripts/lib.sh"
BUILD="${BUILD:-$ROOT/build}"
build_fuzz >/dev/null
OUT="$BUILD/fuzz"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$ROOT"/fuzz/targets/*.cpp; do names+=("$(basename "$src" .cpp)"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

fuzz_one() {
  local name="$1" family="${1%%_*}"
  local work="$OUT/work/$name" found="$OUT/found/$name"
  mkdir -p "$work" "$found"
  local seeds=()
  for d in corpus/$name regressions/$name corpus/$family regressions/$family; do
    [ -d "$ROOT/fuzz/$d" ] && seeds+=("$ROOT/fuzz/$d")
  done
  local dict=()
  for d in "$name" "$family"; do
    if [ -f "$ROOT/fuzz/targets/$d.dict" ]; then dict=(-dict="$ROOT/fuzz/targets/$d.dict"); break; fi
  done
  echo "fuzz_$name: fuzzing for ${seconds}s"
  # Fork mode: a failing input is saved and the run goes on.
  (cd "$found" && nice -n 19 "$OUT/fuzz_$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$found/" "${dict[@]}" "$work" "${seeds[@]}" >"$OUT/work/$name.log" 2>&1) || true
  local n
  n="$(find "$found" -type f | wc -l)"
  echo "fuzz_$name: done, $(find "$work" -type f | wc -l) inputs in its corpus, $n failing inputs in $found"
}

running=0
for name in "${names[@]}"; do
  if [ ! -x "$OUT/fuzz_$name" ]; then
    echo "no target fuzz_$name" >&2
    exit 2
  fi
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
