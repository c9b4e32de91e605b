#!/usr/bin/env bash
# Draws the program's icon (a white V over the three stripes of the
# Lithuanian flag on a blue tile) and packs it as vesmira.ico in the sizes
# that Windows asks for. The .ico is committed; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#1d4f91' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#fdb913' -draw 'rectangle 8,176 247,199' \
  -fill '#006a44' -draw 'rectangle 8,199 247,222' \
  -fill '#c1272d' -draw 'path "M 8,222 L 247,222 L 247,207 Q 247,247 207,247 L 48,247 Q 8,247 8,207 Z"' \
  -fill white -draw 'polygon 44,36 92,36 128,136 164,36 212,36 150,164 106,164' \
  PNG32:"$work/256.png"
for s in 16 32 48; do
  convert "$work/256.png" -filter Lanczos -resize ${s}x${s} PNG32:"$work/$s.png"
done
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" vesmira.ico
