#!/usr/bin/env bash
# Runs a command under openbox on the X display it is given, once openbox
# manages the screen, and ends openbox with it.
#   with_window_manager.sh COMMAND [ARGUMENT]...
set -uo pipefail
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
command -v xprop >/dev/null || { echo "SKIP: xprop is not installed (x11-utils)"; exit 77; }
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break
    sleep 0.1
done
"$@"
