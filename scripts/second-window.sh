#!/usr/bin/env bash
# A second window with an account of its own on this machine. A second launch
# in the same folders raises the first window, so this one gets its own home,
# data, cache and runtime folders and its own session bus with an unlocked
# keyring. It keeps the desktop's display and sound server: the sound server
# listens in the desktop's runtime folder, which the second window's own
# runtime folder hides. Arguments run another command in the same setting
# (`scripts/second-window.sh pactl info` shows the sound server it reaches).
set -euo pipefail
cd "$(dirname "$0")/.."

second="${KV_SECOND_DIR:-/tmp/kestravale-second}"
desktop_runtime="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
mkdir -p -m 700 "$second" "$second/run"
if [[ -z "${PULSE_SERVER:-}" && -S "$desktop_runtime/pulse/native" ]]; then
  export PULSE_SERVER="unix:$desktop_runtime/pulse/native"
fi
export HOME="$second" XDG_CONFIG_HOME="$second/config" XDG_DATA_HOME="$second/data" \
  XDG_CACHE_HOME="$second/cache" XDG_RUNTIME_DIR="$second/run"
if [[ $# -eq 0 ]]; then set -- ./build/release/kestravale-desktop; fi
exec dbus-run-session -- sh -c \
  'printf second | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
