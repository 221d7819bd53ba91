#!/usr/bin/env bash
# Runs a command inside a throw-away desktop: Xvfb with openbox, a private
# session bus with an unlocked gnome-keyring, and a PulseAudio server with a
# null sink. Everything started here stops when the command ends.
set -euo pipefail

if [[ "${KV_INSIDE_SESSION:-}" != "1" ]]; then
  display_num=$((90 + RANDOM % 100))
  while [[ -e "/tmp/.X11-unix/X${display_num}" ]]; do display_num=$((display_num + 1)); done
  export DISPLAY=":${display_num}"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  exec_status=0
  KV_INSIDE_SESSION=1 dbus-run-session -- "$0" "$@" || exec_status=$?
  exit "$exec_status"
fi

export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
openbox_pid=$!

# The keyring daemon reads its unlock password on standard input.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
keyring_env=$(printf 'kv-test-keyring' | gnome-keyring-daemon --unlock --components=secrets)
if [[ -n "$keyring_env" ]]; then eval "$(printf '%s\n' "$keyring_env" | sed 's/^/export /')"; fi

pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --load="module-null-sink sink_name=kv_null" --load="module-native-protocol-unix" >/dev/null 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

cleanup() { kill "$pulse_pid" "$openbox_pid" 2>/dev/null || true; }
trap cleanup EXIT
"$@"
