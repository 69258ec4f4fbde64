#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine, builds the Windows programs
# (64-bit, run under Wine; 32-bit, compiled only) and the native host build
# with sanitizers, and runs all tests through one CTest run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDEL_BUILD_DIR:-$root/build}
jobs=$(nproc)

"$root/scripts/install-deps.sh"

# One run at a time per build tree: concurrent builds of the same tree would
# corrupt each other's objects.
mkdir -p "$build"
exec 9>"$build/.lock"
flock 9

configure() { # dir, extra cmake arguments
  local dir=$1; shift
  if [ ! -f "$build/$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build/$dir" "$@" >/dev/null
  fi
  # Progress lines are dropped; errors and warnings stay. pipefail carries
  # the build's failure through the filter.
  cmake --build "$build/$dir" -j "$jobs" -- --no-print-directory 2>&1 |
    { grep -vE '^\[ *[0-9]+%\]|^Consolidate' || true; }
}

echo "== build: Windows x86_64"
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== build: Windows i686 (compile only)"
configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== build: host with sanitizers"
configure host -DONDEL_HOST=ON -DCMAKE_BUILD_TYPE=Debug

# One CTest run over both runnable builds: one summary line.
cat >"$build/CTestTestfile.cmake" <<CT
subdirs("host" "win64")
CT

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
echo "== starting Wine and Xvfb"
wine_env_start "$build/wineprefix"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
echo "== tests"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
