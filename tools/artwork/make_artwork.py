#!/usr/bin/python3
"""Draws the splash wallpaper and the window icon into data/img (the sign-in
logos come from tools/draw_logos.py).

Plain geometry rendered with the standard library only, so anyone can run it
again: /usr/bin/python3 tools/artwork/make_artwork.py
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 3  # supersampling per axis, for smooth edges


def png_bytes(width, height, pixels):
    """pixels: list of rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """images: list of (size, pixels); each entry stored as a 32-bit bitmap."""
    entries = []
    for size, pixels in images:
        bmp = bytearray(struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0))
        for row in reversed(pixels):
            for r, g, b, a in row:
                bmp += bytes((b, g, r, a))
        mask_row = ((size + 31) // 32) * 4
        bmp += bytes(mask_row * size)
        entries.append((size, bytes(bmp)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    return bytes(out)


def render(width, height, shade):
    """shade(x, y) in unit coordinates -> (r, g, b, a) floats 0..1."""
    rows = []
    n = SAMPLES
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / width
                    y = (py + (sy + 0.5) / n) / height
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if a > 0:
                color = [c / acc[3] for c in acc[:3]]
            else:
                color = [0.0, 0.0, 0.0]
            row.append(tuple(max(0, min(255, round(v * 255))) for v in color + [a]))
        rows.append(row)
    return rows


def hex_color(text):
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def segment_distance(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


TEAL = hex_color("#0f766e")
MINT = hex_color("#6ee7b7")
WHITE = (1.0, 1.0, 1.0)


def wallpaper(x, y):
    # A night gradient crossed by soft mint waves.
    base = mix(hex_color("#0b1324"), hex_color("#12403f"), 0.6 * x + 0.4 * y)
    glow = 0.0
    for k, (amp, freq, phase) in enumerate(((0.06, 2.0, 0.0), (0.045, 3.1, 1.3), (0.03, 4.7, 2.2))):
        centre = 0.55 + 0.12 * k + amp * math.sin(freq * math.pi * x + phase)
        glow += math.exp(-((y - centre) / 0.018) ** 2) * (0.55 - 0.12 * k)
    ring = abs(math.hypot((x - 0.82) * 1.7, y - 0.25) - 0.16)
    glow += math.exp(-(ring / 0.006) ** 2) * 0.35
    return mix(base, MINT, min(glow, 1.0)) + (1.0,)


def icon(x, y):
    # A teal disc with a white K of three strokes.
    if math.hypot(x - 0.5, y - 0.5) > 0.48:
        return (0.0, 0.0, 0.0, 0.0)
    stroke = 0.065
    d = min(segment_distance(x, y, 0.37, 0.25, 0.37, 0.75),
            segment_distance(x, y, 0.39, 0.52, 0.66, 0.25),
            segment_distance(x, y, 0.45, 0.46, 0.67, 0.75))
    inside_ring = math.hypot(x - 0.5, y - 0.5) > 0.43
    if d < stroke:
        return WHITE + (1.0,)
    return (MINT if inside_ring else mix(TEAL, hex_color("#115e59"), y)) + (1.0,)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_dir = os.path.join(root, "data", "img")
    os.makedirs(out_dir, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(os.path.join("data", "img", name))

    write("telmoro_wallpaper.png", png_bytes(1040, 600, render(1040, 600, wallpaper)))
    write("icone_agent.ico", ico_bytes([(s, render(s, s, icon)) for s in (16, 32, 48)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
