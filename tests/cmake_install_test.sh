#!/usr/bin/env bash
# `cmake --install` into a prefix and the README's undo: the undo leaves the
# prefix as it was, removing every folder the install made (once empty) and
# none that was there before, empty or not, also after installing twice.
#
#   tests/cmake_install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

undo() { # the README's two lines
    xargs -d '\n' rm -f <"$build_dir/install_manifest.txt"
    xargs -r -d '\n' rmdir --ignore-fail-on-non-empty <"$build_dir/install_folders.txt"
}
tree() { (cd "$scratch" && find . | sort); }
install_into() { cmake --install "$build_dir" --prefix "$1" >/dev/null; }

# A prefix such as /usr/local: some folders there already, empty or not.
prefix=$scratch/local
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/applications" "$prefix/lib"
touch "$prefix/share/applications/other.desktop"
before=$(tree)
install_into "$prefix"
install_into "$prefix"
[ -x "$prefix/bin/tarmuno" ] || fail "nothing was installed"
# The installed program finds its ledger module in the prefix.
mkdir -p "$scratch/home"
out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/home" \
    "$prefix/bin/tarmuno" --ledger 2>&1) || fail "the installed tarmuno --ledger failed: $out"
[ "$(head -n 1 <<<"$out")" = "acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere" ] ||
    fail "the installed tarmuno --ledger printed: $out"
rm -rf "$scratch/home"
undo
after=$(tree)
[ "$after" = "$before" ] || fail "the undo did not leave the prefix as it was:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"

# A prefix that was not there: the undo removes it too, and only it.
install_into "$scratch/new/opt"
undo
[ ! -e "$scratch/new" ] || fail "left behind: $(cd "$scratch" && find new)"
[ "$(tree)" = "$before" ] || fail "the second undo changed what was there before"

[ "$failures" -eq 0 ] || exit 1
echo "install and undo passed"
