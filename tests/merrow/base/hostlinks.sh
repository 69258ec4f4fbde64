#!/bin/sh
# Host symbolic links for test_osysdir_win32 under Wine, which can make
# neither symbolic links nor junctions itself. A CTest fixture lays them out
# before the test program runs and removes the trees after it, so the
# Windows program never starts a host program (Wine hands back no usable
# handles for one).
#   hostlinks.sh make DIR NAME...    for each test NAME a fresh DIR/w_NAME with
#                                    t/dlink -> ../outside (a folder) and
#                                    t/sub/flink -> ../../outside/keep.txt;
#                                    the test makes outside and the files
#   hostlinks.sh remove DIR NAME...  removes DIR/w_NAME and DIR/w_NAME.log
set -eu
mode=$1
dir=$2
shift 2
for name in "$@"; do
  base=$dir/w_$name
  rm -rf "$base" "$base.log"
  if [ "$mode" = make ]; then
    mkdir -p "$base/t/sub"
    ln -s ../outside "$base/t/dlink"
    ln -s ../../outside/keep.txt "$base/t/sub/flink"
  fi
done
