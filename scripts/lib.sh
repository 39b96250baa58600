# Shared by scripts/test and scripts/run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs what scripts/packages.txt lists and the machine lacks.
install_packages() {
  local missing=()
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="$(echo "$pkg" | tr -d '[:space:]')"
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$ROOT/scripts/packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Configures and builds into $BUILD (default build/): everything, or only the
# targets named (build_all programs: the programs, for scripts/run).
build_all() {
  BUILD="${BUILD:-$ROOT/build}"
  local jobs
  jobs="$(nproc)"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$BUILD" -j "$jobs" --target "$@"
  else
    cmake --build "$BUILD" -j "$jobs"
  fi
}

# Builds the fuzz targets of fuzz/ (clang, sanitizers) into $BUILD/fuzz: a
# configuration of its own holding only the reader libraries.
build_fuzz() {
  BUILD="${BUILD:-$ROOT/build}"
  if ! command -v clang++-14 >/dev/null; then
    echo "clang++-14 is missing: the fuzz targets are not built"
    [ -z "${CI:-}" ]
    return
  fi
  cmake -S "$ROOT/fuzz" -B "$BUILD/fuzz" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$BUILD/fuzz" -j "$(nproc)"
}
