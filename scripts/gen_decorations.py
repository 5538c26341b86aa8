#!/usr/bin/env python3
"""Writes the sky's and the death effects' data files.

    python3 scripts/gen_decorations.py

data/textures/clouds.png: 128 x 512, 8-bit grey with alpha (colour type 4),
four square layers of seamless cloud noise; grey picks a colour from the
sky's first gradient, alpha from its second.
data/textures/stars.png: 16 x 128, 8-bit grey (colour type 0), eight square
star shapes (round dots of several sizes, two with spikes).
data/textures/star_radii: count, then (f32, f32) per star layer: the shape's
half extent in pixels.
data/explosions: break-up patterns of the ship (the ship points along +x,
nose (0.5, 0), rear corners (-0.5, +-0.5), notch (-0.25, 0)): each pattern
cuts the ship's two convex halves by random lines into convex pieces.
Binary, little-endian, counts as varints (< 251 in one byte).

Deterministic: the same bytes on every run.
"""

import math
import os
import random
import struct

from gen_textures import lattice, noise, png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")
TEXTURES = os.path.join(DATA, "textures")


def varint(n):
    assert 0 <= n < 251
    return bytes([n])


def f32(v):
    return struct.pack("<f", v)


def fbm(layers, u, v):
    total = 0.0
    for period, weight, values in layers:
        total += weight * noise(values, period, u * period, v * period)
    return total


def clouds():
    n, count = 128, 4
    rows = []
    for layer in range(count):
        grey_octaves = [(p, w, lattice(100 + 10 * layer + i, p)) for i, (p, w) in
                        enumerate([(4, 0.5), (8, 0.25), (16, 0.15), (32, 0.1)])]
        alpha_octaves = [(p, w, lattice(500 + 10 * layer + i, p)) for i, (p, w) in
                         enumerate([(2, 0.45), (4, 0.3), (8, 0.15), (16, 0.1)])]
        for y in range(n):
            row = []
            for x in range(n):
                u, v = x / n, y / n
                g = fbm(grey_octaves, u, v)
                a = fbm(alpha_octaves, u, v)
                # Sparse bright clouds over a dark sky.
                g = max(0.0, min(1.0, (g - 0.35) * 2.2)) ** 1.5
                a = max(0.0, min(1.0, (a - 0.3) * 1.8)) ** 2
                row += [round(g * 255), round(a * 255)]
            rows.append(row)
    png(os.path.join(TEXTURES, "clouds.png"), n, n * count, 4, rows)


STAR_SHAPES = [
    # (radius of the dot in pixels, spike length or 0)
    (1.0, 0), (1.5, 0), (2.0, 0), (2.5, 0), (3.0, 0), (3.5, 0), (2.0, 6.5), (2.5, 7.5),
]


def stars():
    n = 16
    rows, radii = [], []
    c = (n - 1) / 2.0
    for dot, spike in STAR_SHAPES:
        for y in range(n):
            row = []
            for x in range(n):
                dx, dy = x - c, y - c
                d = math.hypot(dx, dy)
                v = max(0.0, 1.0 - d / (dot + 0.5)) ** 1.5
                if spike:
                    for a, b in ((dx, dy), (dy, dx)):
                        if abs(b) < 0.75 and abs(a) < spike:
                            v = max(v, (1.0 - abs(a) / spike) * (1.0 - abs(b) / 0.75) * 0.8)
                row.append(round(min(1.0, v) * 255))
            rows.append(row)
        extent = max(dot + 0.5, spike)
        radii.append((extent, extent))
    png(os.path.join(TEXTURES, "stars.png"), n, n * len(STAR_SHAPES), 0, rows)
    with open(os.path.join(TEXTURES, "star_radii"), "wb") as f:
        f.write(varint(len(radii)))
        for rx, ry in radii:
            f.write(f32(rx) + f32(ry))


UPPER = [(-0.25, 0.0), (0.5, 0.0), (0.25, 0.375), (-0.5, 0.5)]
LOWER = [(x, -y) for x, y in reversed(UPPER)]


def area(poly):
    return 0.5 * sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
                     for i in range(len(poly)))


def centroid(poly):
    a = area(poly)
    cx = cy = 0.0
    for i in range(len(poly)):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % len(poly)]
        cross = x0 * y1 - x1 * y0
        cx += (x0 + x1) * cross
        cy += (y0 + y1) * cross
    return cx / (6 * a), cy / (6 * a)


def clip(poly, point, normal):
    """The part of a convex polygon on the side of the line where
    (p - point) . normal >= 0."""
    def side(p):
        return (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1]

    out = []
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        sa, sb = side(a), side(b)
        if sa >= 0:
            out.append(a)
        if (sa >= 0) != (sb >= 0):
            t = sa / (sa - sb)
            out.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
    return out


def pattern(rng):
    pieces = [UPPER, LOWER]
    target = rng.randint(6, 9)
    while len(pieces) < target:
        pieces.sort(key=area)
        big = pieces.pop()
        cx, cy = centroid(big)
        angle = rng.uniform(0, math.pi)
        normal = (math.cos(angle), math.sin(angle))
        point = (cx + rng.uniform(-0.05, 0.05), cy + rng.uniform(-0.05, 0.05))
        a = clip(big, point, normal)
        b = clip(big, point, (-normal[0], -normal[1]))
        if len(a) < 3 or len(b) < 3 or area(a) < 0.01 or area(b) < 0.01:
            pieces.append(big)
            continue
        pieces += [a, b]
    pieces.sort(key=lambda p: centroid(p))
    out = []
    for p in pieces:
        # Small pieces cool faster.
        cooling = 0.1 + 1.5 * area(p)
        out.append((centroid(p), cooling, p))
    return out


def explosions():
    rng = random.Random(30)
    patterns = [pattern(rng) for _ in range(8)]
    data = varint(len(patterns))
    for pieces in patterns:
        data += varint(len(pieces))
        for (cx, cy), cooling, points in pieces:
            data += f32(cx) + f32(cy) + f32(cooling) + varint(len(points))
            for x, y in points:
                data += f32(x) + f32(y)
    with open(os.path.join(DATA, "explosions"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    os.makedirs(TEXTURES, exist_ok=True)
    clouds()
    stars()
    explosions()
