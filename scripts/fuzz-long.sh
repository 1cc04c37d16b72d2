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
for path in calc/fuzz/fee calc/fuzz/startup calc/fuzz/conversions calc/fuzz/tariff ui/fuzz/ini; do
    target=${path##*/}
    folder=${path%/*}
    mkdir -p "build/fuzz/corpus/$target"
    "build/fuzz/$folder/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/corpus/$target-" \
        "build/fuzz/corpus/$target" "$folder/corpus/$target"
done
