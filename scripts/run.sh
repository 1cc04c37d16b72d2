#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, passing its
# arguments on. Only the program writes on standard output, so that
# `scripts/run.sh --ledger > day.csv` gives what `tarmuno --ledger` does;
# installing and building talk on standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run >&2
# Progress lines stay out, among them "Could NOT find" for the parts of Qt
# this program does not use (XKB, CUPS); warnings and errors still show.
cmake --preset release --log-level=NOTICE >&2
cmake --build --preset release >&2
exec build/release/app/tarmuno "$@"
