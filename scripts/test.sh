#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# optimised build, the same suite under AddressSanitizer, UndefinedBehavior-
# Sanitizer and LeakSanitizer, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
for preset in ci asan fuzz; do
    echo "=== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
