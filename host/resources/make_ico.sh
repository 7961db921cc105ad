#!/usr/bin/env bash
# make_ico.sh ICON_PNG OUT_ICO WORK_DIR
# The executable's icon group: six 32-bit images of 16, 32, 48, 64, 128 and
# 256 pixels, each stored as PNG data. The 256-pixel member is the icon
# itself, byte for byte, as the page server serves it.
set -euo pipefail
src=$1 out=$2 work=$3
mkdir -p "$work"
members=()
for size in 16 32 48 64 128; do
  convert "$src" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$work/icon-$size.png"
  members+=("--raw=$work/icon-$size.png")
done
members+=("--raw=$src")
icotool --create --output="$out" "${members[@]}"
