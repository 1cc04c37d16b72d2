#!/usr/bin/env bash
# Checks that the lines a branch changed are as .clang-format lays them out,
# changing nothing:
#
#   scripts/check-format.sh [BASE]
#
# BASE defaults to where the branch left main (origin/main when there is no
# local main). Prints what clang-format would change and fails when that is
# anything. clang-format 14 (Debian 12) and later (Debian 13) differ in what
# `git clang-format --diff` prints and returns when all is well, so its
# output is read, not its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v git-clang-format >/dev/null || {
    echo "$0: git-clang-format is missing (scripts/install-deps.sh test installs clang-format)" >&2
    exit 2
}
base=${1:-}
if [ -z "$base" ]; then
    for branch in main origin/main; do
        if base=$(git merge-base HEAD "$branch" 2>/dev/null); then break; fi
        base=""
    done
fi
if [ -z "$base" ]; then
    # A checkout with no history of main (a shallow clone of one commit):
    # nothing to compare with, and it says so.
    echo "format: no main to compare with, nothing checked; name the commit to check from"
    exit 0
fi

out=$(git clang-format --diff --extensions cpp,hpp,h,cc "$base" -- calc ui app bench assets 2>&1) ||
    true
case $out in
"" | "no modified files to format" | "clang-format did not modify any files")
    echo "format: the lines changed since ${base:0:12} are as .clang-format lays them out"
    ;;
"diff --git"*)
    echo "$out"
    echo "format: the lines above, changed since ${base:0:12}, are not as .clang-format lays" \
        "them out; git clang-format $base lays them out" >&2
    exit 1
    ;;
*)
    echo "$0: git clang-format failed:" >&2
    echo "$out" >&2
    exit 2
    ;;
esac
