#!/usr/bin/env bash
# Installs the build into a scratch root and builds the .deb, checking that a
# desktop finds the program: binary, menu entry, icons, AppStream data, and
# the package's declared dependencies.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
root=$scratch/root/usr
id=com.example.Tarmuno
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$root/bin/tarmuno" ] || fail "no executable"
desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo"
for size in 16 32 48 256; do
    [ -s "$root/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "icon ${size}"
done
grep -qx "Icon=$id" "$root/share/applications/$id.desktop" || fail "icon name"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 qt6-qpa-plugins fonts-liberation2; do
    [[ $depends == *"$package"* ]] || fail "the package does not depend on $package"
done
contents=$(dpkg-deb -c "$deb")
[[ $contents == *"./usr/bin/tarmuno"* ]] || fail "the package lacks the binary"
[[ $contents == *"./usr/share/applications/$id.desktop"* ]] || fail "the package lacks the menu entry"
echo "installed and packaged: $(basename "$deb")"
