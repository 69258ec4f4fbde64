#!/usr/bin/env bash
# A fresh Wine prefix for the tests that need a computer nobody has used
# yet (a new user's installation, its removal): made from nothing, with its
# own persistent wineserver, booted with every standard stream detached and
# the desktop keeper on the desktop, on an Xvfb display of its own; removed
# again by "stop". A display of its own: two prefixes on one display share
# its selections, so each prefix's clipboard manager reads the other's
# clipboard whenever it changes (a test of the run's clipboard then finds it
# held open), and they share its keyboard focus.
#   fresh-prefix.sh start PREFIXDIR [KEEPER]   KEEPER: the built desktopkeeper.exe
#   fresh-prefix.sh stop PREFIXDIR
#   fresh-prefix.sh run PREFIXDIR PROGRAM [ARGUMENTS...]
#       runs the Windows program in the prefix; a prefix a program has
#       already run in (a failed test's repeat) is made anew first, so each
#       run starts on a computer nobody has used. Its output goes through a
#       file in the working folder and is shown when it ends, with its exit
#       code. A program it started that lives on (a folder window the
#       program opened) keeps only that file open, never the caller's
#       streams, so CTest does not wait for it; "stop" ends it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"

stop_prefix() {
  local prefix=$1
  if [ -d "$prefix" ]; then
    # The prefix's server and every program of it (the keeper too), its
    # display, then the folder.
    WINEPREFIX=$prefix "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$prefix "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    local xvfb
    xvfb=$(cat "$prefix/ondel-xvfb.pid" 2>/dev/null || true)
    if [ -n "$xvfb" ] && [ "$(cat "/proc/$xvfb/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$prefix"
  fi
}

[ $# -ge 2 ] || { echo "usage: $0 start|stop|run PREFIXDIR ..." >&2; exit 2; }
command=$1
prefix=$2
case $command in
  start)
    # What an earlier run left behind goes first: the prefix is new.
    stop_prefix "$prefix"
    ONDEL_KEEP_DISPLAY=0 wine_env_start "$prefix" "${3:-}"
    # Its display and the display's process, for "run" and "stop".
    printf '%s\n' "$DISPLAY" >"$prefix/ondel-display"
    printf '%s\n' "${ONDEL_XVFB_PID:-}" >"$prefix/ondel-xvfb.pid"
    # How it was made, for "run" to make it again.
    printf '%s\n' "${3:-}" >"$prefix/ondel-keeper"
    if [ ! -d "$prefix/drive_c/windows/system32" ]; then
      echo "fresh-prefix: $prefix was not booted" >&2
      exit 1
    fi
    # The display, the keeper and the server stay; nothing of this script
    # waits for them.
    exit 0
    ;;
  stop)
    stop_prefix "$prefix"
    ;;
  run)
    shift 2
    if [ -e "$prefix/ondel-used" ]; then
      keeper=$(cat "$prefix/ondel-keeper" 2>/dev/null || true)
      echo "fresh-prefix: $prefix was used by an earlier run: made anew"
      "$0" start "$prefix" "$keeper" || exit 1
    fi
    output=$(mktemp "$PWD/run-XXXXXX.log")
    rc=0
    display=$(cat "$prefix/ondel-display" 2>/dev/null || true)
    if [ -z "$display" ]; then
      echo "fresh-prefix: $prefix has no display (not started)" >&2
      exit 1
    fi
    : >"$prefix/ondel-used"
    DISPLAY=$display WINEPREFIX=$prefix "$WINE64" "$@" </dev/null >"$output" 2>&1 || rc=$?
    cat "$output"
    rm -f "$output"
    exit "$rc"
    ;;
  *)
    echo "usage: $0 start|stop PREFIXDIR [KEEPER]" >&2
    exit 2
    ;;
esac
