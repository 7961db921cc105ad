#!/usr/bin/env bash
# Builds the tests' stand-in for Windows' own winsqlite3.dll, which Wine does
# not have: SQLite from Debian's sqlite3 source package, cross-built with
# MinGW-w64 into one DLL that exports the sqlite3_* API. Made once per build
# tree: a DLL already in OUT_DIR is kept.
#
# The source package is fetched with apt under a private configuration: the
# deb-src lines for the archives the system's own sources name, with lists
# and downloads in a scratch folder. The system's sources and lists are left
# as they are.
#
#   make_winsqlite3.sh OUT_DIR
set -euo pipefail

out=$(realpath -m "$1")
dll=$out/winsqlite3.dll
if [ -s "$dll" ]; then
  echo "$dll (kept)"
  exit 0
fi
for tool in apt-get dpkg-source tclsh x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-objdump cc make; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d "$out/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
# The same archives, suites and keys, for source packages.
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
shopt -u nullglob
apt_private=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root")
apt-get -q "${apt_private[@]}" update
mkdir "$work/src"
(cd "$work/src" && apt-get -q "${apt_private[@]}" source sqlite3)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
[ -n "$src" ] || { echo "no sqlite3 source tree was unpacked" >&2; exit 1; }

# The package holds SQLite's sources, not the one-file amalgamation: its
# own build makes that (with tclsh), natively.
mkdir "$work/amalgamation"
(cd "$work/amalgamation" && "$src/configure" --disable-tcl >configure.log &&
  make -j"$(nproc)" sqlite3.c >make.log)

# Thread-safe, as Windows' own is; the standard API exported by name.
x86_64-w64-mingw32-gcc-posix -shared -O2 -static-libgcc \
  '-DSQLITE_API=__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
  -o "$work/winsqlite3.dll" "$work/amalgamation/sqlite3.c"
# Windows' own DLLs only, like the real one.
x86_64-w64-mingw32-objdump -p "$work/winsqlite3.dll" >"$work/headers"
if sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" | tr 'A-Z' 'a-z' |
  grep -vxE 'kernel32.dll|msvcrt.dll'; then
  echo "winsqlite3.dll imports more than kernel32 and msvcrt" >&2
  exit 1
fi
mv "$work/winsqlite3.dll" "$dll"
echo "$dll from $(basename "$src")"
