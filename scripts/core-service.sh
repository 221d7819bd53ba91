#!/usr/bin/env bash
# Runs the stand-in core service for a person (not for the tests): its state
# is kept under the user's data directory, so accounts survive a restart.
set -euo pipefail
cd "$(dirname "$0")/.."
state_dir="${XDG_DATA_HOME:-$HOME/.local/share}/eu.kestravale.desktop"
mkdir -p -m 700 "$state_dir"
# core-service.jsonl is the state file of earlier versions, imported once.
exec npx tsx tools/core-service/main.ts --state-file "$state_dir/core-service.sqlite" \
  --import-state "$state_dir/core-service.jsonl"
