#!/usr/bin/env bash
# Eight news slides of 8192 x 8192 pixels, about 260 KB each as files (one colour, which
# deflate packs a thousand to one): as pictures, 256 MiB each.
#   bomb_slides.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
mkdir -p "$2" "$1/engine/launcher/skin/news"
bomb=$2/bomb_8192.png
[ -f "$bomb" ] || python3 - "$bomb" <<'PY'
import struct, sys, zlib
width = height = 8192
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
pack = zlib.compressobj(9)
row = b"\0" + bytes((40, 90, 160, 255)) * width
body = b"".join(pack.compress(row) for _ in range(height)) + pack.flush()
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", body))
    f.write(chunk(b"IEND", b""))
PY
for i in 0 1 2 3 4 5 6 7; do cp "$bomb" "$1/engine/launcher/skin/news/slide_$i.png"; done
