#!/usr/bin/env bash
# Installs the Debian packages Tarmuno needs, by set:
#
#   scripts/install-deps.sh [run] [deb] [test] [orca]     (no set named: run)
#
#   run   build the program and run it on a desktop
#   deb   make the .deb with scripts/make-deb.sh, on top of run
#   test  everything the tests, sanitizer builds, fuzzers, benchmarks and
#         package checks need, on top of run and deb
#   orca  the screen reader, for the developer's speech check only
#
# Installs only what is missing, so it is safe to run again. Debian 12
# (bookworm) and Debian 13 (trixie); the compiler for fuzzing is the release's
# own clang, found at run time. Set TARMUNO_APT_LOCK_TIMEOUT (seconds, default
# 600) to change how long it waits, in all, for another package manager to
# finish.
set -euo pipefail

# ---- run set: building and running the program ----------------------------
run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    qt6-qpa-plugins        # the X11 (xcb) platform plugin
    fonts-liberation2      # Liberation Sans, the calculator window's font
    fonts-dejavu-core      # a proportional sans with Turkish letters for the rest
                           # (Gün Defteri, dialogs, tooltips): without it
                           # fontconfig's sans-serif is Liberation Mono
    qt6-translations-l10n  # Qt's own texts (buttons, context menus) in Turkish
    qt6-wayland            # runs natively on a Wayland session
    libsqlite3-dev         # the day's ledger (libsqlite3-0 at run time)
    libxcb1-dev            # asks X11 whether a window manager places new windows
    libqt6sql6-psql        # Qt's PostgreSQL driver: a hall's shared ledger server
)

# ---- deb set: on top of run -----------------------------------------------
deb_packages=(
    dpkg-dev  # dpkg-buildflags (Debian's hardening flags) and dpkg-shlibdeps
    file      # CPack reads the binaries with it
)

# ---- test set: on top of run and deb ---------------------------------------
test_packages=(
    qt6-base-private-dev  # a test switches accessibility on as a screen reader would
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils openbox xdotool  # a real X server and window manager for window tests
    weston                                # a Wayland compositor for the Wayland test
    at-spi2-core dbus-x11 python3-pyatspi # the accessibility bus and a client that reads it
    desktop-file-utils appstream lintian  # checks of the menu entry and the .deb
    libxcb-damage0-dev dbus  # start-up and idle benchmarks watch the window over X
    e2fsprogs             # mkfs.ext2: a file system with whole-second times for the store test
    clang                 # fuzzing; its sanitizer and fuzzer runtime is added below
    tzdata                # Europe/Berlin and Europe/Istanbul for the tariff's clock-change tests
    qt6-gtk-platformtheme # the window under GTK's dark and high-contrast themes
    poppler-utils         # pdftotext and pdfinfo read back a printed receipt
    faketime              # the program at a chosen hour: business days past midnight
    clang-format          # the layout check of changed lines (scripts/check-format.sh)
    git                   # that check reads the change, and its own test makes a repository
    libfaketime           # preloaded alone, it moves a running program's clock (the evening's test)
    postgresql            # a throwaway server on a Unix socket for the hall ledger's tests
)
# Qt 6.4 has the desktop portal's platform theme as a plugin of its own; from
# Qt 6.5 on it is part of Qt's GUI library.
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
    test_packages+=(qt6-xdgdesktopportal-platformtheme)
fi

# ---- orca set: the screen reader for the speech check ---------------------
orca_packages=(
    orca
)

lock_timeout=${TARMUNO_APT_LOCK_TIMEOUT:-600}
[[ $lock_timeout =~ ^[0-9]+$ ]] || {
    echo "$0: TARMUNO_APT_LOCK_TIMEOUT must be a number of seconds, not '$lock_timeout'" >&2
    exit 2
}
# One deadline for the whole script, however many apt commands it runs and
# however often a lock is taken again.
started=$SECONDS
deadline=$((started + lock_timeout))
seconds_left() {
    local left=$((deadline - SECONDS))
    echo $((left > 0 ? left : 0))
}

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(run)
wanted=()
want_clang_runtime=false
for set in "${sets[@]}"; do
    case $set in
        run) wanted+=("${run_packages[@]}") ;;
        deb) wanted+=("${run_packages[@]}" "${deb_packages[@]}") ;;
        test)
            wanted+=("${run_packages[@]}" "${deb_packages[@]}" "${test_packages[@]}")
            want_clang_runtime=true
            ;;
        orca) wanted+=("${orca_packages[@]}") ;;
        *)
            echo "usage: $0 [run] [deb] [test] [orca]" >&2
            exit 2
            ;;
    esac
done

is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# The sanitizer and fuzzer runtime must match the clang that `clang` points
# to: clang-14 on Debian 12, a later one on the next release.
clang_runtime() {
    local depends version
    depends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null || true)
    [ -n "$depends" ] || depends=$(apt-cache depends clang 2>/dev/null | grep 'Depends:' || true)
    version=$(grep -oE '\bclang-[0-9]+\b' <<<"$depends" | head -n 1)
    [ -n "$version" ] || return 1
    echo "libclang-rt-${version#clang-}-dev"
}

missing_of() {
    local package
    for package in "$@"; do
        is_installed "$package" || echo "$package"
    done | sort -u
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# Who holds one of apt's or dpkg's locks (unattended-upgrades on a freshly
# booted machine, a package manager window, another install): "PID (name)".
lock_holders() {
    local lock dev id pid
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock \
        /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
        dev=$(stat -c %D "$lock" 2>/dev/null) || continue # not made yet: nobody holds it
        dev=$((16#$dev))
        # /proc/locks names a file as <major>:<minor>:<inode>, in hex and decimal:
        # "1: POSIX  ADVISORY  WRITE 1234 fe:00:408225 0 EOF"
        id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
            "$(stat -c %i "$lock")")
        for pid in $(awk -v id="$id" '$2 != "->" && $6 == id { print $5 }' /proc/locks 2>/dev/null); do
            echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo '?')) holds $lock"
        done
    done | sort -u
}

wait_for_locks() {
    local holders
    holders=$(lock_holders)
    [ -n "$holders" ] || return 0
    echo "Waiting up to $(seconds_left) s for another package manager to finish:"
    sed 's/^/    process /' <<<"$holders"
    while [ -n "$holders" ] && [ "$(seconds_left)" -gt 0 ]; do
        sleep 1
        holders=$(lock_holders)
    done
    [ -z "$holders" ] && echo "The package locks are free after $((SECONDS - started)) s."
    return 0
}

# apt waits for dpkg's lock itself (DPkg::Lock::Timeout) and says who holds
# it; the lists lock of `apt-get update` it does not wait for, so that wait
# is ours, and a lock taken between our look and apt's gets another round,
# all within the one deadline.
apt_get() {
    local log
    log=$(mktemp)
    while true; do
        wait_for_locks
        if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout="$(seconds_left)" "$@" 2>&1 | tee "$log"; then
            break
        fi
        if grep -q 'Could not get lock' "$log"; then
            if [ "$(seconds_left)" -gt 0 ]; then
                echo "A package lock was taken again; waiting once more."
                sleep 1
                continue
            fi
            echo "$0: gave up after $((SECONDS - started)) s (TARMUNO_APT_LOCK_TIMEOUT=$lock_timeout): another package manager still holds a lock" >&2
        fi
        rm -f "$log"
        return 1
    done
    rm -f "$log"
}

mapfile -t missing < <(missing_of "${wanted[@]}")
runtime=
if $want_clang_runtime; then
    runtime=$(clang_runtime || true)
    [ -z "$runtime" ] || is_installed "$runtime" || missing+=("$runtime")
fi
if [ ${#missing[@]} -eq 0 ] && { ! $want_clang_runtime || [ -n "$runtime" ]; }; then
    exit 0
fi

if [ ${#sudo[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
    echo "Installing ${missing[*]} needs root or sudo." >&2
    exit 1
fi

apt_get update -q
if $want_clang_runtime && [ -z "$runtime" ]; then
    runtime=$(clang_runtime) || {
        echo "The package clang names no clang-N to take the sanitizer runtime from." >&2
        exit 1
    }
    is_installed "$runtime" || missing+=("$runtime")
fi
echo "Installing: ${missing[*]}"
apt_get install -y -q --no-install-recommends "${missing[@]}"
