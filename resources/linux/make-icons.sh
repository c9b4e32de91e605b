#!/usr/bin/env bash
# Scales the program's icon (../vesmira.png, 256 px) to the hicolor sizes that
# desktops look for. The PNGs are committed; run this only after changing the icon.
set -euo pipefail
cd "$(dirname "$0")"
for s in 16 22 24 32 48 64 128 256; do
  mkdir -p "icons/${s}x${s}"
  convert ../vesmira.png -strip -filter Lanczos -resize "${s}x${s}" PNG32:"icons/${s}x${s}/vesmira.png"
done
