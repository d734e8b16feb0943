"""Sounds made with numpy where sox and fluidsynth have no recipe: the
noise of machines (mains hum and buzz, motors, machinery that clanks in a
cycle, traffic swelling past) and chip music (pulse and triangle voices,
fast arpeggios, noise-channel drums), as 16 kHz 16-bit WAV files."""
import numpy as np

import common
from common import SAMPLE_RATE as RATE, write_wav


def write_normalised(path, x):
    """Writes a piece with its peak at 90 % of full scale."""
    x = np.asarray(x, dtype=np.float64)
    write_wav(path, x / (np.max(np.abs(x)) + 1e-12) * 0.9)


def shaped_noise(rng, n, tilt, low=20.0, high=8000.0):
    """Gaussian noise whose power falls by `tilt` / 2 dB per octave (0
    white, 6 pink, 12 brown), kept between `low` and `high` Hz."""
    slope = tilt / (40.0 * np.log10(2.0))  # amplitude goes as frequency ** -slope
    y = common.shaped_noise(rng, n, lambda f: np.where((f >= low) & (f <= high),
                                                       (np.maximum(f, 1.0) / 1000.0) ** -slope, 0.0))
    return y / (np.std(y) + 1e-12)


def harmonics(rng, n, f0, count, wobble=0.0):
    """A tone of `count` harmonics with random weights, its pitch drifting
    by up to `wobble` (a share of f0)."""
    t = np.arange(n) / RATE
    drift = 1 + wobble * np.sin(2 * np.pi * rng.uniform(0.05, 0.5) * t + rng.uniform(0, 6.3))
    phase = 2 * np.pi * f0 * np.cumsum(drift) / RATE
    y = np.zeros(n)
    for k in range(1, count + 1):
        if k * f0 >= RATE / 2 - 200:
            break
        y += rng.uniform(0.1, 1.0) / k ** rng.uniform(0.3, 1.2) * np.sin(k * phase + rng.uniform(0, 6.3))
    return y / (np.std(y) + 1e-12)


def clanks(rng, n):
    """Knocks, clicks or thumps repeating at a machine's cycle, each a
    decaying burst of filtered noise, with a little jitter."""
    y = np.zeros(n)
    period = rng.uniform(0.12, 1.5) * RATE
    length = int(rng.uniform(0.01, 0.12) * RATE)
    body = shaped_noise(rng, length, rng.uniform(-3, 6), rng.uniform(50, 400), rng.uniform(1500, 7500))
    body *= np.exp(-np.arange(length) / (length * rng.uniform(0.15, 0.5)))
    at = rng.uniform(0, period)
    while at < n - length:
        i = int(at)
        y[i:i + length] += body * rng.uniform(0.6, 1.0)
        at += period * rng.uniform(0.97, 1.03)
    return y / (np.std(y) + 1e-12)


def machine_noise(rng, seconds=10):
    """One of four kinds of machine, at random balances of its parts."""
    n = seconds * RATE
    kind = rng.integers(4)
    bed = shaped_noise(rng, n, rng.uniform(0, 6), 20, rng.uniform(800, 8000))
    if kind == 0:  # mains hum or buzz: a transformer, a fridge, a fluorescent tube, a ground loop
        tone = harmonics(rng, n, rng.choice([50.0, 60.0, 100.0, 120.0]), int(rng.integers(2, 40)))
        y = tone + bed * 10 ** (rng.uniform(-30, -8) / 20)
    elif kind == 1:  # a motor, a pump, a drill: a pitch that wavers over broadband noise
        tone = harmonics(rng, n, rng.uniform(25, 400), int(rng.integers(3, 25)), rng.uniform(0, 0.03))
        y = tone * 10 ** (rng.uniform(-12, 3) / 20) + bed
    elif kind == 2:  # machinery that runs in a cycle: a press, a loom, a conveyor
        y = bed + clanks(rng, n) * 10 ** (rng.uniform(-10, 6) / 20)
        if rng.random() < 0.5:
            y += harmonics(rng, n, rng.uniform(30, 200), 8) * 10 ** (rng.uniform(-20, -6) / 20)
    else:  # traffic: rumble that swells as vehicles pass
        t = np.arange(n) / RATE
        swell = 1 + rng.uniform(0.3, 0.9) * np.sin(2 * np.pi * rng.uniform(0.03, 0.3) * t + rng.uniform(0, 6.3))
        y = shaped_noise(rng, n, rng.uniform(4, 9), 20, rng.uniform(500, 3000)) * swell + bed * 0.2
    return y


SCALES = [[0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 2, 4, 7, 9], [0, 3, 5, 7, 10]]


def oscillator(kind, freq, n, duty=0.5):
    phase = np.cumsum(np.full(n, freq / RATE)) % 1.0
    if kind == "pulse":
        return np.where(phase < duty, 1.0, -1.0)
    if kind == "triangle":
        return 4 * np.abs(phase - 0.5) - 1
    return 2 * phase - 1  # sawtooth


def chip_music(rng, seconds=10):
    """A tracker-style piece: a pulse-wave melody, an arpeggiated or held
    chord, a triangle bass and, often, noise-channel drums."""
    n = seconds * RATE
    bpm = rng.uniform(80, 180)
    step = int(RATE * 60 / bpm / 4)  # a sixteenth
    scale = SCALES[rng.integers(len(SCALES))]
    root = 45 + int(rng.integers(0, 12))
    lead_kind = rng.choice(["pulse", "pulse", "sawtooth", "triangle"])
    duty = rng.choice([0.125, 0.25, 0.5])
    arpeggio = rng.random() < 0.6
    drums = rng.random() < 0.7
    out = np.zeros(n)

    def note_hz(degree, octave):
        semis = scale[degree % len(scale)] + 12 * (octave + degree // len(scale))
        return 440.0 * 2 ** ((root + semis - 69) / 12)

    degree, at = int(rng.integers(0, len(scale))), 0
    while at < n:
        chord = int(rng.integers(0, len(scale)))
        for beat in range(16):  # one bar of sixteenths
            i = at + beat * step
            if i >= n:
                break
            m = min(step, n - i)
            env = np.exp(-np.arange(m) / (m * rng.uniform(0.4, 2.0)))
            if beat % int(rng.choice([1, 2, 2, 4])) == 0:
                degree = int(np.clip(degree + rng.integers(-2, 3), 0, 2 * len(scale)))
            out[i:i + m] += 0.35 * oscillator(lead_kind, note_hz(degree, 1), m, duty) * env
            if arpeggio:
                # Each sixteenth cycles the chord's three notes every 1/50 s.
                tick = RATE // 50
                for k in range(0, m, tick):
                    hz = note_hz(chord + 2 * ((k // tick) % 3), 0)
                    part = min(tick, m - k)
                    out[i + k:i + k + part] += 0.2 * oscillator("pulse", hz, part, 0.25)
            else:
                for d in (0, 2, 4):
                    out[i:i + m] += 0.1 * oscillator("pulse", note_hz(chord + d, 0), m, duty)
            if beat % 4 == 0:
                out[i:i + m] += 0.3 * oscillator("triangle", note_hz(chord, -1), m)
            if drums and beat % 2 == 0:
                hit = min(int(RATE * (0.08 if beat % 8 == 4 else 0.03)), m)
                out[i:i + hit] += 0.25 * rng.uniform(-1, 1, hit) * np.exp(-np.arange(hit) / (hit * 0.3))
        at += 16 * step
    fade = min(n, 160)
    out[:fade] *= np.linspace(0, 1, fade)
    return out
