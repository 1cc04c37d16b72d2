#!/usr/bin/env bash
# Runs the README's two commands on a freshly made Debian, as a new user
# would: debootstraps a minbase system of the release into a temporary
# folder, copies the checkout in (the files git knows, no build folders)
# and, in an environment with only HOME, TERM and PATH, runs
# `scripts/run.sh` until its window shows, closes it, then runs
# `scripts/test.sh`. Prints how long each took and what apt installed.
#
#   scripts/fresh-check.sh bookworm|trixie
#
# Needs root, debootstrap, and Xvfb and xdotool on this machine: the window
# opens on an Xvfb started here, which the fresh system reaches through
# its abstract socket, so that nothing beyond the run set is installed
# there before run.sh counts it. TARMUNO_MIRROR (default: this machine's
# first Debian mirror) and TARMUNO_FRESH_CPUS (a taskset list, e.g. 0-1, to
# time it on that many cores) change where and how. Exits 1 when a command
# fails; every mount and the folder go on any exit.
set -euo pipefail
release=${1:-}
case $release in
    bookworm | trixie) ;;
    *)
        echo "usage: $0 bookworm|trixie" >&2
        exit 2
        ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
for tool in debootstrap Xvfb xdotool git; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mirror=${TARMUNO_MIRROR:-$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    awk '$1 ~ /^(URIs:|deb)$/ && $2 ~ /^https?:\/\/.*\/debian\/?$/ { print $2; exit }')}
mirror=${mirror:-http://deb.debian.org/debian}
pin=()
[ -z "${TARMUNO_FRESH_CPUS:-}" ] || pin=(taskset -c "$TARMUNO_FRESH_CPUS")

work=$(mktemp -d "/var/tmp/tarmuno-fresh-$release-XXXXXX")
target=$work/root
log=$work.log
mounted=()
xvfb=

# Processes still running in the fresh system (a session bus a test left,
# the window) hold its mounts: end those, by their root, and nothing else.
end_processes_inside() {
    local proc pid
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$target" ] || continue
        pid=${proc#/proc/}
        kill -KILL "$pid" 2>/dev/null || true
    done
}

cleanup() {
    local status=$? i
    trap - EXIT INT TERM
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    end_processes_inside
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    if grep -q " ${target}[/ ]" /proc/self/mounts; then
        echo "fresh-check: still mounted under $target, left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Mounts in the fresh system, private so nothing propagates back to this one.
mount_in() {
    local where=$target$1
    shift
    mkdir -p "$where"
    mount "$@" "$where"
    mounted+=("$where")
    mount --make-private "$where"
}

say() { echo "== $*" | tee -a "$log"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d min %02d s", (b - a) / 60, (b - a) % 60 }'; }

: >"$log"
say "debootstrap --variant=minbase $release from $mirror into $target"
start=$(now)
debootstrap --variant=minbase "$release" "$target" "$mirror" >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; exit 1; }
debootstrap_time=$(elapsed "$start")
say "debootstrap: $debootstrap_time"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev  # loop devices for the store's file-system test
mount_in /dev/pts -t devpts devpts -o newinstance,ptmxmode=0666
mount_in /dev/shm -t tmpfs tmpfs -o mode=1777
mount_in /run -t tmpfs tmpfs -o mode=755
mount_in /tmp -t tmpfs tmpfs -o mode=1777
# Services a package starts would outlive the check.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod +x "$target/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$target/etc/resolv.conf"

mkdir -p "$target/root/tarmuno"
git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - |
    tar -C "$target/root/tarmuno" -xf -

clean_env=(env -i HOME=/root "TERM=${TERM:-xterm}"
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
inside() { "${pin[@]}" chroot "$target" "${clean_env[@]}" "$@"; }

# The window's display: an Xvfb here, its number chosen by itself.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >>"$log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ ! -s "$work/display" ] || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "fresh-check: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$work/display")

say "scripts/run.sh (DISPLAY=$display), until the window shows"
start=$(now)
inside env "DISPLAY=$display" /bin/sh -c 'cd /root/tarmuno && exec scripts/run.sh' \
    >"$work/run.log" 2>&1 &
run=$!
window=
while kill -0 "$run" 2>/dev/null; do
    window=$(DISPLAY=$display xdotool search --name '^Tarmuno$' 2>/dev/null | head -n 1) || true
    [ -z "$window" ] || break
    sleep 1
done
run_time=$(elapsed "$start")
if [ -z "$window" ]; then
    wait "$run" || true
    cat "$work/run.log" >>"$log"
    tail -n 30 "$work/run.log" >&2
    echo "fresh-check: scripts/run.sh ended without showing the window" >&2
    exit 1
fi
kill -TERM "$(DISPLAY=$display xdotool getwindowpid "$window")"
wait "$run" || true
cat "$work/run.log" >>"$log"
say "scripts/run.sh: window after $run_time"

say "scripts/test.sh"
start=$(now)
test_status=0
inside /bin/sh -c 'cd /root/tarmuno && exec scripts/test.sh' >"$work/test.log" 2>&1 || test_status=$?
test_time=$(elapsed "$start")
cat "$work/test.log" >>"$log"
say "scripts/test.sh: $test_time, exit $test_status"

# What apt installed: apt 2 ("N newly installed", "Need to get", "After
# this operation") and apt 3 ("Installing: N", "Download size", "Space
# needed"). Sizes as apt gives them, in kB/MB of 1000.
figures() {
    awk '
        function mb(value, unit) { gsub(",", "", value); return unit == "kB" ? value / 1000 : unit == "GB" ? value * 1000 : value }
        / newly installed/ { for (i = 1; i < NF; i++) if ($(i + 1) == "newly") n += $i }
        /Installing: [0-9]+/ { match($0, /Installing: [0-9]+/); n += substr($0, RSTART + 12, RLENGTH - 12) }
        /^Need to get / { d += mb($4, $5) }
        /Download size: / { for (i = 1; i < NF; i++) if ($i == "size:") d += mb($(i + 1), $(i + 2)) }
        /^After this operation, .* disk space will be used/ { s += mb($4, $5) }
        /Space needed: / { for (i = 1; i < NF; i++) if ($i == "needed:") s += mb($(i + 1), $(i + 2)) }
        END { printf "%d packages, %.0f MB to download, %.0f MB on disk", n, d, s }' "$@"
}
run_figures=$(figures "$work/run.log")
all_figures=$(figures "$work/run.log" "$work/test.log")

say "results for $release"
{
    echo "debootstrap:        $debootstrap_time"
    echo "scripts/run.sh:     $run_time to the window"
    echo "scripts/test.sh:    $test_time (exit $test_status)"
    echo "run set:            $run_figures"
    echo "run + test set:     $all_figures"
    [ -z "${TARMUNO_FRESH_CPUS:-}" ] || echo "cores:              $TARMUNO_FRESH_CPUS"
} | tee -a "$log"
if [ "$test_status" -ne 0 ]; then
    grep -E '^\s+[0-9]+ - |FAIL!|^=== ' "$work/test.log" | tail -n 40 | tee -a "$log"
fi
echo "log: $log"
[ "$test_status" -eq 0 ]
