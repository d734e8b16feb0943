"""hearmark on quiet rooms: silence of many spectra and levels, the pauses of
speech recordings, quiet events that must stay events, and ordinary speech,
music and noise, each as a WAV file and AAC-coded, run through the real
program (build/bin/hearmark).

Two halves that share no family of room tone, no speech package, no flite
voice and no random seed: "tuning" chose the quiet gate's rise and faint
thresholds (--tune prints the measures they were read from), "held" only
reports. The level edge is not tuned: it sits between the loudest room tone
counted as silence here (-45 dBFS) and the quietest steady noise (-40 dBFS).

    quiet_validation.py [--tune]

Audio lives in $QUIET_CACHE (default /var/cache/voicetools-quiet), never in
the repository. The speech packages are fetched with apt-get download and
unpacked with dpkg -x there."""
import argparse
import json
import os
import pathlib
import subprocess

import numpy as np

from common import BUILD, DUMPER, average_precision, write_wav
from fetch import unpack
from quiet_sounds import (HELD_FAMILIES, RATE, TUNING_FAMILIES, active_level_db, at_level, click,
                          db_to_amplitude, flite_speech, read_audio, rms_db, room_tone, sox_music, tone_burst)

CACHE = pathlib.Path(os.environ.get("QUIET_CACHE", "/var/cache/voicetools-quiet"))
HEARMARK = [BUILD / "bin" / "hearmark"]  # --hearmark replaces it
GENERAL = ["speech", "silence", "music", "noise"]
GUARD = RATE // 2  # digital silence between pieces, so a codec's spread stays out of the counted windows

HALVES = {
    "tuning": {"families": TUNING_FAMILIES, "voices": ["kal", "kal16"], "seed": 1,
               "packages": ["asterisk-core-sounds-it-wav", "asterisk-core-sounds-en-wav"]},
    "held": {"families": HELD_FAMILIES, "voices": ["slt", "rms", "awb"], "seed": 2,
             "packages": ["asterisk-core-sounds-ru-wav", "asterisk-prompt-it-menardi-wav"]},
}

SENTENCES = [
    "Please remember to call the garage tomorrow morning about the brakes.",
    "The meeting moved to Thursday, so we have a little more time for the slides.",
    "I left the keys on the kitchen table next to the blue bowl.",
    "Buy milk, eggs, two lemons and a loaf of bread on the way home.",
    "The train was late again, and the platform was full of people.",
    "We should plant the tomatoes once the nights are warmer.",
    "Her flight lands at half past six, terminal two.",
    "Write down the figures before you forget them, then check them twice.",
    "The quarterly numbers look better than we expected in spring.",
    "Turn left at the church, then keep going until you see the bakery.",
]


# --- building the pieces ------------------------------------------------------------------------------------------

def fetch_speech(package):
    root = unpack(package, CACHE)
    return sorted(p for p in root.rglob("*.wav") if "silence" not in p.parts)


def pauses(x, frame=320):
    """Stretches of a speech recording that a listener calls pauses: every
    20 ms frame at least 30 dB under the voice (its loudest tenth of frames),
    60 ms clear of anything louder on either side, at least 100 ms long.
    Returns (start, end) sample pairs."""
    frames = len(x) // frame
    if frames < 10:
        return []
    e = np.mean(x[:frames * frame].reshape(frames, frame) ** 2, axis=1)
    level = 10 * np.log10(e + 1e-20)
    quiet = level < active_level_db(x) - 30
    out, k = [], 0
    while k < frames:
        if not quiet[k]:
            k += 1
            continue
        j = k
        while j < frames and quiet[j]:
            j += 1
        start, end = k + 3, j - 3
        if end - start >= 5:
            out.append((start * frame, end * frame))
        k = j
    return out


def spliced(parts, fade=160):
    """Joins stretches of one recording with 10 ms cross-fades."""
    out = parts[0].copy()
    ramp = np.linspace(0.0, 1.0, fade)
    for p in parts[1:]:
        out[-fade:] = out[-fade:] * (1 - ramp) + p[:fade] * ramp
        out = np.concatenate([out, p[fade:]])
    return out


def gap_pieces(files, rng, limit=120):
    """The pauses of a recording spliced together, cut into pieces of one to
    two seconds: the room tone between its words and around them. Only
    pieces at -45 dBFS or below count; a louder room is noise."""
    pieces = []
    for path in rng.permutation(np.array(files, dtype=object)):
        x = read_audio(path)
        found = pauses(x)
        if not found:
            continue
        room = spliced([x[a:b] for a, b in found])
        half = RATE // 2
        for at in range(0, len(room) - 2 * half + 1, 4 * half):
            length = min(4 * half, (len(room) - at) // half * half)
            if rms_db(room[at:at + length]) > -45:
                continue
            pieces.append(("silence", "gap", room[at:at + length].astype(np.float32)))
            if len(pieces) >= limit:
                return pieces
    return pieces


def room_pieces(families, rng, per_family=20):
    pieces = []
    for family in families:
        for _ in range(per_family):
            level = rng.uniform(-80, -45)
            pieces.append(("silence", f"room:{family}", at_level(room_tone(family, rng, 2 * RATE), level)))
    return pieces


def event_pieces(families, voices, rng, per_kind=30):
    """One-second pieces: a quiet room with a click, a tone burst or a few
    syllables of speech standing out of it (events at -50 to -40 dBFS over
    their active part, rooms at -80 to -62 dBFS)."""
    speech = [flite_speech(s, v) for s, v in zip(SENTENCES[:4], voices * 2)]
    pieces = []
    for kind in ("click", "burst", "speech"):
        for _ in range(per_kind):
            room = at_level(room_tone(families[int(rng.integers(len(families)))], rng, RATE), rng.uniform(-80, -62))
            if kind == "click":
                event = click(rng, RATE)
            elif kind == "burst":
                event = tone_burst(rng, RATE)
            else:
                source = speech[int(rng.integers(len(speech)))]
                at = int(rng.integers(0, max(1, len(source) - RATE)))
                event = np.zeros(RATE)
                part = source[at:at + RATE]
                event[:len(part)] = part
            event = event / db_to_amplitude(active_level_db(event)) * db_to_amplitude(rng.uniform(-50, -40))
            pieces.append(("event", f"event:{kind}", (room + event).astype(np.float32)))
    return pieces


def loud_pieces(families, voices, rng, count=40):
    """Speech over a room, music, and steady noise at ordinary levels."""
    pieces = []
    utterances = [flite_speech(s, voices[i % len(voices)]) for i, s in enumerate(SENTENCES)]
    for i in range(count):
        u = utterances[i % len(utterances)]
        at = int(rng.integers(0, max(1, len(u) - 2 * RATE)))
        voice = u[at:at + 2 * RATE]
        if len(voice) < 2 * RATE:
            continue
        voice = voice / db_to_amplitude(active_level_db(voice)) * db_to_amplitude(rng.uniform(-30, -12))
        room = at_level(room_tone(families[i % len(families)], rng, len(voice)), rng.uniform(-80, -55))
        pieces.append(("speech", "speech", (voice + room).astype(np.float32)))
    for _ in range(count):
        pieces.append(("music", "music", at_level(sox_music(rng, 2.0), rng.uniform(-35, -12))))
    for i in range(count):
        family = families[i % len(families)]
        pieces.append(("noise", f"noise:{family}", at_level(room_tone(family, rng, 2 * RATE), rng.uniform(-40, -10))))
    return pieces


def lay_out(pieces, path):
    """One file of all pieces, each after half a second of digital silence.
    Returns (class, kind, start, end, level dBFS) per piece, in samples."""
    parts, spans, at = [], [], 0
    for cls, kind, x in pieces:
        parts += [np.zeros(GUARD, np.float32), x]
        at += GUARD
        spans.append((cls, kind, at, at + len(x), rms_db(x)))
        at += len(x)
    parts.append(np.zeros(GUARD, np.float32))
    write_wav(path, np.concatenate(parts))
    aac = path.with_suffix(".m4a")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", str(path), "-ar", "48000", "-c:a", "aac",
                    "-b:a", "64k", str(aac)], check=True)
    return spans


def build(half):
    settings = HALVES[half]
    out = CACHE / "sets" / half
    index = out / "index.json"
    if index.exists():
        return json.loads(index.read_text())
    out.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(settings["seed"])
    families, voices = settings["families"], settings["voices"]
    sets = {
        "quiet": room_pieces(families, rng) + [p for package in settings["packages"]
                                               for p in gap_pieces(fetch_speech(package), rng)],
        "events": event_pieces(families, voices, rng),
        "loud": loud_pieces(families, voices, rng),
    }
    layout = {}
    for name, pieces in sets.items():
        order = rng.permutation(len(pieces))
        layout[name] = lay_out([pieces[i] for i in order], out / f"{name}.wav")
    index.write_text(json.dumps(layout))
    return layout


# --- running hearmark and scoring ---------------------------------------------------------------------------------

def windows_of(spans):
    """The hearmark windows (start sample) that lie wholly inside a piece."""
    for cls, kind, start, end, level in spans:
        w = (start + RATE // 2 - 1) // (RATE // 2) * (RATE // 2)
        while w + RATE <= end:
            yield w, cls, kind, level
            w += RATE // 2


def hearmark(path):
    out = subprocess.run([str(HEARMARK[0]), str(path), "--floor", "0", "--top", "100"], check=True,
                         capture_output=True, text=True).stdout
    return {round(row["time"] * RATE): row["labels"] for row in json.loads(out)}


def score(half, layout):
    # (codec, class, kind, top of the four, level of the piece, level of the window in the WAV, silence's confidence)
    rows = []
    for name, spans in layout.items():
        x = read_audio(CACHE / "sets" / half / f"{name}.wav")
        for codec in ("wav", "m4a"):
            results = hearmark(CACHE / "sets" / half / f"{name}.{codec}")
            for w, cls, kind, level in windows_of(spans):
                labels = results.get(w)
                if labels is None:
                    raise SystemExit(f"{half}/{name}.{codec}: no row at {w / RATE} s")
                top = max(GENERAL, key=lambda l: labels.get(l, 0.0))
                rows.append((codec, cls, kind, top, level, rms_db(x[w:w + RATE]), labels.get("silence", 0.0)))
    return rows


def report(half, rows):
    lines = []
    for codec in ("wav", "m4a", "both"):
        mine = [r for r in rows if codec == "both" or r[0] == codec]
        shares = {}
        for cls in GENERAL:
            hit = [r[3] == cls for r in mine if r[1] == cls]
            shares[cls] = (np.mean(hit) if hit else float("nan"), len(hit))
        balanced = np.mean([v for v, _ in shares.values()])
        events = [r for r in mine if r[1] == "event"]
        kept = np.mean([r[3] != "silence" for r in events])
        silence_ap = average_precision([r[1] == "silence" for r in mine], [r[6] for r in mine])
        lines.append(f"  {half}, {codec}: class-balanced top-1 {balanced:.3f}; "
                     + ", ".join(f"{c} {v:.3f} on {n}" for c, (v, n) in shares.items())
                     + f"; quiet events not silence {kept:.3f} on {len(events)}; silence AP {silence_ap:.3f}")
    kinds = sorted({r[2] for r in rows})
    parts = []
    for kind in kinds:
        mine = [r for r in rows if r[2] == kind]
        cls = mine[0][1]
        wanted = (lambda r: r[3] != "silence") if cls == "event" else (lambda r: r[3] == cls)
        parts.append(f"{kind} {np.mean([wanted(r) for r in mine]):.2f}/{len(mine)}")
    lines.append(f"  {half}, by kind (share right; events: not silence): " + ", ".join(parts))
    for kind in ("gap", "event:click", "event:speech"):
        tops = [r[3] for r in rows if r[2] == kind]
        if tops:
            lines.append(f"  {half}, top label of {kind} windows: "
                         + ", ".join(f"{l} {tops.count(l)}" for l in GENERAL if tops.count(l)))
    gaps = []
    for what, low, high in (("below -60 dBFS", -200, -60), ("-60 dBFS and up", -60, 0)):
        mine = [r[3] == "silence" for r in rows if r[2] == "gap" and low <= r[5] < high]
        gaps.append(f"{what} {np.mean(mine):.2f} on {len(mine)}" if mine else f"{what}: none")
    lines.append(f"  {half}, gap windows that are silence by the window's own level: " + ", ".join(gaps))
    bands = []
    for low, high in ((-90, -70), (-70, -60), (-60, -50), (-50, -44)):
        mine = [r[3] == "silence" for r in rows if r[1] == "silence" and low <= r[4] < high]
        bands.append(f"{low} to {high} dBFS {np.mean(mine):.3f} on {len(mine)}" if mine else f"{low} to {high}: none")
    lines.append(f"  {half}, silence top-1 by the piece's level: " + ", ".join(bands))
    return lines


# --- tuning ------------------------------------------------------------------------------------------------------

def measures(path, starts):
    x = read_audio(path).astype(np.float32)
    windows = np.stack([np.pad(x[s:s + RATE], (0, max(0, s + RATE - len(x)))) for s in starts])
    out = subprocess.run([str(DUMPER), "quiet"], input=np.ascontiguousarray(windows, "<f4").tobytes(),
                         check=True, capture_output=True).stdout
    return np.frombuffer(out, "<f4").reshape(len(starts), 4)


def tune(layout):
    """The gate's measures on the tuning half, both codecs: what the rise and
    faint thresholds were read from."""
    table = {}
    rising = []  # (kind, level, peak) of gap and event windows that rise out of their room
    for name, spans in layout.items():
        found = list(windows_of(spans))
        for codec in ("wav", "m4a"):
            m = measures(CACHE / "sets" / "tuning" / f"{name}.{codec}", [w for w, _, _, _ in found])
            for (w, cls, kind, _), row in zip(found, m):
                table.setdefault(kind.split(":")[0] if cls != "event" else kind, []).append(row)
                if (kind == "gap" or cls == "event") and row[1] >= 11.0:
                    rising.append(("gap" if kind == "gap" else "event", row[0], row[2]))
    print("tuning half: the gate's measures per kind of window (wav and m4a)")
    print(f"{'kind':14s} {'windows':>7s} {'level dBFS min/med/max':>24s} {'rise dB med/p95/p99/max':>26s} "
          f"{'rise p1/min':>12s} {'peak dBFS min/p5':>17s}")
    for kind, rows in sorted(table.items()):
        a = np.array(rows)
        lv, rise, peak = a[:, 0], a[:, 1], a[:, 2]
        print(f"{kind:14s} {len(a):7d} {lv.min():8.1f}/{np.median(lv):6.1f}/{lv.max():6.1f} "
              f"{np.median(rise):7.1f}/{np.percentile(rise, 95):5.1f}/{np.percentile(rise, 99):5.1f}/{rise.max():5.1f} "
              f"{np.percentile(rise, 1):6.1f}/{rise.min():5.1f} {peak.min():8.1f}/{np.percentile(peak, 5):6.1f}")
    print("windows that rise 11 dB or more out of their room (the faint edge decides them): loudest 50 ms, dBFS")
    for what, keep in (("gap, window below -60 dBFS", lambda k, lv: k == "gap" and lv < -60),
                       ("gap, window -60 dBFS and up", lambda k, lv: k == "gap" and lv >= -60),
                       ("quiet events", lambda k, lv: k == "event")):
        peaks = sorted(p for k, lv, p in rising if keep(k, lv))
        print(f"  {what:28s} {len(peaks):4d} windows: " + (" ".join(f"{p:.1f}" for p in peaks) if len(peaks) <= 40
                                                          else f"min {peaks[0]:.1f}, max {peaks[-1]:.1f}"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tune", action="store_true", help="print the gate's measures on the tuning half")
    parser.add_argument("--hearmark", help="the program to run (default: build/bin/hearmark)")
    args = parser.parse_args()
    if args.hearmark:
        HEARMARK[0] = pathlib.Path(args.hearmark)
    layouts = {half: build(half) for half in HALVES}
    if args.tune:
        tune(layouts["tuning"])
        return
    lines = [f"{HEARMARK[0]} on quiet rooms (models/sound/quiet_validation.py): top of speech, silence, music, "
             "noise per window; silence = room tone at -80 to -45 dBFS and pauses of speech recordings; quiet "
             "events at -50 to -40 dBFS over rooms at -80 to -62 dBFS must not be silence"]
    for half, layout in layouts.items():
        lines += report(half, score(half, layout))
    text = "\n".join(lines) + "\n"
    print(text, end="")
    if not args.hearmark:
        (pathlib.Path(__file__).resolve().parent / "quiet-report.txt").write_text(text.replace(str(BUILD), "build"))


if __name__ == "__main__":
    main()
