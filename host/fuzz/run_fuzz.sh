#!/usr/bin/env bash
# Builds the fuzz targets with clang and gives each a short run over a copy
# of its committed corpus (new finds stay in the copy).
#
#   run_fuzz.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 seconds=$2

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/veq-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
for target in port_text:port window_json:window; do
  name=${target%%:*} corpus=${target##*:}
  cp -r "$here/corpus/$corpus" "$work/$corpus"
  echo "fuzz_$name, $seconds s"
  dict=()
  [ -f "$here/$corpus.dict" ] && dict=(-dict="$here/$corpus.dict")
  rc=0
  "$build/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$corpus" >"$work/log" 2>&1 || rc=$?
  grep -E "^(Done|stat::number_of_executed_units)" "$work/log" || true
  if [ "$rc" -ne 0 ]; then
    echo "fuzz_$name failed:" >&2
    tail -n 40 "$work/log" >&2
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$f" ] && { echo "input $f:" >&2; od -c "$f" | head -10 >&2; }
    done
    exit 1
  fi
done
echo ok
