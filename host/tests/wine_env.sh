# Sourced by the Wine tests after xvfb_env.sh: a private Wine prefix (made once
# under the build folder, ~20 s; later runs reuse it), `win` to run a Windows
# program in it, `winpath` for the Windows form of a path, and the stand-in
# WebView2 runtime registered (or not) the way the Evergreen installer does.
#
# Needs WINE_PREFIX_DIR set to the prefix's folder.

# Wine turns Unix file names into Windows ones through the locale's character
# set: under the C locale a folder named in Arabic cannot be reached at all.
export LC_ALL=C.UTF-8
# Wine wants an absolute path.
export WINEPREFIX=$(realpath -m "$WINE_PREFIX_DIR")
export WINEDEBUG=-all
# No Mono or Gecko installers popping up: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/.veq-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
  wineserver -w
  touch "$WINEPREFIX/.veq-ready"
fi
# The prefix's own server for these tests, ended with them.
cleanup_wine() { wineserver -k 2>/dev/null || true; cleanup; }
trap cleanup_wine EXIT

drive_c=$WINEPREFIX/drive_c
win() { wine "$@"; }
winpath() { winepath -w "$1" 2>/dev/null; }

runtime_version=120.0.2210.91
runtime_client='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
edgeupdate='HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\EdgeUpdate'

# regedit FILE_TEXT: one regedit run (each Wine start costs seconds).
regedit() {
  printf 'REGEDIT4\r\n\r\n%s\r\n' "$1" >"$work/runtime.reg"
  wine regedit /S "$(winpath "$work/runtime.reg")" >/dev/null 2>&1
}

# install_runtime DLL: the client DLL in the version folder, the install
# folder and version in the client's key, the version folder in its state,
# in the 32-bit view of HKLM, where the Evergreen installer writes them.
install_runtime() {
  local folder="$drive_c/Program Files (x86)/Microsoft/EdgeWebView/Application/$runtime_version"
  local home='C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application'
  mkdir -p "$folder/EBWebView/x64"
  cp "$1" "$folder/EBWebView/x64/EmbeddedBrowserWebView.dll"
  regedit "[$edgeupdate\\Clients\\$runtime_client]
\"pv\"=\"$runtime_version\"
\"location\"=\"$home\"

[$edgeupdate\\ClientState\\$runtime_client]
\"EBWebView\"=\"$home\\\\$runtime_version\""
}

# Every channel's registration in every place the program reads, and the
# runtimes' folders, gone.
channel_stable='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
channel_beta='{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}'
channel_dev='{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}'
channel_canary='{65C35B14-6C1D-4122-AC46-7148CC9D6497}'
remove_runtime() {
  local text='' root channel
  for root in "$edgeupdate" 'HKEY_LOCAL_MACHINE\Software\Microsoft\EdgeUpdate' \
    'HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate'; do
    for channel in "$channel_stable" "$channel_beta" "$channel_dev" "$channel_canary"; do
      text+="[-$root\\Clients\\$channel]"$'\r\n\r\n'"[-$root\\ClientState\\$channel]"$'\r\n\r\n'
    done
  done
  regedit "$text"
  rm -rf "$drive_c/Program Files (x86)/Microsoft/EdgeWebView" "$drive_c/runtimes"
}

# runtime_folder NAME: a version folder (C:\runtimes\NAME\VERSION) holding
# the stand-in; prints its Windows path.
runtime_folder() {
  local folder="$drive_c/runtimes/$1/$runtime_version"
  mkdir -p "$folder/EBWebView/x64"
  cp "$standin" "$folder/EBWebView/x64/EmbeddedBrowserWebView.dll"
  winpath "$folder"
}
