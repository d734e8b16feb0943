"""Sounds for checking hearmark on quiet rooms: room tone of many spectra,
quiet events over a room, and ordinary speech, music and noise. Everything is
made here from seeded random numbers (numpy), flite and sox; nothing is read
from the training cache.

Room tone comes in families; each family is a kind of spectrum a user's room
or machine has. The families fall into two halves: TUNING_FAMILIES chose the
quiet gate's thresholds, HELD_FAMILIES only report (quiet_validation.py)."""
import subprocess
import tempfile
import pathlib

import numpy as np

from common import SAMPLE_RATE as RATE, shaped_noise

TUNING_FAMILIES = ["hum50", "rumble", "pink", "white", "vent_low", "hum50_pink", "tail"]
HELD_FAMILIES = ["hum60", "brown", "vent_high", "fan", "hum60_brown", "rumble_vent", "hiss_tail"]


def db_to_amplitude(db):
    return 10.0 ** (db / 20.0)


def rms_db(x):
    return 10.0 * np.log10(np.mean(np.asarray(x, dtype=np.float64) ** 2) + 1e-20)


def at_level(x, db):
    """Scales x so its RMS is `db` dBFS."""
    x = np.asarray(x, dtype=np.float64)
    return (x * db_to_amplitude(db) / (np.sqrt(np.mean(x ** 2)) + 1e-20)).astype(np.float32)


def colour(rng, n, slope):
    """Noise whose power falls as f**slope (0 white, -1 pink, -2 brown)."""
    return shaped_noise(rng, n, lambda f: np.maximum(f, 5.0) ** (slope / 2.0))


def band(rng, n, low, high, order=4):
    """Band-limited noise with gentle (Butterworth-like) skirts."""
    def gain(f):
        hp = 1.0 / np.sqrt(1.0 + (low / np.maximum(f, 1.0)) ** (2 * order))
        lp = 1.0 / np.sqrt(1.0 + (f / high) ** (2 * order))
        return hp * lp
    return shaped_noise(rng, n, gain)


def hum(rng, n, mains):
    """Mains hum: the fundamental and odd and even harmonics of random weight,
    a slow wobble, a little broadband noise under it."""
    t = np.arange(n) / RATE
    out = np.zeros(n)
    for k in range(1, int(rng.integers(4, 12))):
        weight = rng.uniform(0.05, 1.0) / (k ** rng.uniform(0.3, 1.2))
        out += weight * np.sin(2 * np.pi * mains * k * t + rng.uniform(0, 2 * np.pi))
    out *= 1.0 + 0.05 * np.sin(2 * np.pi * rng.uniform(0.1, 0.5) * t)
    out /= np.sqrt(np.mean(out ** 2))
    return out + db_to_amplitude(rng.uniform(-40, -20)) * colour(rng, n, -1) / 1.0


def resonances(rng, n, base):
    """Noise with a few broad peaks, like a duct or a room."""
    def gain(f):
        g = np.full_like(f, 0.2)
        for _ in range(int(rng.integers(2, 5))):
            centre, width = rng.uniform(100, 3000), rng.uniform(50, 400)
            g += rng.uniform(0.5, 2.0) / (1.0 + ((f - centre) / width) ** 2)
        return g
    return base * 0.3 + shaped_noise(rng, n, gain)


def fan(rng, n):
    """A fan: blade-pass tone and its harmonics over band-limited air noise."""
    t = np.arange(n) / RATE
    blade = rng.uniform(80, 400)
    tone = sum(rng.uniform(0.2, 1.0) / k * np.sin(2 * np.pi * blade * k * t + rng.uniform(0, 6.3))
               for k in range(1, 5))
    air = band(rng, n, rng.uniform(100, 400), rng.uniform(1500, 5000), 2)
    air /= np.sqrt(np.mean(air ** 2))
    return air + rng.uniform(0.2, 1.0) * tone / np.sqrt(np.mean(tone ** 2))


def decaying_tail(rng, n, floor):
    """The end of a reverberation: noise decaying from 10-20 dB over the
    room into it during the first part of the stretch."""
    t = np.arange(n) / RATE
    start = rng.uniform(10, 20)
    rate = rng.uniform(40, 120)  # dB per second
    envelope = db_to_amplitude(np.maximum(start - rate * t, -60))
    tail = band(rng, n, 200, rng.uniform(2000, 6000), 2)
    tail /= np.sqrt(np.mean(tail ** 2))
    return floor / np.sqrt(np.mean(floor ** 2)) + tail * envelope


def room_tone(family, rng, n):
    """n samples of one family's room tone, at no particular level."""
    if family == "hum50":
        return hum(rng, n, 50.0)
    if family == "hum60":
        return hum(rng, n, 60.0)
    if family == "rumble":
        return band(rng, n, rng.uniform(15, 30), rng.uniform(60, 200), 3)
    if family == "pink":
        return colour(rng, n, -1)
    if family == "white":
        return colour(rng, n, 0)
    if family == "brown":
        return colour(rng, n, -2)
    if family == "vent_low":
        return resonances(rng, n, band(rng, n, rng.uniform(60, 150), rng.uniform(600, 1500)))
    if family == "vent_high":
        return resonances(rng, n, band(rng, n, rng.uniform(300, 800), rng.uniform(3000, 7000)))
    if family == "fan":
        return fan(rng, n)
    if family == "hum50_pink":
        return mix(rng, hum(rng, n, 50.0), colour(rng, n, -1))
    if family == "hum60_brown":
        return mix(rng, hum(rng, n, 60.0), colour(rng, n, -2))
    if family == "rumble_vent":
        return mix(rng, band(rng, n, 20, 120, 3), band(rng, n, 200, 2500))
    if family == "tail":
        return decaying_tail(rng, n, colour(rng, n, -1))
    if family == "hiss_tail":
        return decaying_tail(rng, n, colour(rng, n, -0.5))
    raise ValueError(family)


def mix(rng, a, b):
    a = a / np.sqrt(np.mean(a ** 2))
    b = b / np.sqrt(np.mean(b ** 2))
    return a + db_to_amplitude(rng.uniform(-12, 6)) * b


# Quiet events over a quiet room: these must not become silence.
def click(rng, n):
    out = np.zeros(n)
    at = int(rng.uniform(0.2, 0.7) * n)
    length = int(rng.integers(16, 160))  # 1-10 ms
    out[at:at + length] = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
    return out


def tone_burst(rng, n):
    out = np.zeros(n)
    length = int(rng.uniform(0.05, 0.3) * RATE)
    at = int(rng.uniform(0.1, 0.6) * n)
    t = np.arange(length) / RATE
    ramp = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.005)
    out[at:at + length] = np.sin(2 * np.pi * rng.uniform(300, 3000) * t) * ramp
    return out


def flite_speech(text, voice):
    with tempfile.TemporaryDirectory() as tmp:
        raw = pathlib.Path(tmp) / "raw.wav"
        subprocess.run(["flite", "-voice", voice, "-t", text, "-o", str(raw)], check=True)
        return read_audio(raw)


def read_audio(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path), "-ac", "1", "-ar", str(RATE),
                          "-f", "f32le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.float32).astype(np.float64)


def active_level_db(x, frame=320):
    """The level of the loudest tenth of 20 ms frames: the level a listener
    hears for speech or an event, pauses left out."""
    frames = len(x) // frame
    if frames == 0:
        return rms_db(x)
    e = np.mean(np.asarray(x[:frames * frame], dtype=np.float64).reshape(frames, frame) ** 2, axis=1)
    top = np.sort(e)[-max(1, frames // 10):]
    return 10.0 * np.log10(np.mean(top) + 1e-20)


def sox_music(rng, seconds):
    """Random plucked and bowed chords with a melody, through sox."""
    names = ["C", "D", "E", "F", "G", "A", "B"]
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        t = 0.0
        i = 0
        while t < seconds:
            length = rng.uniform(0.25, 0.8)
            root = int(rng.integers(0, 7))
            octave = int(rng.integers(2, 4))
            voice = ["pluck", "pluck", "sine", "triangle", "square"][int(rng.integers(0, 5))]
            notes = [f"{names[(root + k) % 7]}{octave + (root + k) // 7}" for k in (0, 2, 4)]
            notes.append(f"{names[int(rng.integers(0, 7))]}{octave + 1}")
            tones = []
            for note in notes:
                tones += [voice, note]
            path = pathlib.Path(tmp) / f"n{i}.wav"
            subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", str(path), "synth",
                            f"{length:.3f}", *tones, "remix", "-", "vol", "0.25", "fade", "0.01", f"{length:.3f}",
                            "0.05"], check=True)
            parts.append(read_audio(path))
            t += length
            i += 1
        return np.concatenate(parts)[:int(seconds * RATE)]
