#!/usr/bin/env bash
# Every test, inside a throw-away desktop session (display, session bus with
# an unlocked keyring, sound server): native unit tests (also under the
# sanitizers), a short run of each fuzz target, web and stand-in unit tests,
# every benchmark in a short form (so that one that breaks fails here), then
# the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then exec scripts/desktop-session.sh "$0" "$@"; fi

# Each heading carries the seconds since the start, so a slow stage shows in
# the log; the last line gives the total and the load the run shared the
# machine with.
stage() { echo "== [$SECONDS s] $1"; }
all_passed=0
trap 'echo "== [$SECONDS s] total, $( ((all_passed)) && echo passed || echo stopped); load average $(cut -d" " -f1-3 /proc/loadavg), $(nproc) cores"' EXIT
echo "== [0 s] load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

stage "the test build"
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)"

stage "formatting, lint, folder import graph and types"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
npx prettier --check --log-level warn .
npx eslint .
npm run --silent import-graph
npx tsc -p tsconfig.json --noEmit

stage "native tests"
ctest --preset test --timeout 300 -j "$(nproc)"

stage "voice state tests under ThreadSanitizer"
# This tree builds the voice recorder's tests alone: the app and the web client play no part in them.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" >/dev/null
TSAN_OPTIONS="halt_on_error=1" ./build/tsan/tests/native/kv_voice_state_tests --gtest_filter='*VoiceRecorder*' --gtest_brief=1

stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# One clang tree holds the sanitized tests and the fuzz targets, which libFuzzer ties to clang.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)" >/dev/null
ASAN_OPTIONS="halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/native/lsan.supp:print_suppressions=0" \
  ctest --test-dir build/asan --timeout 300 -j "$(nproc)" --output-on-failure

stage "fuzz targets, a few seconds each on their saved corpora"
for target in command_bridge_fuzz keystore_reader_fuzz embedded_path_fuzz voice_samples_fuzz; do
  # New inputs go to a scratch directory; the saved corpus is only read.
  scratch="$(mktemp -d)"
  if ! ./build/asan/fuzz/"$target" -max_total_time=5 -artifact_prefix="$scratch/" "$scratch" "fuzz/corpus/$target" \
    >"$scratch/log" 2>&1; then
    tail -n 40 "$scratch/log"
    echo "$target failed; the input is in $scratch" >&2
    exit 1
  fi
  rm -rf "$scratch"
done

stage "web and stand-in tests"
npx vitest run

stage "every benchmark in its short form: tiny sizes, one run, nothing timed is judged"
KV_BENCH_SMOKE=1 bash bench/run.sh

stage "end-to-end tests"
npx vitest run --config tests/e2e/vitest.config.ts
all_passed=1
