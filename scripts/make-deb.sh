#!/usr/bin/env bash
# Builds the program with Debian's own compiler and linker flags (hardening
# included, as dpkg-buildflags gives them to every package of the release)
# and makes the .deb:
#
#   scripts/make-deb.sh [BUILD_DIR] [OUT_DIR]   (default build/deb, build/deb/out)
#
# Prints the path of the .deb on its last line. Needs the deb set of
# scripts/install-deps.sh (dpkg-buildflags and dpkg-shlibdeps come with
# dpkg-dev, and CPack reads the binaries with file).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/deb}
out_dir=${2:-$build_dir/out}
jobs=${TARMUNO_JOBS:-4}

for tool in dpkg-buildflags dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || {
        echo "make-deb.sh: $tool is missing; it comes with the deb set: scripts/install-deps.sh deb" >&2
        exit 1
    }
done

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# CMAKE_BUILD_TYPE None: the flags above and nothing else, as Debian's own
# CMake packages are built. Warnings are not errors here: the ci preset holds
# the code to that, and a newer release's new deprecations must not stop its
# package from being made.
mkdir -p "$build_dir"
log=$build_dir/make-deb.log
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }

quiet cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DTARMUNO_WARNINGS_AS_ERRORS=OFF \
    -DTARMUNO_BUILD_TESTS=OFF \
    -DTARMUNO_BUILD_BENCH=OFF
quiet cmake --build "$build_dir" -j "$jobs"
rm -rf "$out_dir"
(cd "$build_dir" && quiet cpack -B "$out_dir")
rm -rf "$out_dir/_CPack_Packages"
ls "$out_dir"/tarmuno_*.deb
