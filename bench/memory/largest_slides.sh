#!/usr/bin/env bash
# Eight news slides of 4096 x 4096 pixels, the largest pictures the launcher decodes
# (64 MiB each as pixels), in four colour bands so that they must really be scaled.
#   largest_slides.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
mkdir -p "$2" "$1/engine/launcher/skin/news"
picture=$2/bands_4096.png
[ -f "$picture" ] || python3 "$(dirname "${BASH_SOURCE[0]}")/write_png.py" "$picture" 4096 4096 \
  40,90,200,255 90,90,160,255 140,90,120,255 190,90,80,255
for i in 0 1 2 3 4 5 6 7; do cp "$picture" "$1/engine/launcher/skin/news/slide_$i.png"; done
