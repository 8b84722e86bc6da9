#!/usr/bin/python3
"""Draws the two header logos of the sign-in window (our own artwork).

Usage: tools/draw_logos.py data/img
Writes korvani_logo.png (a violet tile with a white K) and "LOGO T V1 PICO.png"
(a teal disc with a white T), 96 by 96 pixels, with only the standard library.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 96
SAMPLES = 4  # per axis, for smooth edges


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_rounded_square(x, y, margin, radius):
    lo, hi = margin, SIZE - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return lo <= x <= hi and lo <= y <= hi and math.hypot(x - cx, y - cy) <= radius


def render(shape):
    """shape(x, y) -> (r, g, b, a) for one sample point; averaged per pixel."""
    rows = []
    for j in range(SIZE):
        row = bytearray([0])  # filter type: none
        for i in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    r, g, b, a = shape(i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(round(acc[k] / acc[3]) for k in range(3))
            else:
                row += bytes(3)
            row.append(round(alpha * 255))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(rows), 9)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
                     chunk(b"IEND", b""))


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def korvani(x, y):
    if not in_rounded_square(x, y, 4, 20):
        return (0, 0, 0, 0)
    stroke = 7.5
    k = min(segment_distance(x, y, 34, 24, 34, 72),
            segment_distance(x, y, 36, 50, 64, 24),
            segment_distance(x, y, 44, 43, 65, 72))
    if k <= stroke:
        return (255, 255, 255, 1)
    return mix((79, 70, 229), (124, 58, 237), (x + y) / (2 * SIZE)) + (1,)


def telmoro(x, y):
    if math.hypot(x - SIZE / 2, y - SIZE / 2) > SIZE / 2 - 4:
        return (0, 0, 0, 0)
    stroke = 7.5
    t = min(segment_distance(x, y, 28, 30, 68, 30), segment_distance(x, y, 48, 30, 48, 70))
    if t <= stroke:
        return (255, 255, 255, 1)
    return mix((13, 148, 136), (8, 145, 178), y / SIZE) + (1,)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "data/img")
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "korvani_logo.png", render(korvani))
    write_png(out / "LOGO T V1 PICO.png", render(telmoro))


if __name__ == "__main__":
    main()
