#!/usr/bin/env python3
"""Writes the ship and block textures into data/textures.

    python3 scripts/gen_textures.py

player.png: 64 x 64, 8-bit grey with alpha (PNG colour type 4). The ship
mesh maps s = 0 at the rear corners to 1 at the nose and t = 1 on the centre
line to 0 at the rear corners, so grey rises towards the centre line with a
darker rim at the edges; the ship's colour is multiplied by it.

block.png: 64 x 64, 8-bit RGBA (colour type 6), a seamless rock tile made of
value noise that wraps at the tile's edges (the block shader repeats it).
bullet.png: 32 x 32 RGBA, a round glowing dot (white core, warm rim) whose
alpha falls off to nothing at the edge; the bullet shader tints it.

ammo_crate.png: 64 x 64 RGBA, a wooden crate seen from above: planks inside
a dark frame with a cross brace, corners rounded off into transparency.

powerups.png: 64 x 384 RGB, six 64 x 64 layers from the top, one per power-up
kind (speed, reload, health, damage, forcefield, teleportation): a glowing
ring around a glyph in the kind's colour on black. They are drawn as added
light, so black adds nothing; the name labels take each layer's average hue.

flag.png: 72 x 80 RGB of masks, not colours: red covers the cloth, green
shades it (its folds), blue covers the pole with its knob. The flag shader
gives the cloth the team colour.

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


def coverage(n, inside, samples=4):
    """Anti-aliased coverage in [0, 1] of `inside(u, v)` per pixel of an n x n
    picture, u and v in [-1, 1] with v up."""
    out = []
    for y in range(n):
        row = []
        for x in range(n):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    u = ((x + (sx + 0.5) / samples) / n) * 2 - 1
                    v = 1 - ((y + (sy + 0.5) / samples) / n) * 2
                    hits += 1 if inside(u, v) else 0
            row.append(hits / (samples * samples))
        out.append(row)
    return out


def byte(v):
    return max(0, min(255, round(v * 255)))


def bullet():
    n = 32
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            u = (x + 0.5) / n * 2 - 1
            v = (y + 0.5) / n * 2 - 1
            r = math.sqrt(u * u + v * v)
            a = max(0.0, min(1.0, (1 - r) * 2.2))
            core = max(0.0, 1 - r * 1.6)
            row += [byte(1.0), byte(0.82 + 0.18 * core), byte(0.45 + 0.55 * core), byte(a)]
        rows.append(row)
    png(os.path.join(OUT, "bullet.png"), n, n, 6, rows)


def ammo_crate():
    n = 64
    rounded = coverage(n, lambda u, v: max(abs(u), abs(v)) < 0.97 and
                       (abs(u) < 0.85 or abs(v) < 0.85 or (abs(u) - 0.85) ** 2 + (abs(v) - 0.85) ** 2 < 0.0144))
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            u = (x + 0.5) / n * 2 - 1
            v = 1 - (y + 0.5) / n * 2
            frame = max(abs(u), abs(v)) > 0.78
            brace = abs(u - v) < 0.12 or abs(u + v) < 0.12
            plank = 0.9 + 0.1 * math.sin(v * 22) * (1 if int((v + 1) * 4) % 2 else -1)
            if frame:
                c = (0.36, 0.25, 0.12)
            elif brace:
                c = (0.62, 0.45, 0.22)
            else:
                c = (0.72 * plank, 0.55 * plank, 0.30 * plank)
            row += [byte(c[0]), byte(c[1]), byte(c[2]), byte(rounded[y][x])]
        rows.append(row)
    png(os.path.join(OUT, "ammo_crate.png"), n, n, 6, rows)


POWERUP_COLOURS = [
    (0.30, 0.75, 1.00),  # speed
    (1.00, 0.62, 0.12),  # reload
    (0.25, 1.00, 0.35),  # health
    (1.00, 0.22, 0.18),  # damage
    (0.45, 0.52, 1.00),  # forcefield
    (0.88, 0.30, 1.00),  # teleportation
]


def powerup_glyph(kind):
    def chevron(u, v, x0):
        return abs(v) < 0.42 and 0 < (u - x0) + abs(v) * 0.9 - 0.0 < 0.2

    glyphs = [
        lambda u, v: chevron(u, v, 0.0) or chevron(u, v, 0.32),
        lambda u, v: any(abs(u - cx) < 0.08 and -0.35 < v < 0.3 + 0.05 * (1 - abs(cx) * 4) for cx in (-0.22, 0.0, 0.22)),
        lambda u, v: (abs(u) < 0.13 and abs(v) < 0.42) or (abs(v) < 0.13 and abs(u) < 0.42),
        lambda u, v: (abs(u - v) < 0.13 or abs(u + v) < 0.13) and max(abs(u), abs(v)) < 0.36,
        lambda u, v: 0.22 < math.sqrt(u * u + v * v) < 0.36,
        lambda u, v: math.sqrt((u + 0.18) ** 2 + v * v) < 0.14 or math.sqrt((u - 0.18) ** 2 + v * v) < 0.14
        or abs(v) < 0.04 and abs(u) < 0.2,
    ]
    return glyphs[kind]


def powerups():
    n = 64
    rows = []
    for kind, colour in enumerate(POWERUP_COLOURS):
        glyph = coverage(n, powerup_glyph(kind))
        for y in range(n):
            row = []
            for x in range(n):
                u = (x + 0.5) / n * 2 - 1
                v = 1 - (y + 0.5) / n * 2
                r = math.sqrt(u * u + v * v)
                ring = max(0.0, 1 - abs(r - 0.7) / 0.12) ** 2
                glow = max(0.0, 1 - r) * 0.25
                light = min(1.0, ring + glyph[y][x] + glow)
                row += [byte(c * light) for c in colour]
            rows.append(row)
    png(os.path.join(OUT, "powerups.png"), n, n * len(POWERUP_COLOURS), 2, rows)


def flag():
    w, h = 72, 80
    pole_right = (10 / 72) / 1.5  # the pole is 5/36 units wide of the 1.5
    rows = []
    samples = 4
    for y in range(h):
        row = []
        for x in range(w):
            cloth = pole = shade = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    s = (x + (sx + 0.5) / samples) / w
                    t = (y + (sy + 0.5) / samples) / h
                    knob = (s - pole_right / 2) ** 2 / (pole_right * 0.9) ** 2 + (t - 0.035) ** 2 / 0.035 ** 2 < 1
                    if s < pole_right or knob:
                        pole += 1
                        continue
                    wave = 0.025 * math.sin(s * 9.0)
                    if 0.07 + wave < t < 0.55 + wave:
                        cloth += 1
                        shade += 0.78 + 0.22 * math.sin(s * 9.0 + 1.2)
            k = samples * samples
            row += [byte(cloth / k), byte(shade / cloth if cloth else 0.0), byte(pole / k)]
        rows.append(row)
    png(os.path.join(OUT, "flag.png"), w, h, 2, rows)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    player()
    block()
    bullet()
    ammo_crate()
    powerups()
    flag()
