#!/usr/bin/env bash
# Starts the stand-in core service on loopback (unless one already answers on
# the port, which the window then uses) and opens the window against it. When
# the window closes, the service this script started stops with every process
# it runs (npx, tsx, node): they share a process group of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${PORT:-8787}"
service_group=""

answers() {
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/api/auth/check-nickname?nickname=abc"
}

stop_service() {
  [[ -n "$service_group" ]] || return 0
  kill -TERM -- "-$service_group" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 -- "-$service_group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$service_group" 2>/dev/null || true
}
trap stop_service EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if answers; then
  echo "run-app: a core service already answers on 127.0.0.1:$port; the window uses it and leaves it running"
elif [[ -f tools/core-service/main.ts ]]; then
  # setsid makes the service the leader of a new process group (and session),
  # so the whole group can be stopped at once.
  PORT="$port" setsid bash scripts/core-service.sh &
  service_group=$!
  for _ in $(seq 600); do
    answers && break
    if ! kill -0 "$service_group" 2>/dev/null; then
      echo "run-app: the core service did not start (see above)" >&2
      service_group=""
      exit 1
    fi
    sleep 0.1
  done
fi
./build/release/kestravale-desktop
