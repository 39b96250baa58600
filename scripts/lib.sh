# Shared by scripts/test and scripts/run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs what scripts/packages.txt lists and the machine lacks.
install_packages() {
  echo "Checking the Debian packages the suite needs (scripts/packages.txt)..."
  local wanted=() missing=() pkg
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
    [ -n "$pkg" ] && wanted+=("$pkg")
  done < "$ROOT/scripts/packages.txt"
  # One query for all of them: those installed, by name.
  local -A installed=()
  while read -r pkg; do
    installed[$pkg]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null \
             | awk '/ install ok installed$/ {print $1}')
  for pkg in "${wanted[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# scripts/test --sanitize sets MIRL_SANITIZE: everything is built and run
# under AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
# (build_sanitized), without the fuzz targets and the benchmarks. A report
# ends the program that met it, so its suite fails; the options below are
# the defaults, which the caller's own replace.
sanitized() {
  [ -n "${MIRL_SANITIZE:-}" ]
}
if sanitized; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi

# Parallel jobs for builds and tests: MIRL_JOBS when set (several builds
# sharing one machine), else every core.
build_jobs() {
  echo "${MIRL_JOBS:-$(nproc)}"
}

# The linker CI links with: lld (LLVM) in about a third of gold's time, gold
# (binutils) in a third of ld.bfd's.
CI_LINKER_FLAGS=()
for linker in lld gold; do
  if command -v "ld.$linker" >/dev/null; then
    CI_LINKER_FLAGS=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=$linker -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=$linker
                     -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=$linker)
    break
  fi
done

# Configures and builds into $BUILD (default build/): everything, or only the
# targets named (build_all programs: the programs, for scripts/run).
build_all() {
  if sanitized; then
    build_sanitized "$@"
    return
  fi
  BUILD="${BUILD:-$ROOT/build}"
  local jobs
  jobs="$(build_jobs)"
  local flags=()
  if [ -n "${CI:-}" ] && [ -z "${BUILD_TYPE:-}" ]; then
    # CI builds everything once to run the tests: -O1 with line tables only
    # compiles about a quarter faster than -O2 -g and links far smaller
    # objects; asserts stay off as in RelWithDebInfo. MIRL_CI_BUILD compiles
    # in unity batches and the test code unoptimised (cmake/Mirl.cmake).
    flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
           -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DMIRL_CI_BUILD=ON)
    flags+=("${CI_LINKER_FLAGS[@]}")
  fi
  echo "Configuring the build in $BUILD (its output: $BUILD/configure.log)..."
  mkdir -p "$BUILD"
  if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
      "${flags[@]}" >"$BUILD/configure.log" 2>&1; then
    tail -n 30 "$BUILD/configure.log" >&2
    echo "The build could not be configured; $BUILD/configure.log says why." >&2
    return 1
  fi
  # Ninja counts the steps as it goes: "[n/m]" is step n of m.
  echo "Building ${*:-everything} with $jobs parallel jobs (MIRL_JOBS sets how many); each step shows as [n/m]." \
    "The first build compiles the whole suite and takes long; later ones build only what changed."
  if [ $# -gt 0 ]; then
    cmake --build "$BUILD" -j "$jobs" --target "$@"
  else
    cmake --build "$BUILD" -j "$jobs"
  fi
}

# Builds the fuzz targets of fuzz/ (clang, sanitizers) into $BUILD/fuzz: a
# configuration of its own holding only the reader libraries.
build_fuzz() {
  if sanitized; then
    echo "The fuzz targets are not built in the sanitized run (scripts/test builds them)."
    return
  fi
  BUILD="${BUILD:-$ROOT/build}"
  if ! command -v clang++-14 >/dev/null; then
    echo "clang++-14 is missing: the fuzz targets are not built"
    [ -z "${CI:-}" ]
    return
  fi
  local flags=()
  if [ -n "${CI:-}" ]; then
    flags=(-DMIRL_CI_BUILD=ON "${CI_LINKER_FLAGS[@]}")
  fi
  echo "Configuring the fuzz targets in $BUILD/fuzz (its output: $BUILD/fuzz/configure.log)..."
  mkdir -p "$BUILD/fuzz"
  if ! cmake -S "$ROOT/fuzz" -B "$BUILD/fuzz" -G Ninja \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${flags[@]}" >"$BUILD/fuzz/configure.log" 2>&1; then
    tail -n 30 "$BUILD/fuzz/configure.log" >&2
    echo "The fuzz targets could not be configured; $BUILD/fuzz/configure.log says why." >&2
    return 1
  fi
  cmake --build "$BUILD/fuzz" -j "$(build_jobs)"
}

# Configures and builds into $BUILD (default build-sanitize/) every program
# and test under AddressSanitizer and UndefinedBehaviorSanitizer, with clang
# (it compiles this tree in about two thirds of GCC's time), as CI builds
# (-O1 with line tables, unity batches, test code unoptimised), without
# the benchmarks; or only the targets named.
build_sanitized() {
  BUILD="${BUILD:-$ROOT/build-sanitize}"
  if ! command -v clang++-14 >/dev/null; then
    echo "clang++-14 is missing (package clang-14): the sanitized build needs it" >&2
    return 1
  fi
  echo "Configuring the sanitized build in $BUILD (its output: $BUILD/configure.log)..."
  mkdir -p "$BUILD"
  if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DMIRL_SANITIZE=ON -DMIRL_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DMIRL_CI_BUILD=ON "${CI_LINKER_FLAGS[@]}" >"$BUILD/configure.log" 2>&1; then
    tail -n 30 "$BUILD/configure.log" >&2
    echo "The sanitized build could not be configured; $BUILD/configure.log says why." >&2
    return 1
  fi
  echo "Building ${*:-everything} sanitized with $(build_jobs) parallel jobs; each step shows as [n/m]."
  if [ $# -gt 0 ]; then
    cmake --build "$BUILD" -j "$(build_jobs)" --target "$@"
  else
    cmake --build "$BUILD" -j "$(build_jobs)"
  fi
}

# Builds the benchmarks (bench/) into $BUILD: not with everything, so that the
# tests need not wait for them.
build_bench() {
  if sanitized; then
    echo "The benchmarks are not built in the sanitized run (scripts/test builds them)."
    return
  fi
  BUILD="${BUILD:-$ROOT/build}"
  echo "Building the benchmarks..."
  cmake --build "$BUILD" -j "$(build_jobs)" --target benchmarks
}
