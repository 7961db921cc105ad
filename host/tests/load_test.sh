#!/usr/bin/env bash
# Thousands of requests on loopback against the page server: every one must
# be answered, with no socket error and no status but 200.
#
#   load_test.sh VEQSERVE
set -euo pipefail
veqserve=$1
out=$(mktemp)
"$veqserve" 0 >"$out" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
port=$(awk '{print $2}' "$out")
[ -n "$port" ] || { echo "FAIL: veqserve did not start" >&2; exit 1; }

for path in / /icon.png; do
  report=$(wrk -t2 -c32 -d4s --latency "http://127.0.0.1:$port$path")
  echo "$report"
  requests=$(echo "$report" | sed -nE 's/^ *([0-9]+) requests in.*/\1/p')
  if echo "$report" | grep -Eq 'Socket errors|Non-2xx'; then
    echo "FAIL: errors under load on $path" >&2
    exit 1
  fi
  [ "${requests:-0}" -gt 0 ] || { echo "FAIL: no request answered on $path" >&2; exit 1; }
done
echo ok
