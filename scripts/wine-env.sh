# Sourced by the test and run scripts: a Wine prefix inside the build tree,
# one persistent wineserver and an Xvfb display, all stopped again (Xvfb and
# the keeper by pid, the wineserver and its programs through the prefix).
#   wine_env_start PREFIXDIR [KEEPER]
#                              starts them and exports WINEPREFIX, DISPLAY, ...;
#                              KEEPER: the built desktopkeeper.exe, which holds
#                              Wine's desktop for the whole run
#   wine_env_stop              stops what wine_env_start started
# With ONDEL_KEEP_DISPLAY=1 and DISPLAY set (the run script on a user's
# desktop) the user's display is kept and no Xvfb is started.
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_env_start() {
  local prefix=$1
  mkdir -p "$prefix"
  export WINEPREFIX=$prefix
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installers at first boot (nothing may be downloaded).
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  # No sound card here: ALSA's default device becomes the null device, which
  # takes every buffer (faster than real time) and records silence, so Wine
  # lists one wave-out and one wave-in device. The system's alsa.conf is read
  # first, then this file; nothing in the user's home is touched. Only the
  # PCM is needed: Wine opens control devices only for real sound cards.
  local alsaconf=$prefix/alsa-null.conf
  printf '%s\n' '# Written by scripts/wine-env.sh' 'pcm.!default { type null }' >"$alsaconf"
  export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$alsaconf
  local i
  if [ "${ONDEL_KEEP_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    ONDEL_XVFB_PID=
  else
    # Xvfb on a display it picks itself.
    local dispfile
    dispfile=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dispfile" >/dev/null 2>&1 &
    ONDEL_XVFB_PID=$!
    for i in $(seq 1 100); do
      [ -s "$dispfile" ] && break
      sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$dispfile")"
    rm -f "$dispfile"
  fi

  # One persistent wineserver for every test program of the run. Without -f
  # it puts itself in the background and returns only once its socket takes
  # connections, so wineboot below always finds it (else wineboot starts a
  # server of its own that ends with the last program, and the persistent
  # one fails to start). Looking for a socket file instead is no sure sign:
  # the socket's folder (named by the prefix folder's device and inode, in a
  # temporary folder that Debian's Wine names in the prefix's "wineserver"
  # file) may hold one that a killed run left behind, and the runs of other
  # prefixes on this machine have theirs beside it.
  local rc=0
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || rc=$?
  if [ "$rc" = 2 ]; then
    # A server of this prefix runs already: left by a run of this build tree
    # that did not end (its lock keeps every other run off the prefix). It
    # and its programs are ended, and a persistent one is started.
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    rc=0
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || rc=$?
  fi
  [ "$rc" = 0 ] || echo "wine-env: the wineserver did not start (exit code $rc)" >&2
  # Boot the prefix with every standard stream detached: Wine's helper
  # processes must not inherit a pipe that a caller waits on. Plain wineboot:
  # the loader has already booted (and on first use created) the prefix for
  # it, with the one service manager; "wineboot -i" would start a second
  # services.exe with a database of its own, and the tests' services would
  # land in either.
  "$WINE64" wineboot </dev/null >/dev/null 2>&1 || true
  # The desktop too (explorer.exe /desktop, which lives as long as the
  # wineserver): else the first program that opens a window starts it, and
  # it keeps that program's stderr open, so ctest waits for that test until
  # the end of the run or its timeout.
  "$WINE64" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
  # No window manager runs on the Xvfb display: Wine's X11 driver manages no
  # window itself, else it waits up to two seconds for a window manager's
  # answer whenever a window with a caption is hidden or destroyed.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  # A program that crashes ends at once with the debugger's report of the
  # crash (registers, stack) in its output; else the debugger's crash dialog
  # waits on the display, and CTest sees a hang until the time-out.
  "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
  # Wine's desktop process is started by the first program that needs the
  # desktop and inherits its standard streams. Started by a test program, it
  # would hold CTest's pipe of that test open (CTest waits for it) for as long
  # as any other test keeps the desktop in use: a finished test would hang on
  # for minutes, up to its time-out. The keeper starts it here, with no
  # streams, and stays on the desktop until the run ends.
  local keeper=${2:-}
  if [ -n "$keeper" ] && [ -f "$keeper" ]; then
    local ready=$prefix/desktop-ready
    rm -f "$ready"
    "$WINE64" "$keeper" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
    ONDEL_KEEPER_PID=$!
    for i in $(seq 1 300); do
      [ -e "$ready" ] && break
      sleep 0.1
    done
    [ -e "$ready" ] || echo "wine-env: the desktop keeper did not start" >&2
  fi
}

wine_env_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    # The prefix's server and every program of it; then the server is
    # waited for.
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "${ONDEL_KEEPER_PID:-}" ]; then
    # Ended with the prefix's other programs by wineserver -k above.
    kill "$ONDEL_KEEPER_PID" 2>/dev/null || true
    wait "$ONDEL_KEEPER_PID" 2>/dev/null || true
    ONDEL_KEEPER_PID=
  fi
  if [ -n "${ONDEL_XVFB_PID:-}" ]; then
    kill "$ONDEL_XVFB_PID" 2>/dev/null || true
    wait "$ONDEL_XVFB_PID" 2>/dev/null || true
    ONDEL_XVFB_PID=
  fi
}
