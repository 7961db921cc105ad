#!/usr/bin/env bash
# Smoke tests of the real veqwin under Xvfb, each from a temporary copy of the
# executable so that it makes its own veq-data.
#
#   smoke_test.sh CASE VEQWIN XCLOSE PORTHOLDER PAGE_HTML
#
# The cases that fill the program's port range with other listeners run in a
# network namespace of their own where the user may make one (root), so that
# they neither meet nor disturb other programs on the machine's loopback.
# VEQ_SHOTS, when set, is a folder that keeps the screenshots taken.
set -euo pipefail

case_name=$1 veqwin=$2 xclose=$3 portholder=$4 page_html=$5

case $case_name in
foreign_port | whole_range_held)
  if [ -z "${VEQ_OWN_NET:-}" ] && unshare --net true 2>/dev/null; then
    exec env VEQ_OWN_NET=1 unshare --net bash -c 'ip link set lo up && exec bash "$@"' \
      bash "$0" "$@"
  fi
  ;;
esac

source "$(dirname "$0")/xvfb_env.sh"

# copy NAME: a fresh folder holding a copy of veqwin; prints its path.
copy() {
  mkdir -p "$work/$1"
  cp "$veqwin" "$work/$1/veqwin"
  echo "$work/$1"
}

# start DIR: runs DIR/veqwin in the background; sets $started to its pid.
start() {
  "$1/veqwin" >>"$1/log" 2>&1 &
  started=$!
  pids+=("$started")
}

alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
windows() { "$xclose" -n Vequora; }
one_window() { [ "$(windows)" = 1 ]; }
# The port the process PID listens on, from the system's socket table.
listening_port() {
  ss -Htlnp | grep -F "pid=$1," | sed -E 's/.*127\.0\.0\.1:([0-9]+).*/\1/' | head -n1
}
has_listener() { [ -n "$(listening_port "$1")" ]; }
serves_page() { curl -sf "http://127.0.0.1:$1/" | cmp -s - "$page_html"; }
# hold FIRST COUNT: other listeners on those ports; sets $holder to the file
# in which they report, after waiting until they listen.
hold() {
  holder=$work/holder$1
  "$portholder" "$1" "$2" >"$holder" &
  pids+=($!)
  held_by=$!
  wait_until grep -q '^held' "$holder" || fail "portholder did not start"
}
# The connections the other listeners were asked for.
foreign_requests() { grep -c '^accepted' "$holder" || true; }
# shot NAME: a screenshot of the whole screen, kept in $VEQ_SHOTS when set.
shot() {
  import -window root "$work/$1.png"
  if [ -n "${VEQ_SHOTS:-}" ]; then mkdir -p "$VEQ_SHOTS" && cp "$work/$1.png" "$VEQ_SHOTS/"; fi
}
# Whether the window shows a drawn document: an empty or blank web view is a
# few flat colours, text brings hundreds of shades.
shows_text() {
  shot "$1"
  (($(identify -format %k "$work/$1.png") > 100))
}

# close PID: closes the window as the user would, and waits for the end.
close() {
  wait_until one_window || fail "no window to close"
  "$xclose" Vequora >/dev/null
  wait_until ended "$1" || fail "closing the window did not end the process"
}

case $case_name in
start)
  dir=$(copy app)
  start "$dir"; app=$started
  wait_for "$app" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  [[ $port =~ ^[0-9]+$ ]] || fail "port.txt holds '$port'"
  wait_until serves_page "$port" || fail "the page is not served on $port"
  curl -sf "http://127.0.0.1:$port/icon.png" | cmp -s - "$(dirname "$0")/../resources/icon.png" ||
    fail "the icon is not served"
  wait_until one_window || fail "no window titled Vequora"
  wait_until test -s "$dir/veq-data/window.json" || fail "window.json was not written"
  grep -Eq '^\{"X":-?[0-9]+,"Y":-?[0-9]+,"W":[0-9]+,"H":[0-9]+,"Max":(true|false)\}$' \
    "$dir/veq-data/window.json" || fail "window.json: $(cat "$dir/veq-data/window.json")"
  close "$app"
  ;;

second_copy)
  # Two copies started together: one window, one port, port.txt untouched by
  # the copy that gives way.
  dir=$(copy app)
  start "$dir"; a=$started
  start "$dir"; b=$started
  wait_until test -s "$dir/veq-data/port.txt" || fail "port.txt did not appear"
  wait_until one_window || fail "no window"
  wait_until bash -c "! kill -0 $a 2>/dev/null || ! kill -0 $b 2>/dev/null" ||
    fail "neither copy gave way"
  if alive "$a"; then first=$a; else first=$b; fi
  port=$(cat "$dir/veq-data/port.txt")
  stamp=$(stat -c %Y.%s "$dir/veq-data/port.txt")
  wait_until test -s "$dir/veq-data/window.json" || fail "window.json was not written"
  # A third copy, started while the first runs, ends at once and changes nothing.
  start "$dir"; c=$started
  wait_until ended "$c" || fail "the later copy kept running"
  [ "$(cat "$dir/veq-data/port.txt")" = "$port" ] || fail "port.txt changed"
  [ "$(stat -c %Y.%s "$dir/veq-data/port.txt")" = "$stamp" ] || fail "port.txt rewritten"
  [ "$(listening_port "$first")" = "$port" ] || fail "the first copy does not serve $port"
  one_window || fail "$(windows) windows"
  close "$first"
  ;;

killed)
  # A copy killed outright leaves no stale lock: the next start runs normally
  # and finds the same port.
  dir=$(copy app)
  start "$dir"; a=$started
  wait_until test -s "$dir/veq-data/port.txt" || fail "port.txt did not appear"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until serves_page "$port" || fail "first run does not serve"
  kill -9 "$a"
  wait_until ended "$a"
  wait_until bash -c "[ \"\$('$xclose' -n Vequora)\" = 0 ]" || fail "window stayed"
  start "$dir"; b=$started
  wait_until one_window ||
    fail "the next start shows no window ($(alive "$b" && echo running || echo ended))"
  wait_until serves_page "$port" || fail "the next start does not serve $port"
  [ "$(cat "$dir/veq-data/port.txt")" = "$port" ] || fail "port changed"
  close "$b"
  ;;

foreign_port)
  # Another program listens on the remembered port: this run serves from a
  # port of the range, port.txt keeps the remembered one, nothing is asked of
  # the other program, and the first start after the port is free again comes
  # back to it.
  dir=$(copy app)
  mkdir -p "$dir/veq-data"
  remembered=47500
  hold "$remembered" 1
  printf '%s' "$remembered" >"$dir/veq-data/port.txt"
  start "$dir"; a=$started
  wait_until has_listener "$a" || fail "no listener"
  moved=$(listening_port "$a")
  [ "$moved" != "$remembered" ] || fail "served on the busy port"
  ((moved >= 47021 && moved <= 47120)) || fail "port $moved is outside the range"
  wait_until serves_page "$moved" || fail "page not served on $moved"
  wait_until shows_text foreign_port || fail "the window shows nothing"
  [ "$(foreign_requests)" = 0 ] || fail "the window asked the other program: $(cat "$holder")"
  [ "$(cat "$dir/veq-data/port.txt")" = "$remembered" ] || fail "port.txt was overwritten"
  close "$a"
  kill "$held_by"
  wait_until ended "$held_by"
  start "$dir"; b=$started
  wait_until serves_page "$remembered" || fail "did not come back to $remembered"
  close "$b"
  ;;

whole_range_held)
  # Other programs listen on every port of the range: the program listens on
  # none, writes no port.txt, asks none of them for anything, and its window
  # shows the host's own message.
  dir=$(copy app)
  hold 47021 100
  for ((p = 47021; p <= 47120; p++)); do
    [ -n "$(ss -Htln "sport = :$p")" ] || fail "port $p is not held"
  done
  start "$dir"; a=$started
  wait_until one_window || fail "no window"
  wait_until shows_text whole_range_held || fail "the window shows no message"
  ! has_listener "$a" || fail "listens on $(listening_port "$a")"
  [ ! -e "$dir/veq-data/port.txt" ] || fail "port.txt was written"
  [ "$(foreign_requests)" = 0 ] || fail "the window asked another program: $(cat "$holder")"
  close "$a"
  ;;

unwritable_folder)
  # veq-data cannot be made (a file is in its place): the window still opens,
  # on the default placement, and the page is served.
  dir=$(copy app)
  : >"$dir/veq-data"
  start "$dir"; a=$started
  wait_until one_window || fail "no window"
  wait_until has_listener "$a" || fail "no listener"
  wait_until serves_page "$(listening_port "$a")" || fail "page not served"
  [ -f "$dir/veq-data" ] && [ ! -s "$dir/veq-data" ] || fail "the file in the way was touched"
  close "$a"
  ;;

placement)
  # The remembered placement is applied, and the first sample (about 2
  # seconds in) writes back what the window then is. No window manager runs
  # here, so nothing gets maximised and no frame is added.
  while IFS='|' read -r before after; do
    dir=$(copy "p$RANDOM")
    mkdir -p "$dir/veq-data"
    # A line end after the text, which the program never writes, tells the
    # rewritten file from the one put here.
    printf '%s\n' "$before" >"$dir/veq-data/window.json"
    start "$dir"; a=$started
    printf '%s' "$after" >"$dir/expected"
    wait_until cmp -s "$dir/expected" "$dir/veq-data/window.json" ||
      fail "from $before: window.json holds $(cat "$dir/veq-data/window.json"), not $after"
    close "$a"
  done <<'CASES'
{"X":120,"Y":80,"W":1100,"H":700,"Max":false}|{"X":120,"Y":80,"W":1100,"H":700,"Max":false}
{"x":30,"y":40,"w":1024,"h":680,"max":false}|{"X":30,"Y":40,"W":1024,"H":680,"Max":false}
{"X":50,"Y":60,"W":800,"H":600,"Max":false}|{"X":50,"Y":60,"W":1366,"H":860,"Max":false}
not json|{"X":0,"Y":0,"W":1366,"H":860,"Max":false}
CASES
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok $case_name"
