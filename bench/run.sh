#!/usr/bin/env bash
# Every benchmark, each printing its figures beside a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then exec scripts/desktop-session.sh "$0" "$@"; fi

echo "== host start-up and memory"
npx tsx bench/startup.bench.ts

echo "== command round trip from the page"
npx tsx bench/roundtrip.bench.ts

echo "== shell polling schedule and render per poll"
npx tsx bench/shellPolling.bench.ts
