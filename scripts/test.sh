#!/usr/bin/env bash
# Installs what is missing, checks the layout of the lines the branch
# changed, builds everything and runs every test: the
# optimised build, the same suite under AddressSanitizer, UndefinedBehavior-
# Sanitizer and LeakSanitizer, and a bounded run of each fuzz target.
# A test skipped for want of something the test set installs fails the run;
# the skips this machine forces (tests/forced-skips.txt) are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
echo "=== format"
scripts/check-format.sh
forced=""
for preset in ci asan fuzz; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" | tee "build/$preset/ctest-output.log"
    if ! found=$(scripts/check-skips.sh "build/$preset" "build/$preset/ctest-output.log"); then
        echo "=== $preset: skipped although the test set installs what they need (above)" >&2
        exit 1
    fi
    forced+=${found:+$found$'\n'}
done
if [ -n "$forced" ]; then
    echo "=== Skipped, as this machine forces (preset: test: what: reason):"
    printf '%s' "$forced" | sed 's/^forced: /  /'
fi
