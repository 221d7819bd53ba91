#!/usr/bin/env bash
# Every test: native unit tests, web and stand-in unit tests, then the
# end-to-end tests inside a throw-away desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== native tests"
ctest --preset test --timeout 300 -j "$(nproc)"

echo "== web and stand-in tests"
npx vitest run

echo "== end-to-end tests"
scripts/desktop-session.sh npx vitest run --config tests/e2e/vitest.config.ts
