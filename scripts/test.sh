#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine, builds the Windows programs
# (64-bit, run under Wine; 32-bit, compiled only) and the native host build
# with sanitizers, and runs all tests through one CTest run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDEL_BUILD_DIR:-$root/build}
jobs=${ONDEL_JOBS:-$(nproc)}
# Narrowing for development (CI leaves them unset: everything is built and run):
#   ONDEL_BUILD_DIR  a build tree of one's own (default build/)
#   ONDEL_TREES      the trees to build and test, of: win64 win32 host fuzz
#   ONDEL_TARGETS    build only these targets (and what they need)
#   ONDEL_JOBS       parallel compiles and tests (default: the number of cores)
trees=" ${ONDEL_TREES:-win64 win32 host fuzz} "

"$root/scripts/install-deps.sh"

# ccache: paths below the checkout are hashed relative to it and the working
# folder is left out, so another clone (CI) or work tree on this machine hits
# the same cache entries.
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

# One run at a time per build tree: concurrent builds of the same tree would
# corrupt each other's objects.
mkdir -p "$build"
exec 9>"$build/.lock"
flock 9

configure() { # dir, extra cmake arguments
  local dir=$1; shift
  if [ ! -f "$build/$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build/$dir" "$@" >/dev/null
  elif [ -n "${ONDEL_TARGETS:-}" ]; then
    # Make reads its target list before it regenerates: a target that a
    # changed CMakeLists.txt added would be unknown to a narrowed build.
    cmake -S "$root" -B "$build/$dir" >/dev/null
  fi
  # Progress lines are dropped; errors and warnings stay. pipefail carries
  # the build's failure through the filter.
  local targets=()
  if [ -n "${ONDEL_TARGETS:-}" ]; then
    # shellcheck disable=SC2206
    targets=(--target $ONDEL_TARGETS)
  fi
  cmake --build "$build/$dir" -j "$jobs" "${targets[@]}" -- --no-print-directory 2>&1 |
    { grep -vE '^\[ *[0-9]+%\]|^Consolidate' || true; }
}

testdirs=()
if [[ $trees == *" win64 "* ]]; then
  echo "== build: Windows x86_64"
  configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  testdirs+=('"win64"')
fi
if [[ $trees == *" win32 "* ]]; then
  echo "== build: Windows i686 (compile only)"
  configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [[ $trees == *" host "* ]]; then
  echo "== build: host with sanitizers"
  configure host -DONDEL_HOST=ON -DCMAKE_BUILD_TYPE=Debug
  testdirs+=('"host"')
fi
if [[ $trees == *" fuzz "* ]]; then
  echo "== build: fuzzers (clang, libFuzzer)"
  CC=clang CXX=clang++ configure fuzz -DONDEL_HOST=ON -DONDEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  testdirs+=('"fuzz"')
fi

if [ ${#testdirs[@]} -eq 0 ]; then
  echo "== no runnable tree chosen: built only"
  exit 0
fi

# One CTest run over the runnable builds: one summary line.
cat >"$build/CTestTestfile.cmake" <<CT
subdirs(${testdirs[*]})
CT

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
echo "== starting Wine and Xvfb"
# Children never inherit the lock's descriptor: a Wine helper process that
# outlives the run would otherwise hold the lock.
wine_env_start "$build/wineprefix" "$build/win64/tests/support/desktopkeeper.exe" 9>&-

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
echo "== tests"
cd "$build"
# A failed test program runs once more; its first failure stays in the
# output, and a program that passed only on its repeat is named at the end:
# it fails now and then, a race to be found, never a pass.
ctestlog=$build/ctest.log
rc=0
ctest --output-on-failure --repeat until-pass:2 -j "$jobs" "$@" 9>&- 2>&1 | tee "$ctestlog" || rc=$?
repeated=$(awk '
  # Result lines: "[i/n ]Test #k: name ....   Passed" or "...***Failed" (Timeout, Exception ...).
  # The count is padded to the width of the total (" 67/305 Test  #78: ...").
  /^ *([0-9]+\/[0-9]+ )? *Test +#[0-9]+: / {
    sub(/^ *([0-9]+\/[0-9]+ )? *Test +#[0-9]+: /, "")
    name = $1
    if ($0 ~ /\*\*\*/) failed[name] = 1
    else if ($0 ~ / Passed +[0-9.]+ sec/ && failed[name]) passed[name] = 1
  }
  END { for (n in passed) print n }' "$ctestlog" | sort | paste -sd ' ' -)
echo "passed on repeat: ${repeated:-none}"
exit "$rc"
