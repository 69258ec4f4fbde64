#!/usr/bin/env bash
# Runs the main program for a new user on a fresh Debian machine (as root):
# installs what is needed, builds Ondel.exe with its language modules and
# data, the line simulator's CAPI2032.dll and the native simulator, lays out
# build/run/ and starts the program under Wine.
#
#   scripts/run.sh                 the simulator is the ISDN line (adapter front end)
#   scripts/run.sh --router ADDR   a real router at ADDR (/FRITZBOXIP)
#   scripts/run.sh --adapter       the machine's CAPI through Wine's own capi2032
#
# build/run/program  the program folder (rebuilt on every run)
# build/run/work     the work folder, seeded on first use: the current settings
#                    version, the own number 5551 with the answering machine on,
#                    one known caller, three earlier calls
# build/run/ondel.log, build/run/linesim.log
# build/run/screens  screenshots (without a display of the user's own)
#
# With DISPLAY set the program opens on the user's display and runs until
# the user ends it. Without one it runs on Xvfb: the box watcher closes
# start-up boxes, the simulator sends the demo calls (one missed, one the
# answering machine takes and records), the window is captured into
# build/run/screens/ and the program is closed. Everything started here is
# stopped by its process id.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDEL_BUILD_DIR:-$root/build}
jobs=${ONDEL_JOBS:-3}
run=$build/run

mode=simulator
router=
while [ $# -gt 0 ]; do
  case $1 in
    --router) mode=router; router=${2:?--router needs an address}; shift 2 ;;
    --adapter) mode=adapter; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
mkdir -p "$build"
configure() { # dir, targets, cmake arguments...
  local dir=$1 targets=$2; shift 2
  if [ ! -f "$build/$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build/$dir" "$@" >/dev/null
  else
    # A target added since the tree was made is known only after this.
    cmake "$build/$dir" >/dev/null
  fi
  # shellcheck disable=SC2086
  cmake --build "$build/$dir" -j "$jobs" --target $targets -- --no-print-directory 2>&1 |
    { grep -vE '^\[ *[0-9]+%\]|^Consolidate' || true; }
}
echo "== build: Ondel.exe, language modules, data, CAPI2032.dll"
configure win64 "Ondel boxwatcher" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$mode" = simulator ]; then
  echo "== build: the line simulator (native)"
  configure host "linesim linesim_demo" -DONDEL_HOST=ON -DCMAKE_BUILD_TYPE=Debug
fi

# A path of this machine as the program sees it (drive Z:, "\" separators).
win() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

echo "== layout: $run"
mkdir -p "$run/screens"
rm -rf "$run/program"
mkdir -p "$run/program"
app=$build/win64/app
cp "$app"/Ondel.exe "$app"/*.dll "$app"/*.dat "$app"/*.txt "$app"/*.chm "$app"/*.chmids \
   "$app"/phrases*.wav "$app"/phrases*.ind "$run/program/"
cp -r "$app/Demo" "$run/program/"
if [ ! -d "$run/work" ]; then
  mkdir -p "$run/work"
  version=$(sed -n 's/^STRING gVersion("\(.*\)");/\1/p' "$root/app/core/appcore.cpp")
  printf 'Version=%s\nDeviceType=0\nDeviceCtrlId=1\nLastSortColumn=2\nLastSortOrder=1\n' "$version" \
    >"$run/work/ondel.cfg"
  # The answering machine takes calls to 5551 after four seconds with the
  # demo announcement of the program folder (a list value writes "\" twice).
  printf '[#0]\nNumber=5551\nName=Office\nDoAnswerphone=1\nFonPickupTime=4\nFonDoRecord=2\nFonSound=%s\n\n' \
    "$(win "$run/program/Demo/DemoAnnouncement.wav" | sed 's/\\/\\\\/g')" >"$run/work/targets.inf"
  printf '[#0]\nNumber=0301234\nName=Demo Caller\n\n' >"$run/work/callers.inf"
  {
    printf '[#0]\nCanonical=+49301234\nCallerDescription=Demo Caller\nTargetDescription=Office\n'
    printf 'CallerNumber=0301234\nTargetNumber=5551\nDateTime=04.10.2010  09:15:00\nStatus=Answered elsewhere\n'
    printf 'Type=SOUND\nLTime=1286183700\n\n'
    printf '[#1]\nCanonical=+49405555\nCallerDescription=040 5555 (Hamburg)\nTargetDescription=Office\n'
    printf 'CallerNumber=0405555\nTargetNumber=5551\nDateTime=04.10.2010  11:02:10\nStatus=Hung up after 4 s\n'
    printf 'Type=SOUND\nLTime=1286190130\n\n'
    printf '[#2]\nCanonical=+49301234\nCallerDescription=Demo Caller\nTargetDescription=Office\n'
    printf 'CallerNumber=0301234\nTargetNumber=5551\nDateTime=04.10.2010  12:30:45\nStatus=Fax received\n'
    printf 'Type=IMAGE\nLTime=1286195445\n\n'
  } >"$run/work/recentcalls.inf"
fi

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  wine_env_stop
}
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap cleanup EXIT
echo "== Wine"
ONDEL_KEEP_DISPLAY=1 wine_env_start "$run/wineprefix"
userdisplay=0
[ -z "${ONDEL_XVFB_PID:-}" ] && userdisplay=1

arguments=("/WORKDIR:$(win "$run/work")" "/LOGIT:$(win "$run/ondel.log")")
case $mode in
  simulator)
    echo "== the line simulator (scenario tools/linesim/scenarios/demo.scn)"
    rm -f "$run/linesim.ports"
    "$build/host/tools/linesim/linesim" --control-port 0 --adapter-port 0 --no-router \
      --portfile "$run/linesim.ports" --scenario "$root/tools/linesim/scenarios/demo.scn" \
      </dev/null >"$run/linesim.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
      grep -q '^adapter=' "$run/linesim.ports" 2>/dev/null && break
      sleep 0.1
    done
    adapter=$(sed -n 's/^adapter=//p' "$run/linesim.ports")
    control=$(sed -n 's/^control=//p' "$run/linesim.ports")
    [ -n "$adapter" ] || { echo "the simulator did not start (see $run/linesim.log)" >&2; exit 1; }
    export ONDEL_LINESIM=127.0.0.1:$adapter
    export WINEDLLOVERRIDES="capi2032=n;mscoree=;mshtml="
    ;;
  router)
    arguments+=("/FRITZBOXIP:$router")
    ;;
  adapter)
    ;;
esac

boxwatcher=$build/win64/tests/app/window/boxwatcher.exe
echo "== Ondel.exe (log: $run/ondel.log)"
if [ "$userdisplay" = 1 ]; then
  (cd "$run/program" && "$WINE64" Ondel.exe "${arguments[@]}") </dev/null
  exit 0
fi

rm -f "$run/boxes.stop"
"$WINE64" "$boxwatcher" watch "$(win "$run/boxes.txt")" "$(win "$run/boxes.stop")" </dev/null >/dev/null 2>&1 &
pids+=($!)
(cd "$run/program" && exec "$WINE64" Ondel.exe "${arguments[@]}") </dev/null >/dev/null 2>&1 &
ondel=$!
pids+=("$ondel")
"$WINE64" "$boxwatcher" wait ArvexOndelWinClass 120 </dev/null || echo "no main window appeared" >&2
# The start is complete (the tip of the day closed) with the last mark.
for _ in $(seq 1 600); do
  grep -q 'APP::APP\.15' "$run/ondel.log" 2>/dev/null && break
  sleep 0.1
done
sleep 1
"$WINE64" "$boxwatcher" shot ArvexOndelWinClass "$(win "$run/screens/main-window.png")" </dev/null || true
if [ "$mode" = simulator ] && [ -n "${control:-}" ]; then
  # One command on the control connection; its answer lines.
  sim() {
    local line
    printf '%s\n' "$1" >&5
    while IFS= read -r -t 120 -u 5 line; do
      [ "$line" = . ] && break
      printf '%s\n' "${line#.}"
    done
  }
  exec 5<>"/dev/tcp/127.0.0.1/$control"
  echo "== the demo calls"
  # The call monitor and the answering machine both listen.
  sim "wait listen cip 16 applications 2 within 60" | grep -q '^OK' ||
    echo "the program does not listen for calls (see $run/ondel.log)" >&2
  echo "a missed call: 040 5555 gives up before the machine answers"
  sim "call in from 405555 to 5551 national voice giveup after 2" >/dev/null
  sim "wait call 1 ended within 60" >/dev/null
  echo "a message: 030 1234 speaks after the announcement and the beep"
  speech=$build/host/tools/linesim/scenarios/demo-caller.wav
  sim "call in from 301234 to 5551 national voice giveup after 30" >/dev/null
  # The caller speaks after the beep and hangs up once the sentence is through.
  for _ in $(seq 1 300); do
    sim "expect call 2 heard ... tone 880 333ms" | grep -q '^OK' && break
    sleep 0.2
  done
  # Six seconds of the line's audio from the sentence on reach the program
  # (a busy machine may take them late), then the caller hangs up.
  blocks=$(sim "show call 2" | sed -n 's/^voiceblocks=//p')
  target=$(( (${blocks:-0} + 300) * 160 ))
  sim "call 2 play \"$speech\"" >/dev/null
  for _ in $(seq 1 900); do
    sent=$(sim "show call 2" | sed -n 's/^sent=//p')
    [ "${sent:-0}" -ge "$target" ] && break
    sleep 0.1
  done
  sim "call 2 hangup" >/dev/null
  sim "wait call 2 ended within 60" >/dev/null
  sim "show heard 2" >"$run/heard.txt"
  exec 5>&-
  # The machine reports the message once it has kept the recording.
  message=
  for _ in $(seq 1 300); do
    message=$(find "$run/work" -name '5551_*.wav' -newer "$run/linesim.ports" 2>/dev/null | head -n 1)
    [ -n "$message" ] && grep -q 'Type=MESSAGE' "$run/work/recentcalls.inf" 2>/dev/null && break
    sleep 0.1
  done
  if [ -n "$message" ]; then
    echo "the message recorded: $message"
  else
    echo "no message was recorded (see $run/ondel.log and $run/linesim.log)" >&2
  fi
  sleep 1
  "$WINE64" "$boxwatcher" shot ArvexOndelWinClass "$(win "$run/screens/after-demo-calls.png")" </dev/null || true
fi
"$WINE64" "$boxwatcher" close ArvexOndelWinClass </dev/null || true
for _ in $(seq 1 300); do
  kill -0 "$ondel" 2>/dev/null || break
  sleep 0.1
done
touch "$run/boxes.stop"
echo "== done: screenshots in $run/screens, the log in $run/ondel.log"
[ -s "$run/boxes.txt" ] && { echo "boxes shown:"; cat "$run/boxes.txt"; }
exit 0
