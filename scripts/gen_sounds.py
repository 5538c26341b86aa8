#!/usr/bin/env python3
"""Writes the match's 18 sound effects into data/sounds.

    python3 scripts/gen_sounds.py

Every file is 16-bit PCM mono at 22050 Hz, synthesised from sine partials,
filtered noise and envelopes. The one-shot sounds start and end at zero
(short attack, faded tail), so they never click. The two looping sounds,
thrust and block_player, are built only from partials with a whole number
of periods in the loop (and a modulation that repeats the same way), so the
last sample runs smoothly into the first. Deterministic: the same bytes on
every run (seeded generators, no time or system state).
"""

import math
import os
import random
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "sounds")
RATE = 22050
TAU = 2.0 * math.pi


def write_wav(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    # Every sound peaks at the same level, below full scale.
    scale = 0.7 / peak
    data = b"".join(struct.pack("<h", max(-32768, min(32767, int(round(s * scale * 32767))))) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    with open(os.path.join(OUT, name + ".wav"), "wb") as f:
        f.write(header + data)


def frames(seconds):
    return int(round(seconds * RATE))


def envelope(n, attack, release):
    """1 in the middle; linear rise over `attack` s and a squared fall over `release` s to exactly 0."""
    a = max(1, frames(attack))
    r = max(1, frames(release))
    out = []
    for i in range(n):
        e = 1.0
        if i < a:
            e = i / a
        left = n - 1 - i
        if left < r:
            e *= (left / r) ** 2
        out.append(e)
    return out


def decay(n, tau):
    return [math.exp(-i / (tau * RATE)) for i in range(n)]


def tone(n, freq, end_freq=None, phase=0.0):
    """A sine sweeping linearly in frequency from `freq` to `end_freq`."""
    end_freq = freq if end_freq is None else end_freq
    out = []
    p = phase
    for i in range(n):
        f = freq + (end_freq - freq) * i / max(1, n - 1)
        out.append(math.sin(p))
        p += TAU * f / RATE
    return out


def noise(n, seed):
    rng = random.Random(seed)
    return [rng.uniform(-1.0, 1.0) for _ in range(n)]


def lowpass(samples, cutoff):
    a = 1.0 - math.exp(-TAU * cutoff / RATE)
    out = []
    y = 0.0
    for s in samples:
        y += a * (s - y)
        out.append(y)
    return out


def highpass(samples, cutoff):
    low = lowpass(samples, cutoff)
    return [s - l for s, l in zip(samples, low)]


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def mul(*parts):
    n = min(len(p) for p in parts)
    out = []
    for i in range(n):
        v = 1.0
        for p in parts:
            v *= p[i]
        out.append(v)
    return out


def gain(samples, g):
    return [s * g for s in samples]


def shaped(samples, attack, release):
    return mul(samples, envelope(len(samples), attack, release))


def concat(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def notes(seq, seed, wave_partials=(1.0, 0.35, 0.15)):
    """A short melody: (frequency, seconds) pairs, each note enveloped."""
    out = []
    for k, (freq, secs) in enumerate(seq):
        n = frames(secs)
        note = [0.0] * n
        for h, amp in enumerate(wave_partials, start=1):
            note = mix(note, gain(tone(n, freq * h, phase=0.3 * k * h), amp))
        note = mul(note, decay(n, secs * 0.6))
        out.extend(shaped(note, 0.004, min(0.05, secs / 3)))
    return out


def periodic_band(n, lo, hi, seed, tilt):
    """Noise-like sound that repeats exactly every n frames: partials at whole
    multiples of RATE / n between lo and hi Hz, random phases, amplitude
    falling as frequency ** -tilt."""
    rng = random.Random(seed)
    base = RATE / n
    out = [0.0] * n
    k_lo = max(1, int(math.ceil(lo / base)))
    k_hi = int(hi / base)
    for k in range(k_lo, k_hi + 1):
        amp = (k * base) ** -tilt
        phase = rng.uniform(0.0, TAU)
        step = TAU * k / n
        # The sine of a running angle, by rotation (exactly periodic in k / n).
        c, s = math.cos(step), math.sin(step)
        x, y = math.cos(phase), math.sin(phase)
        for i in range(n):
            out[i] += amp * y
            x, y = x * c - y * s, x * s + y * c
    return out


def periodic_mod(n, cycles, depth, phase=0.0):
    return [1.0 - depth + depth * 0.5 * (1.0 + math.sin(TAU * cycles * i / n + phase)) for i in range(n)]


def build():
    s = {}
    # 0 shot: a bright chirp falling in pitch with a noise burst.
    n = frames(0.16)
    s["shot"] = shaped(mix(gain(mul(tone(n, 1800, 420), decay(n, 0.05)), 1.0),
                           gain(mul(highpass(noise(n, 1), 2000), decay(n, 0.02)), 0.6)), 0.002, 0.04)
    # 1 hit: a dull thud with a click of noise.
    n = frames(0.22)
    s["hit"] = shaped(mix(mul(tone(n, 220, 110), decay(n, 0.08)),
                          gain(mul(lowpass(noise(n, 2), 1500), decay(n, 0.03)), 1.5)), 0.002, 0.06)
    # 2 kill: an explosion, low rumble of noise with a falling tone.
    n = frames(0.7)
    s["kill"] = shaped(mix(gain(mul(lowpass(noise(n, 3), 600), decay(n, 0.25)), 3.0),
                           gain(mul(tone(n, 140, 40), decay(n, 0.3)), 0.6)), 0.003, 0.2)
    # 3 block_bullet: a short knock.
    n = frames(0.1)
    s["block_bullet"] = shaped(mix(mul(tone(n, 900, 600), decay(n, 0.02)),
                                   gain(mul(noise(n, 4), decay(n, 0.01)), 0.5)), 0.001, 0.03)
    # 4 ammo_crate: two quick rising clicks.
    s["ammo_crate"] = notes([(660, 0.08), (990, 0.14)], 5)
    # 5-10 power-ups: short arpeggios, one per kind.
    s["speed"] = notes([(523, 0.07), (659, 0.07), (784, 0.07), (1047, 0.16)], 6)
    s["reload"] = notes([(392, 0.09), (392, 0.09), (587, 0.2)], 7)
    s["regen"] = notes([(440, 0.12), (554, 0.12), (659, 0.24)], 8, (1.0, 0.2))
    s["damage"] = notes([(330, 0.1), (247, 0.1), (196, 0.22)], 9, (1.0, 0.6, 0.4, 0.2))
    n = frames(0.45)
    s["forcefield"] = shaped(mul(mix(tone(n, 300, 600), gain(tone(n, 303, 606), 0.8)), periodic_mod(n, 9, 0.5)),
                             0.01, 0.12)
    n = frames(0.4)
    s["teleportation"] = shaped(mix(tone(n, 400, 1600), gain(tone(n, 1600, 400), 0.5)), 0.01, 0.1)
    # 11 thrust: a steady low roar, exactly one second per loop.
    n = RATE
    s["thrust"] = mul(periodic_band(n, 40, 900, 11, 0.9), periodic_mod(n, 8, 0.15))
    # 12 block_player: scraping, a rough band pulsing 14 times a loop.
    n = RATE // 2
    s["block_player"] = mul(periodic_band(n, 400, 3500, 12, 0.5), periodic_mod(n, 14, 0.7))
    # 13-15 game phases.
    s["game_start"] = notes([(392, 0.15), (523, 0.15), (659, 0.15), (784, 0.35)], 13)
    s["game_end"] = notes([(784, 0.18), (659, 0.18), (523, 0.18), (392, 0.4)], 14)
    s["game_win"] = notes([(523, 0.12), (659, 0.12), (784, 0.12), (1047, 0.25), (784, 0.12), (1047, 0.5)], 15)
    # 16-17 flags.
    s["flag_capture"] = notes([(587, 0.1), (880, 0.1), (1175, 0.35)], 16)
    s["flag_drop"] = notes([(587, 0.12), (440, 0.28)], 17)
    return s


NAMES = ["shot", "hit", "kill", "block_bullet", "ammo_crate", "speed", "reload", "regen", "damage",
         "forcefield", "teleportation", "thrust", "block_player", "game_start", "game_end", "game_win",
         "flag_capture", "flag_drop"]


def main():
    os.makedirs(OUT, exist_ok=True)
    sounds = build()
    assert sorted(sounds) == sorted(NAMES)
    for name in NAMES:
        write_wav(name, sounds[name])


if __name__ == "__main__":
    main()
