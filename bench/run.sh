#!/usr/bin/env bash
# Every benchmark, inside the throw-away desktop session (the store uses the
# session's keyring). Each prints its figures beside a reference measured in
# the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then exec scripts/desktop-session.sh "$0" "$@"; fi

echo "== host start-up and memory"
npx tsx bench/startup.bench.ts

for bench in build/test/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench"
done

echo "== voice note stopped from the page after 60 s of PulseAudio capture"
npx tsx bench/voiceStop.webview.bench.ts

echo "== call tick: page-thread time and syncs per second, visible and minimised"
npx tsx bench/callTick.bench.ts

echo "== command round trip from the page"
npx tsx bench/roundtrip.bench.ts

echo "== base64 codec of 200 MiB in Node"
npx tsx bench/base64.bench.ts

echo "== base64 codec of 200 MiB in the web view"
npx tsx bench/base64.webview.bench.ts

echo "== crypto vault in Node: primitives, messages, a 200 MiB file"
npx tsx bench/crypto.bench.ts

echo "== crypto vault in the web view: primitives, messages, a 200 MiB file"
npx tsx bench/crypto.webview.bench.ts

echo "== 200 MiB KestraSend message and document through the stand-in core service, against curl"
npx tsx bench/transfer.bench.ts

echo "== 200 MiB document uploaded, opened and exported in the real window, against curl + OpenSSL"
KV_BENCH_VAULT_MIB="${KV_BENCH_VAULT_MIB:-200}" npx tsx bench/vault.webview.bench.ts

echo "== 200 MiB KestraSend file sent from the composer and opened in the real window, against curl + OpenSSL"
npx tsx bench/kestrasend.webview.bench.ts

echo "== shell polling schedule and render per poll"
npx tsx bench/shellPolling.bench.ts

echo "== chat tab in the web view: a conversation after its poll, the chat list per poll"
npx tsx bench/chats.webview.bench.ts

echo "== stand-in core service memory over a session: two nodes polling, one call"
KV_SOAK_SECONDS="${KV_SOAK_SECONDS:-120}" KV_SOAK_CALL_SECONDS="${KV_SOAK_CALL_SECONDS:-60}" npx tsx bench/soak.bench.ts

echo "== stand-in core service killed with SIGKILL under load: acknowledged writes and losses"
KV_CRASH_ROUNDS="${KV_CRASH_ROUNDS:-60}" npx tsx bench/crash.bench.ts
