#!/usr/bin/env bash
# Every test, inside a throw-away desktop session (display, session bus with
# an unlocked keyring, sound server): native unit tests, web and stand-in
# unit tests, then the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then exec scripts/desktop-session.sh "$0" "$@"; fi

echo "== formatting, lint and types"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
npx prettier --check --log-level warn .
npx eslint .
npx tsc -p tsconfig.json --noEmit

echo "== native tests"
ctest --preset test --timeout 300 -j "$(nproc)"

echo "== voice state tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" >/dev/null
TSAN_OPTIONS="halt_on_error=1" ./build/tsan/tests/native/kv_native_tests --gtest_filter='*VoiceRecorder*' --gtest_brief=1

echo "== web and stand-in tests"
npx vitest run

echo "== end-to-end tests"
npx vitest run --config tests/e2e/vitest.config.ts
