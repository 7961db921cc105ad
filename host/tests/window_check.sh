#!/usr/bin/env bash
# The Linux window with pages of the test's own, under Xvfb:
# - a download is written to the user's Downloads folder (as the user's
#   folder settings name it), else to the home folder, never over a file;
# - a click on <input type=file> opens the file chooser;
# - the token's script gives the token to the top document of its own origin
#   and port only: not to a frame, another port of 127.0.0.1, or the same
#   port by another name.
#
# - the window bound to its origin opens no other: no new window, no other
#   port, no file.
#
#   window_check.sh WINDOW_CHECK XCLOSE download_and_chooser|token|stay
set -euo pipefail
window_check=$1 xclose=$2 case=$3

source "$(dirname "$0")/xvfb_env.sh"
# No session bus here: keep GTK's own settings in memory.
export GSETTINGS_BACKEND=memory

windows_named() { [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" -ge 1 ]; }

# run MODE HOME [ARG]: starts window_check with that home folder, its output in its own log.
run() {
  mode=$1
  mkdir -p "$work/$1"
  HOME=$2 XDG_CONFIG_HOME=$2/.config "$window_check" "$1" ${3:+"$3"} >>"$work/$1/log" 2>&1 &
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

if [ "$case" = token ]; then
  # seen WHERE: what the page opened at WHERE was given, as "top frame frame…".
  seen() {
    local home=$work/token-$1
    mkdir -p "$home"
    run token "$home" "$1"
    wait_until test -s "$home/Downloads/seen.json" || fail "the page at $1 saved nothing"
    close
    node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const t = (d) => d.token === null ? "none" : d.token;
      console.log([s.top, ...s.frames.sort((a, b) => a.origin < b.origin ? -1 : 1)].map(t).join(" "))' \
      "$home/Downloads/seen.json"
  }
  [ "$(seen own)" = "t0k3n-of-the-check none none" ] || fail "own origin: $(seen own)"
  [ "$(seen other)" = "none" ] || fail "another port: $(seen other)"
  [ "$(seen localhost)" = "none" ] || fail "the own port by name: $(seen localhost)"
  echo ok
  exit 0
fi

if [ "$case" = stay ]; then
  home=$work/stay
  mkdir -p "$home"
  run stay "$home"
  refused() { grep -q "^veqwin: refused to open http://127.0.0.1:[0-9]*/?$1\$" "$work/stay/log"; }
  wait_until test -s "$home/Downloads/tried.json" || fail "the page did not get to try every way out"
  # The refusal is written when the window decides, which a busy machine may do after the
  # page has gone on to save.
  wait_until refused self || fail "the page's own address change was not refused"
  xdotool mousemove 400 300 click 1
  wait_until refused link || fail "the link to a new window was not refused"
  [ ! -e "$home/Downloads/escaped.json" ] || fail "the page left its origin: $(cat "$home/Downloads/escaped.json")"
  close
  echo ok
  exit 0
fi

# The user's folder settings name the Downloads folder.
home=$work/home1
mkdir -p "$home/.config"
echo 'XDG_DOWNLOAD_DIR="$HOME/Fetched"' >"$home/.config/user-dirs.dirs"
run download "$home"
wait_until both_saved "$home/Fetched" || fail "downloads not in the Downloads folder: $(find "$home" -name '*.json')"
close

# No folder settings at all: Downloads in the home folder, made for it.
home=$work/home2
mkdir -p "$home"
run download "$home"
wait_until both_saved "$home/Downloads" || fail "downloads not in ~/Downloads: $(find "$home" -name '*.json')"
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
