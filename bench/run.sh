#!/usr/bin/env bash
# Runs every timing program of the release build; each prints its figures
# beside a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in build/release/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench"
done
