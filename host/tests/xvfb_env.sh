# Sourced by the window tests: a temporary folder ($work) removed at exit with every
# process listed in $pids, fail, wait_until, and a private Xvfb as $DISPLAY, its
# screen $screen (WIDTHxHEIGHT, 1600x1000 unless set before).
# Waits poll for a condition with a generous limit; nothing asserts how long anything takes.

work=$(mktemp -d /tmp/veq-x.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# fail MESSAGE: ends the test, showing what each copy of the program logged.
fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/*/log; do
    [ -s "$f" ] && { echo "--- ${f#"$work"/}" && tail -n 20 "$f"; } >&2
  done
  exit 1
}

# wait_until COMMAND...: polls every 0.1 s for up to $patience seconds. The
# whole suite runs these beside a browser test on every core, and there a
# window has been seen to take 40 s to show its first text.
patience=${VEQ_PATIENCE:-120}
wait_until() {
  local limit=$((patience * 10))
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${screen:-1600x1000}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
wait_until test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
