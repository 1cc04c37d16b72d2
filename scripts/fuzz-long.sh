#!/usr/bin/env bash
# A long fuzz run of every target (default one hour each): scripts/fuzz-long.sh [SECONDS]
# New inputs collect in build/fuzz/corpus/; copy the ones worth keeping into
# calc/fuzz/corpus/ or ui/fuzz/corpus/ by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}

scripts/install-deps.sh test
cmake --preset fuzz
cmake --build --preset fuzz
# Every target the build made, so a new one is never left out.
targets=$(cd build/fuzz && ls calc/fuzz/*_fuzz ui/fuzz/*_fuzz 2>/dev/null)
[ -n "$targets" ] || { echo "fuzz-long.sh: the fuzz build made no targets" >&2; exit 1; }
for binary in $targets; do
    target=${binary##*/}
    target=${target%_fuzz}
    folder=${binary%/*}
    mkdir -p "build/fuzz/corpus/$target"
    "build/fuzz/$folder/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/corpus/$target-" \
        "build/fuzz/corpus/$target" "$folder/corpus/$target"
done
