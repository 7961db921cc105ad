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
    # The print spooler's own client, for the receipt printer.
    winspool.drv) ;;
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
  # Shipped without its debug sections and symbols, which stay in
  # veqwin.exe.debug beside it, named by the executable, and still tell an
  # address's function and line.
  x86_64-w64-mingw32-objdump -h "$veqwin" >"$work/sections"
  grep -q ' \.debug_' "$work/sections" && fail "debug sections shipped: $(grep -c ' \.debug_' "$work/sections")"
  x86_64-w64-mingw32-objdump -t "$veqwin" | grep -qx 'no symbols' || fail "symbols shipped"
  link=$(x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/link" "$veqwin" "$work/copy" &&
    tr -d '\0' <"$work/link" | head -c 16)
  [ "$link" = veqwin.exe.debug ] || fail "debug link: '$link'"
  symbols=$veqwin.debug
  address=$(x86_64-w64-mingw32-nm -C "$symbols" | sed -n 's/^\([0-9a-f]*\) T veq::token_script(.*/\1/p')
  [ -n "$address" ] || fail "veq::token_script is not in $symbols"
  x86_64-w64-mingw32-addr2line -C -e "$symbols" "0x$address" | grep -q 'host/token_script\.cpp:[0-9]' ||
    fail "no line for veq::token_script: $(x86_64-w64-mingw32-addr2line -e "$symbols" "0x$address")"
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

# screenshot NAME: the whole screen, in build/shots/wine-NAME.png, to be
# looked at.
screenshot() {
  mkdir -p "$wbuild/../shots"
  import -display "$DISPLAY" -window root "$wbuild/../shots/wine-$1.png"
}

# message_until_closed PID [SHOT] TEXT...: process PID shows a message box
# holding every TEXT, with no window of its own left; the box stays until it
# is closed (a box that a pending WM_QUIT ends vanishes with its process
# before anyone reads it), and then the process ends. SHOT, when not "-",
# names a screenshot taken while the box is up.
message_until_closed() {
  local a=$1 shot=$2 text t
  shift 2
  wait_until ctl message || fail "no message box"
  text=$(ctl message)
  for t in "$@"; do
    grep -qF "$t" <<<"$text" || fail "'$t' is not in the message: $text"
  done
  wait_until no_window || fail "the window is still open beside the message"
  [ "$shot" = - ] || screenshot "$shot"
  alive "$a" || fail "ended before the message was closed"
  ctl message >/dev/null || fail "the message box went away by itself"
  ctl dismiss
  wait_until ended "$a" || fail "did not end when the message was closed"
}

# ends_with_message DIR [SHOT] TEXT...: started from DIR, the program shows a
# message box holding every TEXT while its server already answers, opens no
# window, and ends when the box is closed.
ends_with_message() {
  local dir=$1 shot=$2 a port
  shift 2
  start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until ctl message || fail "no message box"
  serves_page "$port" || fail "the page is not served while the message shows"
  message_until_closed "$a" "$shot" "$@"
}

broken_runtime_texts=('مش راضي يفتح' 'would not start')

calls() { cat "$1/veq-data/standin-calls.txt" 2>/dev/null; }
# line_of DIR PATTERN: the number of the first recorded call matching PATTERN.
line_of() { calls "$1" | grep -n -m1 -E "$2" | cut -d: -f1; }

system_sqlite=$drive_c/windows/system32/winsqlite3.dll
install_sqlite() {
  [ -s "$sqlite_dll" ] || fail "no winsqlite3.dll to install ('$sqlite_dll')"
  cp "$sqlite_dll" "$system_sqlite"
}
remove_sqlite() { rm -f "$system_sqlite"; }

remove_runtime
install_runtime "$standin"
remove_sqlite
case $case_name in
window_layer | no_store | runtime_layouts | hidden_holder | synced_folder) ;;
*) install_sqlite ;;
esac

case $case_name in
start)
  dir=$(app "Vequora 1")
  # The page's own attempts to leave: navigations the runtime reports after
  # the first one, and new windows ({port}: the window's port).
  STANDIN_NAVIGATIONS='http://127.0.0.1:{port}/?v=sell#x blob:http://127.0.0.1:{port}/0b7c6a58
    http://127.0.0.1:{port}0/ http://localhost:{port}/ https://127.0.0.1:{port}/
    http://127.0.0.1:{port}@example.com/ https://example.com/ file:///C:/x.html data:text/html,x' \
    STANDIN_NEW_WINDOWS='https://example.com/ http://127.0.0.1:{port}/' start "$dir"
  a=$started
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
  # no other document the control may show: the script as registered, run in
  # Chromium's documents.
  VEQ_SCRIPT=$dir/veq-data/standin-script.js VEQ_PORT=$port \
    node --test "$here/windows/token_script_origins.test.mjs" >"$work/origins.log" 2>&1 ||
    fail "token script: $(grep -E 'not ok|error|got the token|did not run' "$work/origins.log" | head -n 5)"
  # Only the host's own origin is shown; new windows are refused; files
  # dropped from outside are not opened.
  calls "$dir" | grep -qx 'put_AllowExternalDrop 0' || fail "external drop left on"
  wait_until grep -q '^NewWindowRequested http://127.0.0.1' "$dir/veq-data/standin-calls.txt" ||
    fail "no new window asked for"
  expected="NavigationStarting http://127.0.0.1:$port/ cancel 0
NavigationStarting http://127.0.0.1:$port/?v=sell#x cancel 0
NavigationStarting blob:http://127.0.0.1:$port/0b7c6a58 cancel 0
NavigationStarting http://127.0.0.1:${port}0/ cancel 1
NavigationStarting http://localhost:$port/ cancel 1
NavigationStarting https://127.0.0.1:$port/ cancel 1
NavigationStarting http://127.0.0.1:$port@example.com/ cancel 1
NavigationStarting https://example.com/ cancel 1
NavigationStarting file:///C:/x.html cancel 1
NavigationStarting data:text/html,x cancel 1
NewWindowRequested https://example.com/ handled 1
NewWindowRequested http://127.0.0.1:$port/ handled 1"
  got=$(calls "$dir" | grep -E '^(NavigationStarting|NewWindowRequested) ')
  [ "$got" = "$expected" ] || fail "navigation answers: $got"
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
  ends_with_message "$(app "Vequora 4")" - WebView2 'محتاج' 'Windows 11'
  ;;

start_failures)
  # Each way the runtime can fail a start ends with the message, shown until
  # it is closed: the export failing at once (twice, as the program tries
  # again), the environment's or the controller's creation reported failed,
  # the token's script refused.
  for mode in export environment controller script; do
    dir=$(app "Vequora fail $mode")
    STANDIN_FAIL=$mode ends_with_message "$dir" "start-failed-$mode" "${broken_runtime_texts[@]}"
    log=$(calls "$dir")
    case $mode in
    export | environment)
      [ "$(grep -c '^CreateWebViewEnvironmentWithOptionsInternal join' <<<"$log")" = 2 ] ||
        fail "$mode: not tried exactly twice: $log" ;;
    script)
      grep -qx 'AddScriptToExecuteOnDocumentCreated failed' <<<"$log" || fail "$mode: $log" ;;
    esac
    # Never a page without its token.
    grep -q '^Navigate ' <<<"$log" && fail "$mode: navigated all the same: $log"
    grep -q '^unexpected' <<<"$log" && fail "$mode: unexpected calls: $log"
  done
  ;;

retry)
  # A first environment creation that fails, at once or reported later, is
  # tried again, and the start goes on.
  for mode in export_once environment_once; do
    dir=$(app "Vequora retry $mode")
    STANDIN_FAIL=$mode start "$dir"; a=$started
    wait_until grep -q '^Navigate ' "$dir/veq-data/standin-calls.txt" || fail "$mode: no navigation"
    [ "$(calls "$dir" | grep -c '^CreateWebViewEnvironmentWithOptionsInternal join')" = 2 ] ||
      fail "$mode: $(calls "$dir")"
    ctl message >/dev/null && fail "$mode: a message was shown"
    close "$a"
  done
  ;;

runtime_layouts)
  # The runtime is found in every layout its installers leave, and the
  # channels are searched in the loader's order: the WebView2 Runtime, then
  # Edge Beta, Dev and Canary.
  hklm32=$edgeupdate
  hklm64='HKEY_LOCAL_MACHINE\Software\Microsoft\EdgeUpdate'
  hkcu='HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate'
  reg_value() { sed 's/\\/\\\\/g' <<<"$1"; } # a path in a .reg file's quotes
  # clients ROOT CHANNEL FOLDER [PV]: Clients' location and version, the
  # version folder being LOCATION\PV. Each section starts a line of its own
  # ($(...) drops what ends one).
  clients() {
    local pv=''
    [ -z "${4:-}" ] || pv=$'\r\n'"\"pv\"=\"$4\""
    printf '\r\n[%s\\Clients\\%s]\r\n"location"="%s"%s' "$1" "$2" "$(reg_value "${3%\\*}")" "$pv"
  }
  # state ROOT CHANNEL FOLDER: the client state's version folder alone.
  state() { printf '\r\n[%s\\ClientState\\%s]\r\n"EBWebView"="%s"' "$1" "$2" "$(reg_value "$3")"; }
  prof="$drive_c/shops/layouts"
  for layout in hklm32 hklm64 hkcu no_pv gone_folder beta_only canary_user beta_before_dev \
    stable_before_canary; do
    remove_runtime
    stable=$(runtime_folder stable) beta=$(runtime_folder beta) dev=$(runtime_folder dev)
    canary=$(runtime_folder canary)
    case $layout in
    hklm32) reg=$(clients "$hklm32" "$channel_stable" "$stable" "$runtime_version") want=$stable ;;
    hklm64) reg=$(clients "$hklm64" "$channel_stable" "$stable" "$runtime_version") want=$stable ;;
    hkcu) reg=$(clients "$hkcu" "$channel_stable" "$stable" "$runtime_version") want=$stable ;;
    no_pv) reg="$(clients "$hklm32" "$channel_stable" "$stable")$(state "$hklm32" "$channel_stable" "$stable")"
      want=$stable ;;
    gone_folder) # an older version's folder, removed by an update; a per-user one is there
      reg="$(clients "$hklm32" "$channel_stable" "$stable" 119.0.0.1)$(clients "$hkcu" "$channel_stable" "$beta" "$runtime_version")"
      want=$beta ;;
    beta_only) reg=$(clients "$hklm32" "$channel_beta" "$beta" "$runtime_version") want=$beta ;;
    canary_user) reg=$(state "$hkcu" "$channel_canary" "$canary") want=$canary ;;
    beta_before_dev)
      reg="$(clients "$hkcu" "$channel_dev" "$dev" "$runtime_version")$(clients "$hklm32" "$channel_beta" "$beta" "$runtime_version")"
      want=$beta ;;
    stable_before_canary)
      reg="$(state "$hkcu" "$channel_canary" "$canary")$(clients "$hkcu" "$channel_stable" "$stable" "$runtime_version")"
      want=$stable ;;
    esac
    regedit "$reg"
    rm -rf "$prof"; mkdir -p "$prof"
    wine "$wbuild/host/tests/windows/wv2_check.exe" "$(winpath "$prof")" "http://127.0.0.1:47999" \
      "http://127.0.0.1:47999/" >>"$work/wine.log" 2>&1 &
    a=$!; pids+=("$a")
    wait_until grep -q '^Navigate ' "$prof/standin-calls.txt" || fail "$layout: no runtime found"
    loaded=$(sed -n 's/^loaded from //p' "$prof/standin-calls.txt" | tr -d '\r')
    [ "$loaded" = "$want\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" ] ||
      fail "$layout: loaded $loaded, not the one in $want"
    close "$a"
  done
  ;;

hidden_holder)
  # A copy already runs from the same folder, but its window is nowhere to
  # be found (another Windows user's session): the second copy says so.
  dir=$(app "Vequora 7")
  mkdir -p "$dir/veq-data"
  wine "$winctl" hold-lock "$(winpath "$dir/veq-data")\\instance.lock" >"$work/holder.log" 2>&1 &
  pids+=($!)
  wait_until grep -q held "$work/holder.log" || fail "the lock could not be taken"
  start "$dir"; a=$started
  message_until_closed "$a" hidden-holder 'مفتوح بالفعل' 'another Windows user'
  [ ! -e "$dir/veq-data/port.txt" ] || fail "the second copy took a port"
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
  grep -qF 'C:\Vequora' <<<"$text" || fail "message: $text"
  [ ! -e "$dir/veq-data" ] || fail "a data folder was made in the temporary folder"
  no_window || fail "a window was opened"
  ctl dismiss
  wait_until ended "$a" || fail "did not end when the message was closed"
  ;;

synced_folder)
  # Inside a folder OneDrive uploads, personal or work (as its client names
  # them in the environment, with or without a final backslash): the user is
  # asked for a local folder, and no data folder is made there.
  for variable in OneDrive OneDriveCommercial; do
    root="$drive_c/users/shop/$variable"
    dir="$root/Documents/Vequora"
    rm -rf "$dir"; mkdir -p "$dir"
    cp "$veqwin" "$dir/veqwin.exe"
    value=$(winpath "$root")
    [ "$variable" = OneDrive ] || value="$value\\"
    env "$variable=$value" wine "$dir/veqwin.exe" >>"$work/wine.log" 2>&1 &
    a=$!; pids+=("$a")
    message_until_closed "$a" "synced-$variable" OneDrive 'C:\Vequora' 'الفولدر ده بيترفع'
    [ ! -e "$dir/veq-data" ] || fail "$variable: a data folder was made in the synced folder"
  done
  ;;

window_layer)
  # The window layer with the token's script: the script is added before
  # the first navigation, and the navigation waits for it. On a runtime
  # without ICoreWebView2Controller4 it opens all the same.
  prof="$drive_c/shops/متجر الحاج/layer"
  rm -rf "$prof"; mkdir -p "$prof"
  STANDIN_OLD=1 wine "$wbuild/host/tests/windows/wv2_check.exe" "$(winpath "$prof")" \
    "http://127.0.0.1:47999" "http://127.0.0.1:47999/x" >>"$work/wine.log" 2>&1 &
  a=$!; pids+=("$a")
  wait_until grep -q '^Navigate ' "$prof/standin-calls.txt" || fail "no navigation"
  log=$(cat "$prof/standin-calls.txt")
  script=$(grep -n -m1 '^AddScriptToExecuteOnDocumentCreated .*window.veqToken = "check-token";' <<<"$log" | cut -d: -f1)
  added=$(grep -n -m1 '^AddScriptToExecuteOnDocumentCreated completed$' <<<"$log" | cut -d: -f1)
  nav=$(grep -n -m1 '^Navigate http://127.0.0.1:47999/x$' <<<"$log" | cut -d: -f1)
  [ -n "$script" ] && [ -n "$added" ] && [ -n "$nav" ] || fail "calls: $log"
  ((script < added && added < nav)) || fail "navigated before the script was in place: $log"
  grep -q '^put_AllowExternalDrop' <<<"$log" && fail "Controller4 used where there is none: $log"
  close "$a"
  # The host's own document, shown from a string where there is no port: it
  # is let through, and nothing after it.
  rm -rf "$prof"; mkdir -p "$prof"
  STANDIN_NAVIGATIONS='http://127.0.0.1:47999/ data:text/html,x' wine \
    "$wbuild/host/tests/windows/wv2_check.exe" "$(winpath "$prof")" "" html >>"$work/wine.log" 2>&1 &
  a=$!; pids+=("$a")
  wait_until grep -q '^NavigationStarting data:text/html,x' "$prof/standin-calls.txt" ||
    fail "no navigation: $(cat "$prof/standin-calls.txt")"
  [ "$(grep '^NavigationStarting' "$prof/standin-calls.txt")" = "NavigationStarting data:text/html;charset=utf-8;base64,PCFET0NUWVBFIGh0bWw+ cancel 0
NavigationStarting http://127.0.0.1:47999/ cancel 1
NavigationStarting data:text/html,x cancel 1" ] || fail "answers: $(grep '^NavigationStarting' "$prof/standin-calls.txt")"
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
  # The answer also tells how long the commit and its flush took, which no test can know.
  [ "$(printf '%s' "$answer" | sed 's/"commit_ms":[0-9.e+-]*,//; s/"flush_ms":[0-9.e+-]*,//')" = \
    '{"ids":{"sales":[1,2]},"last_no":0,"rev":1}' ] ||
    fail "commit answered: $answer"
  # Without the token nothing is told.
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$url/record")" = 403 ] || fail "read without a token"
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H 'X-Veq-Token: wrong' "$url/record")" = 403 ] ||
    fail "read with a wrong token"
  head -c 16 "$dir/veq-data/shop.db" | grep -aq '^SQLite format 3' || fail "no SQLite file in veq-data"
  close "$a"
  # The day's automatic backup was finished before the process ended.
  ls "$dir/veq-data/backups" | grep -Eq '^VEQ-auto-[0-9]{4}-[0-9]{2}-[0-9]{2}\.json\.gz$' ||
    fail "backups: $(ls "$dir/veq-data/backups" 2>&1)"
  zcat "$dir/veq-data/backups"/VEQ-auto-*.json.gz | grep -q 'بقالة الحاج' ||
    fail "the backup lacks the record"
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

print)
  # Receipts straight to a printer through the runtime's print call, with the
  # settings the route was given; the drawer's pulse through the spooler as a
  # RAW job. Wine's spooler lists the queues of a CUPS server the test starts
  # itself (cups_env.sh).
  source "$here/cups_env.sh"
  trap 'veq_cups_stop; cleanup_wine' EXIT
  veq_cups_start "$work/cups" || fail "cupsd did not start"
  rawq=veqraw$$
  veq_cups_raw_queue "$rawq" "$work/drawer.bin" 2>/dev/null
  dir=$(app "Vequora 7")
  token=wine-print-check-0123456789abcdef
  post() {
    curl -s -w ' %{http_code}' -H "X-Veq-Token: $token" -H 'Content-Type: application/json' \
      --data-binary "$2" "http://127.0.0.1:$port/.veq/$1"
  }
  VEQ_TOKEN=$token start "$dir"; a=$started
  wait_for "$a" "port.txt" test -s "$dir/veq-data/port.txt"
  port=$(cat "$dir/veq-data/port.txt")
  wait_until grep -q '^Navigate ' "$dir/veq-data/standin-calls.txt" || fail "no navigation"
  listed=$(curl -s -H "X-Veq-Token: $token" "http://127.0.0.1:$port/.veq/printers")
  grep -q "\"$rawq\"" <<<"$listed" || fail "the spooler does not list $rawq: $listed"
  answer=$(post print "{\"printer\":\"$rawq\",\"paper\":\"80\",\"length_mm\":127}")
  [ "$answer" = '{"ok":true} 200' ] || fail "print answered: $answer"
  # 80 x 127 mm is 3.14961 x 5 inches; 3 mm margins are 0.11811 inches.
  calls "$dir" | grep -qx "Print printer $rawq orientation 0 scale 1 width 3.14961 height 5 margins 0.11811 0.11811 0.11811 0.11811 backgrounds 1 header_footer 0" ||
    fail "printed with: $(calls "$dir" | grep '^Print ')"
  # The dialog the page asks for is Windows' own, beside the page.
  answer=$(post print-dialog '{}')
  [ "$answer" = '{"ok":true} 200' ] || fail "print-dialog answered: $answer"
  wait_until grep -qx 'ShowPrintUI 1' "$dir/veq-data/standin-calls.txt" || fail "no system dialog"
  answer=$(post drawer "{\"printer\":\"$rawq\"}")
  [ "$answer" = '{"ok":true} 200' ] || fail "drawer answered: $answer"
  wait_until test -s "$work/drawer.bin" || fail "the pulse did not reach the queue"
  [ "$(xxd -p "$work/drawer.bin")" = 1b700019fa ] || fail "the pulse was: $(xxd -p "$work/drawer.bin")"
  close "$a"
  # The runtime says the printer is not there; a runtime without the print
  # call leaves the receipt to the dialog.
  # The port this run holds, not the last one's (another program may hold
  # that one by now).
  rm -f "$dir/veq-data/port.txt"
  STANDIN_PRINT_STATUS=1 VEQ_TOKEN=$token start "$dir"; b=$started
  wait_for "$b" "port.txt" test -s "$dir/veq-data/port.txt"
  wait_until one_window || fail "no window at the second start"
  port=$(cat "$dir/veq-data/port.txt")
  answer=$(post print "{\"printer\":\"$rawq\",\"paper\":\"a4\"}")
  [ "$answer" = '{"error":"missing_printer"} 404' ] || fail "unavailable printer answered: $answer"
  close "$b"
  # The port this run holds, not the last one's (another program may hold
  # that one by now).
  rm -f "$dir/veq-data/port.txt"
  STANDIN_NO_PRINT=1 VEQ_TOKEN=$token start "$dir"; c=$started
  wait_for "$c" "port.txt" test -s "$dir/veq-data/port.txt"
  wait_until one_window || fail "no window at the third start"
  port=$(cat "$dir/veq-data/port.txt")
  answer=$(post print "{\"printer\":\"$rawq\",\"paper\":\"58\",\"length_mm\":90}")
  [ "$answer" = '{"error":"unsupported"} 501' ] || fail "an old runtime answered: $answer"
  answer=$(post print-dialog '{}')
  [ "$answer" = '{"error":"unsupported"} 501' ] || fail "an old runtime's dialog answered: $answer"
  close "$c"
  ! calls "$dir" | grep -q '^unexpected' || fail "$(calls "$dir" | grep '^unexpected')"
  ;;

close_asks_page)
  # The close button asks the page to store what it keeps, and the window
  # closes on its answer; a page that never answers does not keep it open.
  dir=$(app "Vequora 8")
  start "$dir"; a=$started
  wait_until grep -q '^Navigate ' "$dir/veq-data/standin-calls.txt" || fail "no navigation"
  close "$a"
  asked=$(line_of "$dir" '^ExecuteScript typeof veqBeforeClose')
  answered=$(line_of "$dir" '^ExecuteScript answered')
  closed=$(line_of "$dir" '^Close$')
  [ -n "$asked" ] && [ -n "$answered" ] && [ -n "$closed" ] && ((asked < answered && answered < closed)) ||
    fail "closing went: $(calls "$dir" | grep -E '^(ExecuteScript|Close)')"
  rm -f "$dir/veq-data/standin-calls.txt"
  STANDIN_SCRIPT_SILENT=1 start "$dir"; b=$started
  wait_until grep -q '^Navigate ' "$dir/veq-data/standin-calls.txt" || fail "no navigation"
  close "$b"
  calls "$dir" | grep -q '^ExecuteScript typeof veqBeforeClose' || fail "the page was not asked"
  ! calls "$dir" | grep -q '^ExecuteScript answered' || fail "a silent page answered"
  ;;

no_store)
  # Without winsqlite3.dll in the system folder (one beside the program is
  # never used in its place), with the runtime.
  dir=$(app "Vequora 6")
  cp "$sqlite_dll" "$dir/winsqlite3.dll"
  ends_with_message "$dir" - winsqlite3.dll 'ويندوز' 'Update Windows'
  [ ! -e "$dir/veq-data/shop.db" ] || fail "a store was made all the same"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "$case_name: passed"
