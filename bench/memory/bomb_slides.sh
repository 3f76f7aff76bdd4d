#!/usr/bin/env bash
# Eight news slides of 8192 x 8192 pixels, about 260 KB each as files (one colour, which
# deflate packs a thousand to one): as pictures, 256 MiB each.
#   bomb_slides.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
mkdir -p "$2" "$1/engine/launcher/skin/news"
picture=$2/bomb_8192.png
[ -f "$picture" ] || python3 "$(dirname "${BASH_SOURCE[0]}")/write_png.py" "$picture" 8192 8192 40,90,160,255
for i in 0 1 2 3 4 5 6 7; do cp "$picture" "$1/engine/launcher/skin/news/slide_$i.png"; done
