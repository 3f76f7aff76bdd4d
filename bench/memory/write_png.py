#!/usr/bin/env python3
# Writes an 8-bit RGBA PNG of equal horizontal bands of one colour each, row by row, so that
# a picture of any size costs only its file (one colour deflates about a thousand to one).
#   write_png.py <file> <width> <height> <r,g,b,a> [<r,g,b,a> ...]   (bands from the top)
import struct
import sys
import zlib

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bands = [b"\0" + bytes(int(v) for v in colour.split(",")) * width for colour in sys.argv[4:]]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


pack = zlib.compressobj(9)
body = b"".join(pack.compress(bands[y * len(bands) // height]) for y in range(height)) + pack.flush()
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", body))
    f.write(chunk(b"IEND", b""))
