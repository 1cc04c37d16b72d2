#!/usr/bin/env bash
# Runs a command under openbox on the X display it is given, once openbox
# manages the screen, and ends openbox with it.
#   with_window_manager.sh COMMAND [ARGUMENT]...
set -uo pipefail
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
command -v xprop >/dev/null || { echo "SKIP: xprop is not installed (x11-utils)"; exit 77; }
ready=$(mktemp -u /tmp/tarmuno-wm-XXXXXX)
mkfifo -m 600 "$ready" || exit 1
# openbox names itself on the screen as soon as it takes it, before it has
# read its settings and handles a window; its start command runs after that.
openbox --sm-disable --startup "sh -c 'echo >\"$ready\"'" >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null; wait 2>/dev/null; rm -f "$ready"' EXIT
# Held open both ways, the pipe never blocks the opening; each read waits
# for the line, and between reads an openbox that gave up is seen at once.
exec 3<>"$ready"
started=
for _ in $(seq 300); do
    if read -r -t 0.2 _ <&3; then started=1; break; fi
    kill -0 "$manager" 2>/dev/null || break
done
exec 3<&-
[ -n "$started" ] || { echo "openbox did not start on $DISPLAY" >&2; exit 1; }
"$@"
