#!/usr/bin/env bash
# The Windows program under Wine and Xvfb, in a private Wine prefix, with the
# stand-in WebView2 runtime registered as the real one is (the real runtime
# cannot run under Wine) and a winsqlite3.dll built from Debian's SQLite in
# the prefix's system folder, where Windows keeps its own (Wine has none).
# Each case copies the executable into a fresh folder whose path holds Arabic
# letters and spaces.
#
#   wine_test.sh CASE WINDOWS_BUILD_DIR PREFIX_DIR [WINSQLITE3_DLL]
set -euo pipefail

case_name=$1 wbuild=$2
export WINE_PREFIX_DIR=$3
sqlite_dll=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
veqwin=$wbuild/veqwin.exe
standin=$wbuild/host/tests/windows/EmbeddedBrowserWebView.dll
winctl=$wbuild/host/tests/windows/winctl.exe
page_html=$wbuild/page/page.html
icon_png=$here/../resources/icon.png

if [ "$case_name" = pe ]; then
  # The file alone, no Wine needed.
  work=$(mktemp -d /tmp/veq-pe.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  fail() { echo "FAIL: $*" >&2; exit 1; }
  x86_64-w64-mingw32-objdump -p "$veqwin" >"$work/headers"
  grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]+\(Windows GUI\)' "$work/headers" ||
    fail "not a windowed program: $(grep Subsystem "$work/headers")"
  # Only Windows' own DLLs: nothing of MinGW's (libstdc++, libgcc,
  # libwinpthread) and no WebView2 loader beside the exe.
  sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" | tr 'A-Z' 'a-z' | sort -u >"$work/dlls"
  [ -s "$work/dlls" ] || fail "no imports found"
  while read -r dll; do
    case $dll in
    kernel32.dll | user32.dll | advapi32.dll | ole32.dll | ws2_32.dll | mswsock.dll | msvcrt.dll) ;;
    *) fail "imports $dll" ;;
    esac
  done <"$work/dlls"
  # Icon group 1 with the six sizes, each PNG data, the largest byte for byte
  # the icon the server sends.
  wrestool -x --type=14 --name=1 "$veqwin" >"$work/group.ico" || fail "no icon group 1"
  sizes=$(icotool -l "$work/group.ico" | sed -E 's/.*--width=([0-9]+).*--bit-depth=([0-9]+).*/\1:\2/' |
    sort -n | tr '\n' ' ')
  [ "$sizes" = "16:32 32:32 48:32 64:32 128:32 256:32 " ] || fail "icon group holds: $sizes"
  found=0
  for name in $(wrestool -l --type=3 "$veqwin" | sed -E 's/.*--name=([0-9]+).*/\1/'); do
    wrestool -x --raw --type=3 --name="$name" "$veqwin" >"$work/icon-$name"
    head -c 8 "$work/icon-$name" | od -An -tx1 | grep -q '89 50 4e 47' ||
      fail "icon $name is not PNG data"
    if cmp -s "$work/icon-$name" "$icon_png"; then found=1; fi
  done
  ((found)) || fail "no icon member is the served icon.png"
  echo "pe: $(tr '\n' ' ' <"$work/dlls")"
  exit 0
fi

source "$here/xvfb_env.sh"
source "$here/wine_env.sh"

ctl() { wine "$winctl" "$@" 2>/dev/null | tr -d '\r'; }
windows() { ctl count; }
one_window() { [ "$(windows)" = 1 ]; }
no_window() { [ "$(windows)" = 0 ]; }
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
serves_page() { curl -sf "http://127.0.0.1:$1/" | cmp -s - "$page_html"; }
serves_icon() { curl -sf "http://127.0.0.1:$1/icon.png" | cmp -s - "$icon_png"; }

# app NAME: a fresh folder, "C:\shops\متجر الحاج\NAME", holding veqwin.exe.
app() {
  local dir="$drive_c/shops/متجر الحاج/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$veqwin" "$dir/veqwin.exe"
  echo "$dir"
}

start() {
  wine "$1/veqwin.exe" >>"$work/wine.log" 2>&1 &
  started=$!
  pids+=("$started")
}

close() {
  wait_until one_window || fail "no window to close"
  ctl close
  wait_until ended "$1" || fail "closing the window did not end the process"
}

# ends_with_message DIR TEXT...: started from DIR, the program shows a
# message box holding every TEXT while its server already answers, opens no
# window, and ends when the box is closed.
ends_with_message() {
  local dir=$1 a port text t
  shift
  start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until ctl message || fail "no message box"
  text=$(ctl message)
  for t in "$@"; do
    grep -qF "$t" <<<"$text" || fail "'$t' is not in the message: $text"
  done
  serves_page "$port" || fail "the page is not served while the message shows"
  no_window || fail "a window was opened"
  alive "$a" || fail "ended before the message was closed"
  ctl dismiss
  wait_until ended "$a" || fail "did not end when the message was closed"
}

calls() { cat "$1/veq-data/standin-calls.txt" 2>/dev/null; }
# line_of DIR PATTERN: the number of the first recorded call matching PATTERN.
line_of() { calls "$1" | grep -n -m1 -E "$2" | cut -d: -f1; }

# What the recorded init script leaves in window.NAME when it runs in a
# document of ORIGIN, in the top frame or a child frame ("undefined" when
# nothing).
script_gives() { # FILE ORIGIN top|child NAME
  node -e '
    const [file, origin, frame, name] = process.argv.slice(1);
    const w = { location: { origin } };
    w.window = w;
    w.top = frame === "top" ? w : {};
    require("vm").runInNewContext(require("fs").readFileSync(file, "utf8"), w);
    console.log(String(w[name]));' "$@"
}

system_sqlite=$drive_c/windows/system32/winsqlite3.dll
install_sqlite() {
  [ -s "$sqlite_dll" ] || fail "no winsqlite3.dll to install ('$sqlite_dll')"
  cp "$sqlite_dll" "$system_sqlite"
}
remove_sqlite() { rm -f "$system_sqlite"; }

remove_runtime
install_runtime "$standin"
remove_sqlite
[ "$case_name" = window_layer ] || [ "$case_name" = no_store ] || install_sqlite

case $case_name in
start)
  dir=$(app "Vequora 1")
  start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  [[ $port =~ ^[0-9]+$ ]] || fail "port.txt holds '$port'"
  wait_until serves_page "$port" || fail "the page is not served on $port"
  serves_icon "$port" || fail "the icon is not served"
  wait_until one_window || fail "no window"
  wait_until grep -q '^Navigate ' "$dir/veq-data/standin-calls.txt" || fail "no navigation"
  # The runtime was given the data folder as its profile, explicitly and
  # through the environment, with the path's Arabic letters intact.
  profile=$(winpath "$dir/veq-data")
  calls "$dir" | grep -qxF "CreateWebViewEnvironmentWithOptionsInternal join 1 kind 0 folder $profile env $profile options none" ||
    fail "environment: $(calls "$dir" | head -n1) (expected $profile)"
  for off in put_AreDefaultContextMenusEnabled put_AreDevToolsEnabled \
    put_AreBrowserAcceleratorKeysEnabled; do
    calls "$dir" | grep -qx "$off 0" || fail "$off 0 was not called"
  done
  calls "$dir" | grep -qx "Navigate http://127.0.0.1:$port/" ||
    fail "navigated to: $(calls "$dir" | grep '^Navigate')"
  # The run's token reaches the top document of the host's own origin, and
  # no other document the control may show.
  token_script=$dir/veq-data/standin-script.js
  token=$(script_gives "$token_script" "http://127.0.0.1:$port" top veqToken)
  [[ $token =~ ^[0-9a-f]{32}$ ]] || fail "token given to the own origin: $token"
  for other in "http://127.0.0.1:$((port + 1)) top" "http://localhost:$port top" "null top" \
    "https://example.com top" "http://127.0.0.1:$port child"; do
    read -r origin frame <<<"$other"
    [ "$(script_gives "$token_script" "$origin" "$frame" veqToken)" = undefined ] ||
      fail "the token was given to $other"
  done
  calls "$dir" | grep -q '^unexpected' && fail "unexpected calls: $(calls "$dir" | grep unexpected)"
  # Resized: the control follows the client area.
  ctl move 60 50 1180 760
  wait_until bash -c "grep '^put_Bounds' '$dir/veq-data/standin-calls.txt' | tail -n1 |
    grep -Eq '^put_Bounds 0 0 ([0-9]+) ([0-9]+) client \\1x\\2\$'" ||
    fail "bounds: $(calls "$dir" | grep '^put_Bounds' | tail -n1)"
  last=$(calls "$dir" | grep '^put_Bounds' | tail -n1)
  [ "$(ctl client)" = "$(echo "$last" | awk '{print $4 "x" $5}')" ] || fail "bounds $last, client $(ctl client)"
  wait_until grep -q '"X":60,"Y":50,"W":1180,"H":760' "$dir/veq-data/window.json" ||
    fail "window.json: $(cat "$dir/veq-data/window.json" 2>/dev/null)"
  close "$a"
  calls "$dir" | grep -qx Close || fail "the controller was not closed"
  ;;

placement)
  # A remembered placement is applied at the next start, and a move is
  # written back about 2 seconds later.
  dir=$(app "Vequora 2")
  mkdir -p "$dir/veq-data"
  printf '%s\n' '{"X":150,"Y":120,"W":1100,"H":720,"Max":false}' >"$dir/veq-data/window.json"
  start "$dir"; a=$started
  wait_until one_window || fail "no window"
  wait_until bash -c "[ \"\$(wine '$winctl' rect 2>/dev/null | tr -d '\r')\" = '150 120 1250 840 0' ]" ||
    fail "opened at $(ctl rect)"
  ctl move 210 170 1300 800
  wait_until bash -c "[ \"\$(cat '$dir/veq-data/window.json')\" = '{\"X\":210,\"Y\":170,\"W\":1300,\"H\":800,\"Max\":false}' ]" ||
    fail "window.json: $(cat "$dir/veq-data/window.json")"
  close "$a"
  start "$dir"; b=$started
  wait_until one_window || fail "no window at the next start"
  wait_until bash -c "[ \"\$(wine '$winctl' rect 2>/dev/null | tr -d '\r')\" = '210 170 1510 970 0' ]" ||
    fail "reopened at $(ctl rect)"
  ls "$dir/veq-data" | grep -q '\.tmp$' && fail "a temporary file was left"
  close "$b"
  ;;

second_copy)
  # A second start on the same folder brings the running window back from
  # the taskbar and ends; the first keeps its port.
  dir=$(app "Vequora 3")
  start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until one_window || fail "no window"
  wait_until serves_page "$port" || fail "not served"
  ctl minimise
  wait_until bash -c "[ \"\$(wine '$winctl' iconic 2>/dev/null | tr -d '\r')\" = 1 ]" || fail "did not minimise"
  start "$dir"; b=$started
  wait_until ended "$b" || fail "the second copy kept running"
  [ "$(ctl iconic)" = 0 ] || fail "the running window was not brought back"
  one_window || fail "$(windows) windows"
  alive "$a" || fail "the first copy ended"
  [ "$(cat "$dir/veq-data/port.txt")" = "$port" ] || fail "port.txt changed"
  serves_page "$port" || fail "the first copy stopped serving"
  close "$a"
  ;;

no_runtime)
  # With the store's DLL but without a runtime.
  remove_runtime
  ends_with_message "$(app "Vequora 4")" WebView2 'محتاج' 'Windows 11'
  ;;

temp_folder)
  # Run from inside a zip, as Explorer does it (a copy in the temporary
  # folder): the user is told to extract it, and nothing is kept there.
  temp=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
  dir="$(winepath -u "$temp" 2>/dev/null)/Temp1_Vequora-windows-x64.zip/Vequora"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$veqwin" "$dir/veqwin.exe"
  start "$dir"; a=$started
  wait_until ctl message || fail "no message box"
  text=$(ctl message)
  grep -q 'zip' <<<"$text" || fail "message: $text"
  grep -q 'Documents' <<<"$text" || fail "message: $text"
  [ ! -e "$dir/veq-data" ] || fail "a data folder was made in the temporary folder"
  no_window || fail "a window was opened"
  ctl dismiss
  wait_until ended "$a" || fail "did not end when the message was closed"
  ;;

window_layer)
  # The window layer with a script of its own: the script is added before
  # the first navigation, and the navigation waits for it.
  prof="$drive_c/shops/متجر الحاج/layer"
  rm -rf "$prof"; mkdir -p "$prof"
  wine "$wbuild/host/tests/windows/wv2_check.exe" "$(winpath "$prof")" "http://127.0.0.1:47999" \
    "http://127.0.0.1:47999/x" >>"$work/wine.log" 2>&1 &
  a=$!; pids+=("$a")
  wait_until grep -q '^Navigate ' "$prof/standin-calls.txt" || fail "no navigation"
  log=$(cat "$prof/standin-calls.txt")
  script=$(grep -n -m1 "^AddScriptToExecuteOnDocumentCreated .*window.__veqCheck = 'اختبار';" <<<"$log" | cut -d: -f1)
  added=$(grep -n -m1 '^AddScriptToExecuteOnDocumentCreated completed$' <<<"$log" | cut -d: -f1)
  nav=$(grep -n -m1 '^Navigate http://127.0.0.1:47999/x$' <<<"$log" | cut -d: -f1)
  [ -n "$script" ] && [ -n "$added" ] && [ -n "$nav" ] || fail "calls: $log"
  ((script < added && added < nav)) || fail "navigated before the script was in place: $log"
  [ "$(script_gives "$prof/standin-script.js" http://127.0.0.1:47999 top __veqCheck)" = اختبار ] ||
    fail "the script does not run at its origin: $(cat "$prof/standin-script.js")"
  [ "$(script_gives "$prof/standin-script.js" http://127.0.0.1:48000 top __veqCheck)" = undefined ] ||
    fail "the script runs at another origin: $(cat "$prof/standin-script.js")"
  close "$a"
  ;;

store)
  # A commit through the store's routes lands in veq-data\shop.db (through
  # the system's winsqlite3.dll, in a folder named in Arabic) and is read
  # back after a restart.
  dir=$(app "Vequora 5")
  token=wine-store-check-0123456789abcdef
  veq() { curl -s -H "X-Veq-Token: $token" "$@"; }
  VEQ_TOKEN=$token start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until one_window || fail "no window"
  url=http://127.0.0.1:$port/.veq
  [ "$(veq "$url/record")" = '{"rev":0,"rows":{}}' ] ||
    fail "a new store holds: $(veq "$url/record")"
  body='{"base":0,"keys":["v","shop","sales"],"parts":{"v":"2","shop":"{\"name\":\"بقالة الحاج\"}"},"lists":{"sales":{"ins":["{\"id\":1,\"total\":12.5}","{\"id\":1,\"total\":3}"]}}}'
  answer=$(veq -H 'Content-Type: application/json' --data-binary "$body" "$url/commit")
  # The answer also tells how long the flush took, which no test can know.
  [ "$(printf '%s' "$answer" | sed 's/"flush_ms":[0-9.e+-]*,//')" = '{"ids":{"sales":[1,2]},"rev":1}' ] ||
    fail "commit answered: $answer"
  # Without the token nothing is told.
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$url/record")" = 403 ] || fail "read without the token"
  head -c 16 "$dir/veq-data/shop.db" | grep -aq '^SQLite format 3' || fail "no SQLite file in veq-data"
  close "$a"
  # The day's automatic backup was finished before the process ended.
  ls "$dir/veq-data/backups" | grep -Eq '^VEQ-auto-[0-9]{4}-[0-9]{2}-[0-9]{2}\.json$' ||
    fail "backups: $(ls "$dir/veq-data/backups" 2>&1)"
  grep -q 'بقالة الحاج' "$dir/veq-data/backups"/VEQ-auto-*.json || fail "the backup lacks the record"
  VEQ_TOKEN=$token start "$dir"; b=$started
  wait_until one_window || fail "no window at the restart"
  port=$(cat "$dir/veq-data/port.txt")
  # The page is given the record in ASCII, a line for each member or run of a list and the
  # revision last (the name is بقالة الحاج).
  expected='{"set":"v","to":2}
{"set":"shop","to":{"name":"\u0628\u0642\u0627\u0644\u0629 \u0627\u0644\u062d\u0627\u062c"}}
{"add":"sales","some":[{"id":1,"total":12.5},{"id":1,"total":3}]}
{"rev":1,"rows":{"sales":[1,2]}}'
  got=$(veq "http://127.0.0.1:$port/.veq/record")
  [ "$got" = "$expected" ] || fail "after the restart the store holds: $got"
  close "$b"
  ;;

no_store)
  # Without winsqlite3.dll in the system folder (one beside the program is
  # never used in its place), with the runtime.
  dir=$(app "Vequora 6")
  cp "$sqlite_dll" "$dir/winsqlite3.dll"
  ends_with_message "$dir" winsqlite3.dll 'ويندوز' 'Update Windows'
  [ ! -e "$dir/veq-data/shop.db" ] || fail "a store was made all the same"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "$case_name: passed"
