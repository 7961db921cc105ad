#!/usr/bin/env bash
# Installs what is missing, builds, and opens the app. Without a display the
# app runs under Xvfb and the page's address is printed, to open in any
# browser on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

veq_install_packages
veq_build

if [ -n "${DISPLAY:-}" ]; then
  exec build/veqwin
fi

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

DISPLAY=":$display" build/veqwin &
app_pid=$!
port_file=build/veq-data/port.txt
for _ in $(seq 100); do
  [ -s "$port_file" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "veqwin ended at once (is another copy already running?)" >&2
  exit 1
fi
echo "Vequora is running under Xvfb :$display."
echo "Open http://127.0.0.1:$(cat "$port_file")/ in a browser on this machine; Ctrl+C ends it."
wait "$app_pid"
