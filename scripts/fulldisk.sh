#!/usr/bin/env bash
# A small disk of its own for the tests of what the programs do when the disk
# is full: a tmpfs of the given size mounted on a folder of the build tree
# (the tests fill it themselves), and unmounted again.
#
#   scripts/fulldisk.sh mount FOLDER SIZE    # SIZE as mount takes it: 1m, 512k
#   scripts/fulldisk.sh unmount FOLDER
#
# Needs the right to mount (root); without it the mount fails, and so do
# the tests that need the disk.
set -euo pipefail
action=${1:?mount or unmount}
folder=${2:?folder}
case $action in
  mount)
    size=${3:?size}
    mkdir -p "$folder"
    # A disk left by a run that was cut short goes first.
    if mountpoint -q "$folder"; then
      umount "$folder" || umount -l "$folder"
    fi
    mount -t tmpfs -o "size=$size,mode=1777" ondel-fulldisk "$folder"
    ;;
  unmount)
    if mountpoint -q "$folder"; then
      umount "$folder" || umount -l "$folder"
    fi
    rmdir "$folder" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 mount FOLDER SIZE | unmount FOLDER" >&2
    exit 2
    ;;
esac
