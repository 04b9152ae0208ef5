#!/usr/bin/env python3
"""Draws Uxa Setup's icon: a rounded square in deep teal with a rising sun arc,
at every size Windows asks for, as a 32-bit ICO (PNG inside for 256 px)."""
import math
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def pixel(x, y, n):
    # Coordinates in a unit square; 4x4 supersampling smooths the edges.
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / n
            v = (y + (sy + 0.5) / 4) / n
            c = shade(u, v)
            if c:
                a = c[3] / 255.0
                for i in range(3):
                    acc[i] += c[i] * a
                acc[3] += a
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(acc[3] / 16 * 255))


def shade(u, v):
    r = 0.22  # corner radius
    m = 0.04  # margin
    cx = min(max(u, m + r), 1 - m - r)
    cy = min(max(v, m + r), 1 - m - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r or not (m <= u <= 1 - m and m <= v <= 1 - m):
        return None
    t = (u + v) / 2  # diagonal gradient: teal to deep blue
    base = (round(16 + 20 * t), round(122 - 50 * t), round(128 + 20 * t), 255)
    d = math.hypot(u - 0.5, v - 0.68)
    if 0.22 <= d <= 0.32 and v <= 0.68:  # the arc of a rising sun
        return (250, 214, 140, 255)
    if d < 0.12 and v <= 0.68:
        return (255, 240, 205, 255)
    if abs(v - 0.72) < 0.035 and 0.2 < u < 0.8:  # the horizon
        return (232, 244, 240, 255)
    return base


def png(n, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(n, rows):
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_row = ((n + 31) // 32) * 4
    return header + pixels + b"\0" * mask_row * n


def main(out):
    images = []
    for n in SIZES:
        rows = [[pixel(x, y, n) for x in range(n)] for y in range(n)]
        images.append((n, png(n, rows) if n == 256 else bmp(n, rows)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, blob in images:
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    data += b"".join(blob for _, blob in images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
