#!/usr/bin/env bash
# Starts the stand-in core service on loopback and opens the window against it.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${PORT:-8787}"
service_pid=""
if [[ -f tools/core-service/main.ts ]]; then
  PORT="$port" bash scripts/core-service.sh &
  service_pid=$!
fi
trap '[[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true' EXIT
./build/release/kestravale-desktop
