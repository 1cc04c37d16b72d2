# What the Orca speech checks share, sourced from the project's root: a
# silent session of their own (Xvfb, one D-Bus session with the AT-SPI bus,
# openbox, Orca logging every line it would speak), the program started in it,
# the steps a check takes and what Orca said between them.
#
#   orca_tools [more tools]    skips (exit 77) unless every tool is there
#
# The check's Orca runs in a PID and mount namespace of its own: Orca's
# --replace ends every other Orca it can see, and there it sees only itself,
# so the user's own screen reader (on any display) goes on speaking.
#   orca_session               the session; HOME and XDG folders under $work
#   orca_launch command...     the program with accessibility on, then Orca
#   orca_relaunch command...   the program again, once the last one ended
#   step name seconds [xdotool arguments]
#   orca_finish                stops Orca and reads what it said
#   expect / reject step regex meaning
#   orca_verdict               prints the outcome and exits with it

orca_tools() {
    local tool
    for tool in Xvfb orca openbox dbus-daemon xdotool unshare "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || { echo "SKIP: at-spi-bus-launcher is not installed"; exit 77; }
    # Root makes the namespaces itself; anyone else in a user namespace.
    own_namespace=(unshare --pid --mount-proc --kill-child)
    [ "$(id -u)" = 0 ] || own_namespace=(unshare --map-current-user --pid --mount-proc --kill-child)
    # In a chroot whose root is no mount point, unshare cannot make / private:
    # keep the propagation and make only /proc private, so the namespace's own
    # /proc never shows outside it.
    if [ "$(id -u)" = 0 ] && ! "${own_namespace[@]}" true 2>/dev/null; then
        own_namespace=(unshare --pid --mount --propagation unchanged --kill-child
            sh -c 'mount --make-private /proc && mount -t proc proc /proc && exec "$@"' sh)
    fi
    if ! "${own_namespace[@]}" true 2>/dev/null; then
        echo "cannot give the check's Orca a process namespace of its own here" \
             "(${own_namespace[*]} failed); not starting it, so as not to end another Orca" >&2
        exit 2
    fi
}

orca_session() {
    work=$(mktemp -d /tmp/tarmuno-orca-XXXXXX)
    pids=()
    orca_cleanup() {
        local pid
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
        # speech-dispatcher, started for Orca, outlives it.
        local speechd=${XDG_RUNTIME_DIR:-/nonexistent}/speech-dispatcher/pid/speech-dispatcher.pid
        [ -s "$speechd" ] && kill "$(cat "$speechd")" 2>/dev/null
        [ -n "${dbus_pid:-}" ] && kill "$dbus_pid" 2>/dev/null
        [ -n "${keep:-}" ] || rm -rf "$work"
    }
    trap orca_cleanup EXIT

    # A display of our own.
    exec 5>"$work/displayfd"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/displayfd")"
    exec 5>&-

    # One session bus for the program, the AT-SPI bus and Orca.
    read -r bus dbus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
    export DBUS_SESSION_BUS_ADDRESS=$bus
    "$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
    pids+=($!)
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    sleep 1

    export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    # Orca speaks through speech-dispatcher, which waits for its audio output to
    # finish each line: without a sound server it never does, and Orca falls
    # silent after its first line. ALSA's null device plays everything at once.
    printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
    mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
    sed -E 's/^#? *AudioOutputMethod .*/AudioOutputMethod "alsa"/' /etc/speech-dispatcher/speechd.conf \
        >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

    unset LANGUAGE
    export LANG=C.UTF-8
}

orca_launch() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$@" >"$work/program.log" 2>&1 &
    app=$!
    pids+=($app)

    steps=()
    stamps=()
    steps+=("start (focus holder)")
    stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
    mkdir -p "$work/orca-prefs"
    # In its namespace, where --replace finds no Orca but this one; ending
    # unshare ends it, and speech-dispatcher with it.
    "${own_namespace[@]}" orca --replace -u "$work/orca-prefs" --debug-file="$work/orca.log" \
        >"$work/orca.out" 2>&1 &
    orca_pid=$!
    pids+=($orca_pid)

    window=
    for _ in $(seq 100); do
        window=$(xdotool search --pid "$app" --onlyvisible --name Tarmuno 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
    # Orca needs a while to notice a new program.
    sleep 8
    xdotool windowactivate --sync "$window"
    sleep 4
}

orca_relaunch() {  # the program again, as after a crash, Orca listening on
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$@" >>"$work/program.log" 2>&1 &
    app=$!
    pids+=($app)
    for _ in $(seq 100); do
        xdotool search --pid "$app" --onlyvisible --name . >/dev/null 2>&1 && break
        sleep 0.1
    done
}

step() {  # name, seconds to listen, then xdotool arguments
    local name=$1 listen=$2
    shift 2
    steps+=("$name")
    stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
    [ $# -gt 0 ] && xdotool "$@"
    sleep "$listen"
    # SHOTS=folder keeps a screenshot of each step.
    [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/step-$((${#steps[@]} - 1)).png"
    return 0
}
orca_finish() {
    steps+=("end")
    stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
    # More speech, so the last lines reach the file before Orca stops.
    xdotool key Tab; sleep 1; xdotool key Tab; sleep 1; xdotool key shift+Tab; sleep 3
    # Orca itself first, so it ends its log; then unshare, whose end kills
    # whatever is left in the namespace.
    local orca
    orca=$(cat "/proc/$orca_pid/task/$orca_pid/children" 2>/dev/null)
    [ -n "$orca" ] && kill $orca 2>/dev/null
    for _ in $(seq 50); do [ -n "$orca" ] && kill -0 $orca 2>/dev/null || break; sleep 0.1; done
    kill -9 "$orca_pid" 2>/dev/null
    wait "$orca_pid" 2>/dev/null

    # SPEECH OUTPUT lines: "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'..."
    grep -a "SPEECH OUTPUT:" "$work/orca.log" |
        sed -E "s/^([0-9:.]+) - SPEECH OUTPUT: '(.*)' ?\\{'established.*$/\1\t\2/" >"$work/speech.tsv"
}

said() {  # the speech between step i and step i+1, one line each
    local from=${stamps[$1]} to=${stamps[$(($1 + 1))]}
    awk -F'\t' -v from="$from" -v to="$to" '$1 >= from && $1 < to { print $2 }' "$work/speech.tsv"
}
failures=0
expect() {  # step index, extended regular expression, what it means
    if said "$1" | grep -Eq -- "$2"; then
        printf '   ok: %s\n' "$3"
    else
        printf '   FAILED: %s\n' "$3"
        failures=$((failures + 1))
    fi
}
reject() {
    if said "$1" | grep -Eq -- "$2"; then
        printf '   FAILED: %s\n' "$3"
        failures=$((failures + 1))
    else
        printf '   ok: %s\n' "$3"
    fi
}

orca_verdict() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed; Orca's log is kept in $work"
        keep=1
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
