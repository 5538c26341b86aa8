#!/usr/bin/env python3
"""Writes the ship and block textures into data/textures.

    python3 scripts/gen_textures.py

player.png: 64 x 64, 8-bit grey with alpha (PNG colour type 4). The ship
mesh maps s = 0 at the rear corners to 1 at the nose and t = 1 on the centre
line to 0 at the rear corners, so grey rises towards the centre line with a
darker rim at the edges; the ship's colour is multiplied by it.

block.png: 64 x 64, 8-bit RGBA (colour type 6), a seamless rock tile made of
value noise that wraps at the tile's edges (the block shader repeats it).
Deterministic: the same bytes on every run.
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "textures")


def png(path, width, height, colour_type, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def player():
    n = 64
    rows = []
    for y in range(n):
        t = (y + 0.5) / n
        row = []
        for x in range(n):
            s = (x + 0.5) / n
            grey = 0.55 + 0.45 * t
            if t < 0.1:
                grey *= 0.6  # rim
            grey *= 0.9 + 0.1 * s
            row += [max(0, min(255, round(grey * 255))), 255]
        rows.append(row)
    png(os.path.join(OUT, "player.png"), n, n, 4, rows)


def lattice(seed, period):
    state = seed
    values = []
    for _ in range(period * period):
        state = (state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        values.append((state >> 40) / float(1 << 24))
    return values


def noise(values, period, u, v):
    x0, y0 = int(math.floor(u)), int(math.floor(v))
    fx, fy = u - x0, v - y0
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)

    def at(i, j):
        return values[(i % period) + period * (j % period)]

    a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx
    b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx
    return a + (b - a) * fy


def block():
    n = 64
    octaves = [(4, 0.5, lattice(1, 4)), (8, 0.3, lattice(2, 8)), (16, 0.2, lattice(3, 16))]
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            v = sum(w * noise(vals, p, x * p / n, y * p / n) for p, w, vals in octaves)
            base = 0.32 + 0.22 * v
            r, g, b = base * 1.05, base * 0.97, base * 0.88
            row += [round(min(1.0, c) * 255) for c in (r, g, b)] + [255]
        rows.append(row)
    png(os.path.join(OUT, "block.png"), n, n, 6, rows)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    player()
    block()
