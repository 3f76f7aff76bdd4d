#!/usr/bin/env bash
# Eight news slides of 4096 x 4096 pixels, the largest pictures the launcher decodes
# (64 MiB each as pixels), in a few colour bands so that they must really be scaled.
#   largest_slides.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
mkdir -p "$2" "$1/engine/launcher/skin/news"
picture=$2/bands_4096.png
[ -f "$picture" ] || python3 - "$picture" <<'PY'
import struct, sys, zlib
width = height = 4096
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
pack = zlib.compressobj(9)
bands = [b"\0" + bytes((40 + 50 * i, 90, 200 - 40 * i, 255)) * width for i in range(4)]
body = b"".join(pack.compress(bands[y * 4 // height]) for y in range(height)) + pack.flush()
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", body))
    f.write(chunk(b"IEND", b""))
PY
for i in 0 1 2 3 4 5 6 7; do cp "$picture" "$1/engine/launcher/skin/news/slide_$i.png"; done
