#!/usr/bin/env python3
"""Writes the HUD's ammunition image into data/textures.

    python3 scripts/gen_hud_textures.py

ammo_status.png: 128 x 96, 8-bit RGBA (PNG colour type 6): three cartridges
side by side (brass cases, copper bullets, a dark outline) on a transparent
background, shown at half size over the followed ship's health bar.
Supersampled 4 x 4 per pixel. Deterministic: the same bytes on every run.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_textures import OUT, png  # noqa: E402

WIDTH, HEIGHT = 128, 96
CENTRES = (24.0, 64.0, 104.0)
OUTLINE = 1.6
TIP_TOP, CASE_TOP, RIM_TOP, BOTTOM = 10.0, 40.0, 82.0, 90.0
CASE_HALF, RIM_HALF = 11.0, 13.0


def half_width(y):
    """Half the cartridge's width at row y, or None outside it."""
    if y < TIP_TOP or y > BOTTOM:
        return None
    if y < CASE_TOP:
        # a rounded point: an ellipse quadrant from the tip to the case
        u = (CASE_TOP - y) / (CASE_TOP - TIP_TOP)
        return (CASE_HALF - 1.0) * math.sqrt(max(0.0, 1.0 - u * u))
    if y < RIM_TOP:
        return CASE_HALF
    return RIM_HALF


def shade(dx, half):
    """Cylinder lighting: light from the upper left."""
    if half <= 0:
        return 1.0
    n = max(-1.0, min(1.0, dx / half))
    return 0.55 + 0.45 * math.cos((n + 0.35) * math.pi / 2.2)


def sample(x, y):
    """RGBA (0..1) of one sub-sample."""
    for c in CENTRES:
        dx = x - c
        half = half_width(y)
        if half is None:
            continue
        if abs(dx) > half:
            continue
        inner = half_width(y - OUTLINE) if y - OUTLINE >= TIP_TOP else None
        edge = (abs(dx) > half - OUTLINE or inner is None or abs(dx) > inner
                or y > BOTTOM - OUTLINE or (CASE_TOP - 0.8 < y < CASE_TOP + 0.8)
                or (RIM_TOP - 0.8 < y < RIM_TOP + 0.8))
        if edge:
            return (0.16, 0.12, 0.08, 1.0)
        s = shade(dx, half)
        if y < CASE_TOP:
            base = (0.80, 0.45, 0.26)  # copper
        elif y < RIM_TOP:
            base = (0.86, 0.68, 0.27)  # brass
        else:
            base = (0.72, 0.56, 0.22)
        return (base[0] * s, base[1] * s, base[2] * s, 1.0)
    return (0.0, 0.0, 0.0, 0.0)


def ammo_status():
    n = 4
    rows = []
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if acc[3] > 0:
                colour = [acc[i] / acc[3] for i in range(3)]
            else:
                colour = [0.0, 0.0, 0.0]
            row += [max(0, min(255, round(v * 255))) for v in colour] + [max(0, min(255, round(a * 255)))]
        rows.append(row)
    png(os.path.join(OUT, "ammo_status.png"), WIDTH, HEIGHT, 6, rows)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    ammo_status()
