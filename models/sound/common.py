"""Paths and helpers shared by the sound model tooling."""
import os
import pathlib
import subprocess
import wave

import numpy as np

REPO = pathlib.Path(__file__).resolve().parents[2]
CACHE = pathlib.Path(os.environ.get("SOUND_CACHE", "/var/cache/voicetools-sound"))
BUILD = pathlib.Path(os.environ.get("BUILD_DIR", REPO / "build"))
DUMPER = BUILD / "bin" / "sound_model_dump"
HERE = pathlib.Path(__file__).resolve().parent

SAMPLE_RATE = 16000
WINDOW = 16000
MEL_BANDS = 64
FRAMES = 50

AUDIO_SUFFIXES = {".wav", ".ogg", ".flac", ".mp3", ".gsm", ".opus"}


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def decode(path, seconds=None):
    """Decodes any audio file to mono float32 at 16 kHz with ffmpeg."""
    args = ["ffmpeg", "-v", "error", "-nostdin", "-i", str(path)]
    if seconds is not None:
        args += ["-t", str(seconds)]
    args += ["-ac", "1", "-ar", str(SAMPLE_RATE), "-f", "f32le", "-"]
    out = subprocess.run(args, check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.float32).copy()


def shaped_noise(rng, n, gain_of_hz):
    """Gaussian noise shaped in the frequency domain by gain_of_hz(f)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / SAMPLE_RATE)
    return np.fft.irfft(spectrum * gain_of_hz(f), n)


def write_wav(path, x):
    """Writes samples in [-1, 1] as a 16-bit mono WAV file at 16 kHz."""
    pcm = np.clip(np.round(np.asarray(x) * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(pcm.tobytes())


def dump(mode, windows, out_dim, dumper=DUMPER):
    """Runs the C++ front end (or the whole model) over windows [N, 16000];
    `dumper` may be another build's sound_model_dump."""
    windows = np.ascontiguousarray(windows, dtype="<f4")
    proc = subprocess.run([str(dumper), mode], input=windows.tobytes(), check=True, capture_output=True)
    return np.frombuffer(proc.stdout, dtype="<f4").reshape(len(windows), out_dim)


def features(windows, chunk=4096):
    parts = [dump("features", windows[i:i + chunk], MEL_BANDS * FRAMES) for i in range(0, len(windows), chunk)]
    return np.concatenate(parts).reshape(-1, MEL_BANDS, FRAMES) if parts else np.zeros((0, MEL_BANDS, FRAMES), "f4")


def average_precision(truth, scores):
    """AP of scores against boolean truth; equal scores keep their order."""
    truth = np.asarray(truth).astype(bool)
    if not truth.any():
        return float("nan")
    order = np.argsort(-np.asarray(scores), kind="stable")
    hits = truth[order]
    precision = np.cumsum(hits) / np.arange(1, len(hits) + 1)
    return float(precision[hits].mean())
