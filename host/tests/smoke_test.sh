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

# A netbook's screen, where the default window does not fit.
case $case_name in small_screen) screen=1024x600 ;; esac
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
differ() { ! cmp -s "$1" "$2"; }
ended() { ! alive "$1"; }
windows() { "$xclose" -n Vequora; }
windows_named() { [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" -ge 1 ]; }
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

# As shows_text, for the window's own area only: under a window manager the
# frame's title bar alone brings as many shades.
client_shows_text() {
  import -window "$(window_id)" "$work/$1.png"
  if [ -n "${VEQ_SHOTS:-}" ]; then mkdir -p "$VEQ_SHOTS" && cp "$work/$1.png" "$VEQ_SHOTS/"; fi
  (($(identify -format %k "$work/$1.png") > 100))
}

# close PID: closes the window as the user would, and waits for the end.
close() {
  wait_until one_window || fail "no window to close"
  "$xclose" Vequora >/dev/null
  wait_until ended "$1" || fail "closing the window did not end the process"
}

# A window manager (openbox) on the display, for the cases about what one does:
# frames, minimising, work areas. Waits until it has said which screen area
# it leaves to windows.
window_manager() {
  mkdir -p "$work/wm"
  HOME=$work/wm XDG_CONFIG_HOME=$work/wm openbox >"$work/wm/log" 2>&1 &
  pids+=($!)
  wait_until bash -c 'xprop -root _NET_WORKAREA | grep -q =' || fail "openbox did not start"
}
# The X window of the one window titled Vequora (the client, not its frame).
window_id() { xdotool search --name '^Vequora$' | head -n1; }
# The window's frame (decoration included) as "LEFT TOP RIGHT BOTTOM", and its
# client area's size as "W H".
frame_of() {
  local id geo ext
  id=$(window_id)
  geo=$(xwininfo -id "$id")
  ext=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -E 's/.*= //; s/,//g')
  read -r l r t b <<<"${ext:-0 0 0 0}"
  local x y w h
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geo")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geo")
  w=$(awk '/Width:/ {print $2}' <<<"$geo")
  h=$(awk '/Height:/ {print $2}' <<<"$geo")
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
client_size() { xwininfo -id "$(window_id)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'; }
# inside_screen W H: whether the whole frame lies within a W x H screen.
inside_screen() {
  local f
  read -r -a f <<<"$(frame_of)"
  ((f[0] >= 0 && f[1] >= 0 && f[2] <= $1 && f[3] <= $2))
}
# Whether the window shows (mapped, not minimised), as a window manager's
# task bar would tell.
shown() { xdotool search --onlyvisible --name '^Vequora$' | grep -q .; }
minimised() {
  xprop -id "$(window_id)" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && ! shown
}

# start_with_token DIR TOKEN BLANK: as start, with the store's token named (so
# the test can reach the store too), the window blank when BLANK is 1.
start_with_token() {
  VEQ_TOKEN=$2 VEQ_NO_PAGE=$3 "$1/veqwin" >>"$1/log" 2>&1 &
  started=$!
  pids+=("$started")
}
# store_get PORT TOKEN ROUTE, store_post PORT TOKEN FILE (prints the status).
store_get() { curl -sf -H "X-Veq-Token: $2" "http://127.0.0.1:$1/.veq/$3"; }
store_post() {
  curl -s -o /dev/null -w '%{http_code}' -H "X-Veq-Token: $2" -H 'Content-Type: application/json' \
    --data-binary "@$3" "http://127.0.0.1:$1/.veq/commit"
}
# store_port PID TOKEN: the port PID serves its store on, once it answers.
store_port() {
  wait_until has_listener "$1" || fail "no listener"
  local port
  port=$(listening_port "$1")
  wait_until store_get "$port" "$2" state || fail "the store does not answer on $port"
  echo "$port"
}
# store_says PORT TOKEN EXPRESSION: whether the store's state r makes EXPRESSION true.
store_says() {
  store_get "$1" "$2" state | node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    process.exit(eval(process.argv[1]) ? 0 : 1)' "$3"
}
# node -e "$seed_shop" N [record]: the first commit of a store holding a shop of N
# sales, set up and not yet seen; with "record", the record itself.
seed_shop='
const n = Number(process.argv[1]);
const day = 86400000, start = Date.UTC(2026, 0, 1, 8);
const sales = [];
for (let i = n; i >= 1; i--) {
  sales.push({ id: "s" + i, no: i, ts: start + i * day / 20, items: [{ pid: "p1", name: "شيبسي",
    price: 10, cost: 8, qty: 1, unit: "قطعة" }], sub: 10, disc: 0, tax: 0, total: 10, pay: "cash",
    customerId: "", cash: 10, change: 0, voided: false, paid: 10, due: 0 });
}
const rec = { v: 2,
  shop: { name: "محل الشباك", currency: "EGP", tax: 0, prefix: "VEQ", phone: "", address: "" },
  products: [{ id: "p1", name: "شيبسي", price: 10, cost: 8, unit: "قطعة", cat: "سناكس", barcode: "6221000000017", stock: 500 }],
  customers: [], suppliers: [], sales, supplies: [], payments: [], expenses: [], returns: [],
  employees: [], rent: null, counter: n + 1, supCounter: 1,
  settings: { low: 5, seen: false, demo: false, lang: "ar", setup: true } };
if (process.argv[2] === "record") { process.stdout.write(JSON.stringify(rec)); process.exit(0); }
const lists = ["sales", "supplies", "payments", "expenses", "returns"];
const body = { base: 0, keys: Object.keys(rec), parts: {}, lists: {} };
for (const k of body.keys) {
  if (lists.includes(k)) body.lists[k] = { ins: rec[k].map((e) => JSON.stringify(e)) };
  else body.parts[k] = JSON.stringify(rec[k]);
}
process.stdout.write(JSON.stringify(body));
'
# node -e "$record_of_answer" FILE EXPRESSION: EXPRESSION of the record r in the
# store's answer FILE (a JSON text per line).
record_of_answer='
const r = {};
for (const line of require("fs").readFileSync(process.argv[1], "utf8").split("\n")) {
  if (!line) continue;
  const j = JSON.parse(line);
  if ("set" in j) r[j.set] = j.to;
  else if ("add" in j) r[j.add] = (r[j.add] || []).concat(j.some);
}
console.log(eval(process.argv[2]));
'

# open_shop NAME SALES: a copy of the program whose store holds a shop of SALES
# sales (put there through the routes while the window was blank), opened
# again with its window's page; waits until that page has started on the
# store (its save at start, the shop marked as seen, is a commit). Sets $dir,
# $token, $port and $b (the running copy).
open_shop() {
  dir=$(copy "$1")
  token=$1-$$-$RANDOM$RANDOM
  start_with_token "$dir" "$token" 1
  local a=$started
  port=$(store_port "$a" "$token")
  node -e "$seed_shop" "$2" >"$work/commit.json"
  [ "$(store_post "$port" "$token" "$work/commit.json")" = 200 ] || fail "the shop was not stored"
  close "$a"
  start_with_token "$dir" "$token" 0; b=$started
  port=$(store_port "$b" "$token")
  wait_until store_says "$port" "$token" 'r.rev >= 2' ||
    fail "the window's page committed nothing: $(store_get "$port" "$token" state)"
}

# sell_line: the app's window ($app_window), its sell screen (its place in the
# side bar at 1366 x 860), and a line of the shop's product by its barcode.
sell_line() {
  app_window=$(xdotool search --onlyvisible --name '^Vequora$' | head -n1)
  [ -n "$app_window" ] || fail "the app's window is not to be found"
  xdotool mousemove --sync --window "$app_window" 1299 142 click 1
  xdotool type --delay 10 6221000000017
  xdotool key Return
}
# sales_stored N: whether the store's record ($work/record, read afresh) holds N sales.
sales_stored() {
  store_get "$port" "$token" record >"$work/record" &&
    [ "$(node -e "$record_of_answer" "$work/record" 'r.sales.length')" = "$1" ]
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
{"X":50,"Y":60,"W":800,"H":600,"Max":false}|{"X":50,"Y":60,"W":800,"H":600,"Max":false}
{"X":150,"Y":60,"W":1100,"H":650,"Max":false}|{"X":150,"Y":60,"W":1100,"H":650,"Max":false}
{"X":900,"Y":500,"W":1100,"H":650,"Max":false}|{"X":500,"Y":350,"W":1100,"H":650,"Max":false}
{"X":-400,"Y":20,"W":2000,"H":1200,"Max":false}|{"X":0,"Y":0,"W":1600,"H":1000,"Max":false}
{"X":10,"Y":20,"W":300,"H":900,"Max":false}|{"X":10,"Y":20,"W":1366,"H":860,"Max":false}
not json|{"X":0,"Y":0,"W":1366,"H":860,"Max":false}
CASES
  ;;

small_screen)
  # A 1024 x 600 screen with a window manager. A size the user gives the
  # window there is remembered and opened at again, inside the screen; a
  # placement remembered on a larger screen opens cut to this one, inside it.
  window_manager
  dir=$(copy app)
  mkdir -p "$dir/veq-data"
  printf '%s' '{"X":10,"Y":10,"W":800,"H":500,"Max":false}' >"$dir/veq-data/window.json"
  start "$dir"; a=$started
  wait_until one_window || fail "no window"
  xdotool windowsize "$(window_id)" 1000 560
  wait_until grep -q '"W":1000,"H":560,"Max":false' "$dir/veq-data/window.json" ||
    fail "the new size was not remembered: $(cat "$dir/veq-data/window.json")"
  cp "$dir/veq-data/window.json" "$dir/expected"
  close "$a"
  # A line end the program never writes tells its next write from this file.
  echo >>"$dir/veq-data/window.json"
  start "$dir"; b=$started
  wait_until cmp -s "$dir/expected" "$dir/veq-data/window.json" ||
    fail "restarted, window.json holds $(cat "$dir/veq-data/window.json"), not $(cat "$dir/expected")"
  [ "$(client_size)" = "1000 560" ] || fail "opened at $(client_size)"
  inside_screen 1024 600 || fail "the frame $(frame_of) is not inside the screen"
  shot small_screen
  close "$b"

  # Remembered larger than the screen, and fitting but low enough that its
  # frame would reach past the bottom edge: cut (to the screen less the
  # frame) and moved in; then window.json keeps what the window is.
  while IFS='|' read -r before size; do
    printf '%s\n' "$before" >"$dir/before"
    cp "$dir/before" "$dir/veq-data/window.json"
    start "$dir"; c=$started
    wait_until differ "$dir/before" "$dir/veq-data/window.json" || fail "window.json was not written"
    wait_until one_window || fail "no window"
    inside_screen 1024 600 || fail "from $before: the frame $(frame_of) is not inside the screen"
    read -r w h <<<"$(client_size)"
    if [ "$size" = cut ]; then
      ((w >= 900 && h >= 500)) || fail "from $before: opened at $w x $h, not cut to the screen"
    else
      [ "$w $h" = "$size" ] || fail "from $before: opened at $w x $h"
    fi
    grep -q "\"W\":$w,\"H\":$h,\"Max\":false}\$" "$dir/veq-data/window.json" ||
      fail "window.json holds $(cat "$dir/veq-data/window.json") for a $w x $h window"
    shot "small_screen_${size// /x}"
    close "$c"
  done <<'CASES'
{"X":150,"Y":60,"W":1366,"H":860,"Max":false}|cut
{"X":10,"Y":40,"W":1000,"H":560,"Max":false}|1000 560
CASES
  ;;

brought_forward)
  # With a window manager: the first copy's window, minimised, is shown again
  # when the program is started a second time, and the second copy ends.
  window_manager
  dir=$(copy app)
  start "$dir"; a=$started
  wait_until one_window || fail "no window"
  wait_until client_shows_text brought_forward_first || fail "the window shows nothing"
  xdotool windowminimize "$(window_id)"
  wait_until minimised || fail "the window could not be minimised"
  start "$dir"; b=$started
  wait_until ended "$b" || fail "the second copy kept running"
  wait_until shown || fail "the first window stayed minimised"
  ! minimised || fail "the window is still marked hidden"
  alive "$a" || fail "the first copy ended"
  wait_until client_shows_text brought_forward || fail "the window shown again shows nothing"
  shot brought_forward_screen
  close "$a"
  ;;

window_store)
  # The window's own page on the store: a store holding a shop of 5,000 sales,
  # put there through the routes, opens in the window as that shop (not the
  # first-run screen); the page's save at start (the shop marked as seen) is a
  # commit the store takes on top of what it holds.
  open_shop window-store 5000
  store_get "$port" "$token" record >"$work/record"
  node -e "$record_of_answer" "$work/record" 'r.sales.length + " " + r.settings.seen + " " + r.shop.name' \
    >"$work/got"
  [ "$(cat "$work/got")" = "5000 true محل الشباك" ] || fail "the store holds: $(cat "$work/got")"
  wait_until shows_text window_store || fail "the window shows nothing"
  close "$b"
  ;;

window_import)
  # A shop that ran in the window without its store kept its record in the
  # window's local storage: the first start that reaches the store moves it
  # there, once, and does not write local storage after.
  [ -n "${VEQ_WINDOW_CHECK:-}" ] || fail "VEQ_WINDOW_CHECK is not set"
  dir=$(copy app)
  token=window-import-$$-$RANDOM$RANDOM
  start_with_token "$dir" "$token" 1; a=$started
  port=$(store_port "$a" "$token")
  close "$a"
  node -e "$seed_shop" 40 record >"$work/kept"
  export GSETTINGS_BACKEND=memory
  mkdir -p "$work/home"
  # keep|show: what local storage holds for the program's origin, seen from its own profile.
  local_storage() {
    rm -f "$work/home/Downloads/kept.json"
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
      "$VEQ_WINDOW_CHECK" "$1" "$dir/veq-data" "$port" ${2:+"$2"} >>"$work/log" 2>&1 &
    local check=$!
    pids+=("$check")
    wait_until test -s "$work/home/Downloads/kept.json" || fail "local storage was not read ($1)"
    "$xclose" "Vequora check" >/dev/null
    wait_until ended "$check" || fail "the check window did not close"
  }
  local_storage keep "$work/kept"
  cmp -s "$work/kept" "$work/home/Downloads/kept.json" || fail "local storage did not keep the record"
  start_with_token "$dir" "$token" 0; b=$started
  [ "$(store_port "$b" "$token")" = "$port" ] || fail "the program moved to another port"
  wait_until store_says "$port" "$token" "JSON.stringify(r.imported) === JSON.stringify(['http://127.0.0.1:$port'])" ||
    fail "nothing was imported: $(store_get "$port" "$token" state)"
  store_get "$port" "$token" record >"$work/record"
  node -e "$record_of_answer" "$work/record" 'r.sales.length + " " + r.shop.name' >"$work/got"
  [ "$(cat "$work/got")" = "40 محل الشباك" ] || fail "the store holds: $(cat "$work/got")"
  close "$b"
  local_storage show
  cmp -s "$work/kept" "$work/home/Downloads/kept.json" || fail "local storage was written after the import"
  ;;

window_drop)
  # A file dragged from a file manager onto the window while a sale is being
  # typed, onto one of the sale's fields: the page stays, the field and the
  # sale are as they were, and the sale then saves as typed. The page itself
  # takes the drop (the window's own refusal of a file: address is the last
  # guard, not the first).
  [ -n "${VEQ_DRAGSOURCE:-}" ] || fail "VEQ_DRAGSOURCE is not set"
  open_shop window-drop 10
  node -e "$seed_shop" 3 record >"$work/VEQ-backup-2026-12-18.json"
  "$VEQ_DRAGSOURCE" "$work/VEQ-backup-2026-12-18.json" >"$work/drag.log" 2>&1 &
  pids+=($!)
  wait_until windows_named "Vequora drag" || fail "no window to drag from"
  # The line's quantity field is then at 680, 332.
  sell_line
  # The drag: pressed in the file's window, moved past GTK's threshold and
  # across to the app's window, let go there.
  # A move that never lands (seen once, with another suite's windows on the
  # machine) is said rather than left to hang the test.
  move() { timeout 30 xdotool mousemove --sync "$@" || fail "the pointer did not move to $*"; }
  move 1480 120
  xdotool mousedown 1
  for x in 1460 1300 1000; do move "$x" 200; done
  move --window "$app_window" 680 332
  move --window "$app_window" 684 334
  xdotool mouseup 1
  wait_until grep -q '^drag ended' "$work/drag.log" || fail "the drag did not end"
  grep -q '^data given' "$work/drag.log" || fail "the window never took the file"
  shot window_drop
  xdotool key F2
  wait_until sales_stored 11 || fail "the sale was not saved"
  node -e "$record_of_answer" "$work/record" \
    'r.sales[0].no + " " + JSON.stringify(r.sales[0].items.map((i) => [i.name, i.qty]))' >"$work/got"
  [ "$(cat "$work/got")" = '11 [["شيبسي",1]]' ] || fail "the sale stored: $(cat "$work/got")"
  ! grep -q 'refused to open' "$dir/log" || fail "the page left the drop to the window: $(cat "$dir/log")"
  close "$b"
  ;;

window_draft)
  # The window closed by its close button while a sale is being typed: the
  # sale is kept in the store, comes back at the next start where it was being
  # typed, and saves from there as it was typed.
  open_shop window-draft 10
  sell_line
  # Kept a moment after the typing stops. (Keys the window has not yet handed the
  # page when its close button is pressed can be overtaken by the close; what the
  # page has, the close keeps.)
  drafted() {
    store_get "$port" "$token" record >"$work/record" &&
      node -e "$record_of_answer" "$work/record" \
        'JSON.stringify(r.draft && r.draft.lines.map((l) => [l.name, String(l.qty)]))' >"$work/got" &&
      [ "$(cat "$work/got")" = '[["شيبسي","1"],["","1"]]' ]
  }
  wait_until drafted || fail "the draft kept: $(cat "$work/got")"
  close "$b"
  start_with_token "$dir" "$token" 0; d=$started
  port=$(store_port "$d" "$token")
  wait_until one_window || fail "no window after the restart"
  wait_until shows_text window_draft || fail "the window shows nothing after the restart"
  # The page gives the sell screen back with the invoice; a click on the
  # screen's title gives the window the keyboard.
  app_window=$(xdotool search --onlyvisible --name '^Vequora$' | head -n1)
  [ -n "$app_window" ] || fail "the app's window is not to be found"
  xdotool mousemove --sync --window "$app_window" 1000 95 click 1
  xdotool key F2
  wait_until sales_stored 11 || fail "the kept sale was not saved"
  node -e "$record_of_answer" "$work/record" \
    'JSON.stringify(r.sales[0].items.map((i) => [i.name, i.qty])) + " " + r.draft' >"$work/got"
  [ "$(cat "$work/got")" = '[["شيبسي",1]] null' ] || fail "stored: $(cat "$work/got")"
  close "$d"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok $case_name"
