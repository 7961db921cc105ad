#!/usr/bin/env bash
# The Linux window with pages of the test's own, under Xvfb:
# - a download is written to the user's Downloads folder (as the user's
#   folder settings name it), else to the home folder, never over a file;
# - a click on <input type=file> opens the file chooser.
#
#   window_check.sh WINDOW_CHECK XCLOSE
set -euo pipefail
window_check=$1 xclose=$2

source "$(dirname "$0")/xvfb_env.sh"
# No session bus here: keep GTK's own settings in memory.
export GSETTINGS_BACKEND=memory

windows_named() { [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" -ge 1 ]; }

# run MODE HOME: starts window_check with that home folder, its output in its own log.
run() {
  mode=$1
  mkdir -p "$work/$1"
  HOME=$2 XDG_CONFIG_HOME=$2/.config "$window_check" "$1" >>"$work/$1/log" 2>&1 &
  app=$!
  pids+=("$app")
  wait_until windows_named "Vequora check" || fail "no window ($1)"
}
close() {
  "$xclose" "Vequora check" >/dev/null
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "window did not close ($mode)"
}
both_saved() {
  [ "$(cat "$1/VEQ-backup-2024-03-07.json")" = '{"first":1}' ] &&
    [ "$(cat "$1/VEQ-backup-2024-03-07 (1).json")" = '{"second":2}' ]
}

# The user's folder settings name the Downloads folder.
home=$work/home1
mkdir -p "$home/.config"
echo 'XDG_DOWNLOAD_DIR="$HOME/Fetched"' >"$home/.config/user-dirs.dirs"
run download "$home"
wait_until both_saved "$home/Fetched" || fail "downloads not in the Downloads folder: $(find "$home" -name '*.json')"
close

# No folder settings at all: the home folder.
home=$work/home2
mkdir -p "$home"
run download "$home"
wait_until both_saved "$home" || fail "downloads not in the home folder: $(find "$home" -name '*.json')"
close

# The file chooser opens on a click on the file input.
run chooser "$work/home1"
# The window shows before its page is drawn; a click before that opens nothing.
wait_until grep -q "page ready" "$work/chooser/log" || fail "the chooser page was never drawn"
xdotool mousemove 400 300 click 1
wait_until windows_named "Select File" || fail "no file chooser"
# While the chooser is open the window waits for it, as GTK's modal dialogs do.
"$xclose" "Select File" >/dev/null
wait_until bash -c "! xdotool search --onlyvisible --name '^Select File\$'" ||
  fail "the chooser did not close"
close
echo ok
