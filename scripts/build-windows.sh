#!/usr/bin/env bash
# Cross-builds the Windows program and writes dist/Vequora-windows-x64.zip:
# one folder, Vequora, holding veqwin.exe and a short read-me in Arabic and
# English. The shop extracts that folder to a local folder it can write
# (C:\Vequora); the program keeps its data in veq-data beside itself. The
# program's symbols, which the zip leaves out, are kept beside the zip as
# dist/veqwin.exe.debug, to read a crash reported from a shop.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

veq_install_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target windows -j"$(nproc)"

exe=build/windows/veqwin.exe
[ -f "$exe" ] || { echo "no $exe" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/Vequora"
cp "$exe" "$stage/Vequora/veqwin.exe"
# Notepad reads UTF-8 with a byte-order mark and Windows line ends best.
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' scripts/windows-readme.txt; } >"$stage/Vequora/README.txt"
mkdir -p dist
rm -f dist/Vequora-windows-x64.zip
cp build/windows/veqwin.exe.debug dist/veqwin.exe.debug
(cd "$stage" && zip -q -X -r - Vequora) >dist/Vequora-windows-x64.zip
echo "dist/Vequora-windows-x64.zip:"
unzip -l dist/Vequora-windows-x64.zip
