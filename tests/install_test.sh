#!/usr/bin/env bash
# Installs the package made by tests/package_test.sh into this system with
# apt, starts the program from its menu entry under Xvfb, removes it again
# and checks that nothing it installed is left behind.
#
#   tests/install_test.sh DEB_DIR VERSION
#
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
deb_dir=$1
version=$2
desktop_id=com.example.Tarmuno
skip=77

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package into the system needs root"
    exit $skip
fi
state=$(dpkg-query -W -f='${db:Status-Status}' tarmuno 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
    echo "SKIP: tarmuno is already on this system ($(dpkg-query -W -f='${Version} ${db:Status-Status}' tarmuno));" \
        "this test does not replace it. 'dpkg --purge tarmuno' lets it run."
    exit $skip
fi
debs=("$deb_dir"/tarmuno_*.deb)
[ -f "${debs[0]}" ] || {
    echo "FAIL: no package in $deb_dir" >&2
    exit 1
}

scratch=$(mktemp -d)
chmod 755 "$scratch" # apt reads the local .deb as its own unprivileged user
cp "${debs[0]}" "$scratch/"
deb=$scratch/$(basename "${debs[0]}")
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=300 "$@"; }
installed=false
cleanup() {
    if $installed; then apt_get purge -y tarmuno >/dev/null 2>&1 || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The folders the package brings that the system does not have yet: they
# must go with it.
new_dirs=()
while read -r path; do
    path=${path#.}
    path=${path%/}
    [ -n "$path" ] && [ ! -e "$path" ] && new_dirs+=("$path")
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep '/$')

installed=true
apt_get install -y --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt-get could not install the package"
}
[ "$(dpkg-query -W -f='${db:Status-Status} ${Version}' tarmuno)" = "installed $version" ] ||
    fail "after installing: $(dpkg-query -W -f='${db:Status-Status} ${Version}' tarmuno)"
mapfile -t files < <(dpkg -L tarmuno)
echo "installed ${#files[@]} paths"
out=$(dpkg --verify tarmuno) || true
[ -z "$out" ] || fail "installed files differ from the package's checksums: $out"
missing=$(ldd /usr/bin/tarmuno | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries the installed program cannot find: $missing"

# ---- start it as a desktop would: the menu entry's Exec line, field codes dropped
entry=/usr/share/applications/$desktop_id.desktop
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/{s/^Exec=//p}' "$entry" | head -n 1)
[ -n "$exec_line" ] || fail "the menu entry has no Exec line"
read -r -a command <<<"$(sed -E 's/ ?%[fFuUdDnNickvm]//g' <<<"$exec_line")"
resolved=$(command -v "${command[0]}") || fail "the menu entry runs '${command[0]}', which is not on PATH"
[ "$resolved" = /usr/bin/tarmuno ] || fail "the menu entry runs $resolved, not the installed /usr/bin/tarmuno"

home=$scratch/home
mkdir -p "$home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cat >"$scratch/start.sh" <<'EOF'
# Under xvfb-run: start the command, wait for its window, check that it is
# still running a second later, then end it.
"$@" >"$START_LOG" 2>&1 &
pid=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --all --pid "$pid" --onlyvisible --name '^Tarmuno$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared"; kill "$pid" 2>/dev/null; exit 1; }
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the program ended by itself"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "window $window appeared"
EOF
START_LOG=$scratch/start.log HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$scratch/runtime \
    QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    env -u WAYLAND_DISPLAY xvfb-run -a -s '-screen 0 1024x768x24' bash "$scratch/start.sh" "${command[@]}" ||
    fail "starting from the menu entry: $(cat "$scratch/start.log" 2>/dev/null)"
[ -s "$home/.config/Tarmuno/Tarmuno.conf" ] || fail "the program wrote no settings file at start"

# The options need no display at all.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 tarmuno --version 2>&1) ||
    fail "tarmuno --version failed: $out"
grep -qF "$version" <<<"$out" || fail "tarmuno --version printed '$out', not $version"
echo "tarmuno --version: $out"

# ---- remove it: nothing of it may stay
apt_get purge -y tarmuno >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "removing the package failed"
}
installed=false
state=$(dpkg-query -W -f='${db:Status-Status}' tarmuno 2>/dev/null || echo not-installed)
[ "$state" = not-installed ] || fail "after purging, dpkg still knows tarmuno as '$state'"
left=()
for path in "${files[@]}"; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
done
for path in "${new_dirs[@]}"; do
    [ -e "$path" ] && left+=("$path/")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after purging: ${left[*]}"
echo "installed, started from the menu entry and purged without leftovers: $(basename "$deb")"
