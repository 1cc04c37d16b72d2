#!/usr/bin/env bash
# Makes the .deb as scripts/make-deb.sh does and checks it as a packager and
# a software centre would: lintian, AppStream, the menu entry, the control
# fields, the binary, the icons, and one version throughout.
#
#   tests/package_test.sh SOURCE_DIR BUILD_DIR VERSION
#
# Leaves the package in BUILD_DIR/deb/ for tests/install_test.sh.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
id=com.example.tarmuno
desktop_id=com.example.Tarmuno

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The rest of the suite runs alongside: two jobs leave it room.
deb=$(TARMUNO_JOBS=2 "$source_dir/scripts/make-deb.sh" "$build_dir/deb-build" "$build_dir/deb" | tail -n 1)
[ -f "$deb" ] || {
    echo "FAIL: no package was made" >&2
    exit 1
}
echo "package: $deb, $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

# ---- control fields
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line, versions and | dropped.
names() { field "$1" | sed -E 's/ *\([^)]*\)//g; s/ *[,|] */\n/g'; }
[ "$(field Package)" = tarmuno ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), program version $version"
depends=$(field Depends)
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
# The packages loaded at run time, which dpkg-shlibdeps cannot see.
for package in qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core; do
    names Depends | grep -qxF "$package" || fail "Depends lacks $package"
done
# A counter alone never loads the PostgreSQL driver: it is no dependency.
! names Depends | grep -qxF libqt6sql6-psql || fail "Depends names libqt6sql6-psql"
for package in qt6-wayland qt6-translations-l10n libqt6sql6-psql; do
    names Recommends | grep -qxF "$package" || fail "Recommends lacks $package"
done
description=$(field Description)
# The extended description is the text of packaging/description.txt, line
# for line: no quote in it may turn the rest into a list.
extended=$(tail -n +2 <<<"$description" | sed -E 's/^ //; s/^\.$//')
[ "$extended" = "$(cat "$source_dir/packaging/description.txt")" ] ||
    fail "the extended description is not packaging/description.txt:"$'\n'"$extended"
paragraphs=$(grep -c '^ \.$' <<<"$description" || true)
[ "$paragraphs" -ge 1 ] || fail "the extended description has a single paragraph, not one per language"
LC_ALL=C.UTF-8 grep -q '[çğıöşüÇĞİÖŞÜ]' <<<"$description" || fail "the extended description has no Turkish text"

# ---- the files
root=$scratch/root
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/tarmuno
[ -x "$binary" ] || fail "no /usr/bin/tarmuno"
# Every library the binary needs is declared, by the name of the package that
# holds it on this release (libqt6core6 on Debian 12, libqt6core6t64 on 13).
owner() {
    local path=$1 alias
    case $path in
        /usr/lib/*) alias=${path#/usr} ;;
        /lib/*) alias=/usr$path ;;
    esac
    dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$alias" 2>/dev/null
}
# The modules the program loads (its window, the ledger after its first
# paint or for the command line, the larger background where it is drawn,
# printing when the user prints) are checked as the binary is.
modules=$(find "$root/usr/lib" -path '*/tarmuno/*.so' -type f | sort)
for module in tarmuno-command-line.so tarmuno-window.so tarmuno-ledger.so tarmuno-ledger-text.so tarmuno-pictures-2x.so \
    tarmuno-print.so; do
    grep -q "/$module\$" <<<"$modules" || fail "no $module under /usr/lib/*/tarmuno/"
done
for elf in "$binary" $modules; do
    libraries=$(ldd "$elf")
    for soname in $(readelf -d "$elf" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
        path=$(awk -v soname="$soname" '$1 == soname { print $3 }' <<<"$libraries")
        package=$(owner "$path" | head -n 1 | cut -d: -f1 || true)
        if [ -z "$package" ]; then
            fail "no installed package holds $soname ($path)"
        elif ! names Depends | grep -qxF "$package"; then
            fail "${elf#"$root"} needs $soname from $package, which Depends does not name"
        fi
    done
done
# SQLite is the ledger module's: the start does not map it. Nor does the
# command line map the window's libraries: the binary needs no Qt library,
# and the command line's modules QtCore alone.
if readelf -d "$binary" | grep -q 'NEEDED.*libsqlite3'; then
    fail "the binary itself needs libsqlite3"
fi
if readelf -d "$binary" | grep -q 'NEEDED.*libQt6'; then
    fail "the binary itself needs Qt: $(readelf -d "$binary" | grep NEEDED)"
fi
for module in tarmuno-command-line.so tarmuno-ledger-text.so; do
    if readelf -d "$(grep "/$module\$" <<<"$modules")" | grep -qE 'NEEDED.*lib(Qt6(Gui|Widgets)|xcb)'; then
        fail "$module needs a window's library"
    fi
done
# The program finds its ledger module from where the package puts both.
ledger_home=$scratch/home
mkdir -p "$ledger_home"
ledger_out=$(env -i PATH=/usr/bin:/bin HOME="$ledger_home" XDG_RUNTIME_DIR="$ledger_home" \
    "$binary" --ledger 2>&1) || fail "the installed tarmuno --ledger failed: $ledger_out"
[ "$(head -n 1 <<<"$ledger_out")" = "acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere" ] ||
    fail "the installed tarmuno --ledger printed: $ledger_out"
if readelf -d "$binary" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "the binary carries a search path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
fi
for elf in "$binary" $modules; do
    [ -z "$(readelf -S "$elf" | grep -E ' \.(debug_[a-z]+|symtab|comment) ')" ] || fail "${elf#"$root"} is not fully stripped"
done
[ -s "$root/usr/share/doc/tarmuno/copyright" ] || fail "no copyright file"
head -n 1 "$root/usr/share/doc/tarmuno/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"

# The options and files the manual pages document are those the program has.
for manual in man1 tr/man1; do
    manual=$root/usr/share/man/$manual/tarmuno.1.gz
    if [ ! -f "$manual" ]; then
        fail "no manual page ${manual#"$root"}"
        continue
    fi
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manual" 2>/dev/null)
    for word in "Tarmuno $version" --help --version Tarmuno.conf '[Genel]' 'SaatÜcreti' Takip \
        Ctrl+Shift+N pencereler; do
        grep -qF -- "$word" <<<"$text" || fail "${manual#"$root"} does not mention $word"
    done
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "${manual#"$root"} renders with warnings: $warnings"
done

changelog_version=$(zcat "$root/usr/share/doc/tarmuno/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, the program is $version"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
release=$(grep -oE '<release [^>]*version="[^"]+"' "$metainfo" | head -n 1 | grep -oE 'version="[^"]+"' | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the AppStream data's newest release is $release, the program is $version"

for size in 16 22 24 32 48 64 128 256 512; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$desktop_id.png
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "icon ${size}x${size}: $(file -b "$icon")"
done

# ---- menu entry and AppStream data: no message at all, hints included
entry=$root/usr/share/applications/$desktop_id.desktop
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx "Icon=$desktop_id" "$entry" || fail "the menu entry does not name the installed icon"
launchable=$(grep -oE '<launchable type="desktop-id">[^<]+' "$metainfo" | cut -d'>' -f2)
[ -f "$root/usr/share/applications/$launchable" ] || fail "the AppStream data launches $launchable, which is not installed"
# validate-tree also checks the AppStream data against the menu entry and icons.
# AppStream 1.0 (Debian 13) wants <developer>, which 0.16 (Debian 12) does not
# know: the data keep 0.16's <developer_name>, so these two may appear there.
between_releases='developer-name-tag-deprecated|developer-info-missing'
for check in "validate --pedantic --no-net $metainfo" "validate-tree --pedantic --no-net $root"; do
    # shellcheck disable=SC2086  # the words of $check are the command's arguments
    out=$(appstreamcli $check 2>&1) || fail "appstreamcli $check failed"
    issues=$(grep -E '^ *[EWIP]: ' <<<"$out" | grep -vE ": ($between_releases)( |$)" || true)
    [ -z "$issues" ] || fail "appstreamcli ${check%% *}: $issues"
done

# ---- lintian: errors and warnings fail; information and pedantic tags are shown
lintian_out=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "lintian: ${lintian_out:-no tags}"
if grep -qE '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi
if grep -qE '^[IP]: ' <<<"$lintian_out"; then
    echo "note: lintian has information or pedantic tags (not failures)"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed: $(basename "$deb")"
