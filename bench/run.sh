#!/usr/bin/env bash
# Every benchmark, inside the throw-away desktop session (the store uses the
# session's keyring). Each prints its figures beside a reference measured in
# the same run, with the machine's load average. A benchmark that fails is
# reported and the others still run; the exit status says whether all ran.
# KV_BENCH_SMOKE=1 runs the short form the tests use: tiny sizes, one run,
# nothing timed is judged.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then exec scripts/desktop-session.sh "$0" "$@"; fi

smoke="${KV_BENCH_SMOKE:-0}"
failed=()
ran=0

# step "title" command...: runs one benchmark and keeps going when it fails
step() {
  local title="$1"
  shift
  # the seconds since the benchmarks began, so a slow one shows
  echo "== [$SECONDS s] $title"
  ran=$((ran + 1))
  if ! "$@"; then
    echo "!! failed: $title" >&2
    failed+=("$title")
  fi
}

echo "== $(cut -d' ' -f1-3 /proc/loadavg) load average at the start, $(nproc) cores"

step "host start-up and the whole app's memory" npx tsx bench/startup.bench.ts

native_flags=()
[[ "$smoke" == "1" ]] && native_flags=(--benchmark_min_time=0.01)
for bench in build/test/bench/*_bench; do
  if [[ "$(basename "$bench")" == "store_bench" ]]; then
    step "$(basename "$bench")" "$bench" "${native_flags[@]}"
  else
    step "$(basename "$bench")" "$bench"
  fi
done

step "voice note stopped from the page after 60 s of PulseAudio capture" npx tsx bench/voiceStop.webview.bench.ts

step "call tick: page-thread time and syncs per second, visible and minimised" npx tsx bench/callTick.bench.ts

step "command round trip from the page" npx tsx bench/roundtrip.bench.ts

step "base64 codec of 200 MiB in Node" npx tsx bench/base64.bench.ts

step "base64 codec of 200 MiB in the web view" npx tsx bench/base64.webview.bench.ts

step "crypto vault in Node: primitives, messages, a 200 MiB file" npx tsx bench/crypto.bench.ts

step "crypto vault in the web view: primitives, messages, a 200 MiB file" npx tsx bench/crypto.webview.bench.ts

step "200 MiB KestraSend message and document through the stand-in core service, against curl" \
  npx tsx bench/transfer.bench.ts

step "200 MiB document uploaded, opened and exported in the real window, against curl + OpenSSL" \
  npx tsx bench/vault.webview.bench.ts

step "200 MiB KestraSend file sent from the composer and opened in the real window, against curl + OpenSSL" \
  npx tsx bench/kestrasend.webview.bench.ts

step "shell polling schedule and render per poll" npx tsx bench/shellPolling.bench.ts

step "chat tab in the web view: a conversation after its poll, the chat list per poll" \
  npx tsx bench/chats.webview.bench.ts

step "large lists in Chromium: blocks and rows opening, scrolling and searching, idle polls, beside a small account" \
  npx tsx bench/largeLists.bench.ts

soak_seconds=120
soak_call_seconds=60
[[ "$smoke" == "1" ]] && soak_seconds=5 soak_call_seconds=2
step "stand-in core service memory over a session: two nodes polling, one call" \
  env KV_SOAK_SECONDS="${KV_SOAK_SECONDS:-$soak_seconds}" KV_SOAK_CALL_SECONDS="${KV_SOAK_CALL_SECONDS:-$soak_call_seconds}" \
  npx tsx bench/soak.bench.ts

crash_rounds=60
[[ "$smoke" == "1" ]] && crash_rounds=2
step "stand-in core service killed with SIGKILL under load: acknowledged writes and losses" \
  env KV_CRASH_ROUNDS="${KV_CRASH_ROUNDS:-$crash_rounds}" npx tsx bench/crash.bench.ts

echo "== $(cut -d' ' -f1-3 /proc/loadavg) load average at the end"
echo "benchmarks: $((ran - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  printf '!! %d benchmark(s) failed:\n' "${#failed[@]}" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
