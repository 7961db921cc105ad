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

# fail MESSAGE: ends the test, saying what it waited for, and showing the end of what
# each process logged (a copy's DIR/log, or a log of the test's own such as wine.log).
fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/*/log "$work"/*.log; do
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

# wait_for PID WHAT COMMAND...: waits until COMMAND succeeds. When process PID ends first
# the wait is over at once (what it waited for will not come), and the test fails saying
# so, with the logs; after $patience seconds it fails as well.
wait_for() {
  local pid=$1 what=$2
  shift 2
  local limit=$((patience * 10))
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@" >/dev/null 2>&1 && return 0
      fail "waiting for $what: process $pid ended first"
    fi
    sleep 0.1
  done
  fail "waiting for $what: not there after ${patience} s"
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${screen:-1600x1000}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
wait_until test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
