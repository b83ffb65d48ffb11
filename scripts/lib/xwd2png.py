#!/usr/bin/env python3
"""Writes a PNG of an X window dump (the screen Xvfb keeps in its -fbdir): xwd2png.py IN OUT
[X Y WIDTH HEIGHT] (only that part of the screen).
Only what Xvfb writes is read: ZPixmap, 24 or 32 bits a pixel, masks for red, green and blue."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, _, pixmap_format, _, width, height = fields[:6]
byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
red_mask, green_mask, blue_mask = fields[14:17]
ncolors = fields[19]
if pixmap_format != 2 or bits_per_pixel not in (24, 32):
    sys.exit("xwd2png: not a 24/32-bit ZPixmap dump")
pixels = data[header_size + 12 * ncolors:]
step = bits_per_pixel // 8
order = "little" if byte_order == 0 else "big"


def shift(mask):
    return (mask & -mask).bit_length() - 1


rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
left, top = 0, 0
if len(sys.argv) == 7:
    left, top, w, h = (int(a) for a in sys.argv[3:7])
    left, top = max(0, min(left, width - 1)), max(0, min(top, height - 1))
    width, height = min(w, width - left), min(h, height - top)
rows = bytearray()
for y in range(top, top + height):
    rows.append(0)
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    for x in range(left, left + width):
        v = int.from_bytes(line[x * step:(x + 1) * step], order)
        rows += bytes(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
