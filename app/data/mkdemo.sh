#!/bin/sh
# Makes the demo sounds of the "Demo" folder with sox: short tone sequences
# in the answering machine's format (8 kHz, mono, 16-bit PCM). The files of
# both languages are made, under the names of text 2948 of each module.
#   mkdemo.sh SOX OUTDIR
set -eu
sox=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fmt="-r 8000 -c 1 -b 16 -e signed-integer"

tone() { # name, seconds, frequency
  # shellcheck disable=SC2086
  "$sox" -n $fmt "$tmp/$1.wav" synth "$2" sine "$3" vol 0.4 fade 0.01 "$2" 0.02
}
pause() { # name, seconds
  # shellcheck disable=SC2086
  "$sox" -n $fmt "$tmp/$1.wav" trim 0 "$2"
}
join() { # target, parts...
  target=$1
  shift
  set -- $(for p in "$@"; do printf '%s ' "$tmp/$p.wav"; done)
  "$sox" "$@" "$target"
}

tone c5 0.25 523
tone e5 0.25 659
tone g5 0.40 784
tone a4 0.20 440
tone beep 0.80 1000
tone short 0.15 1400
pause gap 0.50
pause tick 0.10

# The announcement: a rising chime, a pause, the long beep.
join "$tmp/announcement.wav" c5 e5 g5 gap beep
# The remote-control menu: two short patterns.
join "$tmp/menu.wav" a4 tick a4 gap short tick short tick short
# Before a recording: one beep.
join "$tmp/recording.wav" tick beep

cp "$tmp/announcement.wav" "$out/DemoAnnouncement.wav"
cp "$tmp/menu.wav" "$out/DemoMenu.wav"
cp "$tmp/recording.wav" "$out/DemoRecording.wav"
cp "$tmp/announcement.wav" "$out/DemoAnsage.wav"
cp "$tmp/menu.wav" "$out/DemoMenue.wav"
cp "$tmp/recording.wav" "$out/DemoAufnahme.wav"
