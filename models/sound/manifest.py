"""Stage 3: the manifest. Applies the label rules to the unpacked packages,
adds our synthesized audio, decodes every used file once (16 kHz mono,
cached as .npy), drops exact duplicate audio into one group, and splits the
groups into training and validation so that no recording (and no copy of
one) is on both sides.

Writes CACHE/manifest.tsv: file, labels (+-joined), kind, package, group,
duration in seconds, split."""
import hashlib
import multiprocessing
import os
import random
import subprocess

import numpy as np

from common import AUDIO_SUFFIXES, CACHE, decode
from labels import CLIP, LONG, label_file
from fetch import PACKAGES

# At most this many files per package and label set (kept deterministic by
# sorting on a hash of the path): enough variety, bounded decoding time.
CAP = 300
# In-distribution validation: this share of the groups of the packages a
# label trains on.
VALIDATION_FRACTION = 0.15
# Package-disjoint validation ("heldout"): for every label with two or more
# sources (packages, or our own synthesis folders), about this share of its
# files, whole packages at a time, never trains; at least one source stays in
# training.
HELDOUT_FRACTION = 0.2
# For each label that ships, the one source a user's recording would resemble
# least, held out whole in place of the hashed choice: its figure says how the
# label does on a kind of recording unlike everything it trains on.
LEAST_LIKE = {
    # A game's called words: a word or two at a time, in character voices.
    "speech": "kajongg",
    # Studio quiet: its near-silent files and the room tone of its prompts.
    "silence": "asterisk-core-sounds-fr-wav",
    # Designed science-fiction drones, not a room or a machine one records.
    "noise": "openarena-data",
    # Ambient electronic pads and drones, not songs or bands.
    "music": "naev-data",
    # The thinnest General MIDI bank's kits, sequenced, with no room.
    "drums": "synth:csound",
    # Another bank's applause sample: the label trains on one bank's only.
    "applause": "synth:csound",
}
SPLITS = ("train", "validation", "heldout")
# Room tone: the pauses of speech recordings (between words, before and after
# them), as runs of 20 ms frames that all stay below QUIET_LEVEL (dBFS), above
# digital silence, and within QUIET_MARGIN dB of the recording's own floor (so
# the soft ends of words and their reverberation are left out), in pieces
# whose frames stay within QUIET_SPREAD dB of the piece's median frame (no
# click, cough or distant word in it). The quiet passages of music, drum
# decays and fading effects are the sound itself, played softly: not silence.
QUIET_LEVEL = -45
QUIET_FLOOR = -100
QUIET_MARGIN = 6
QUIET_SPREAD = 6
QUIET_SECONDS = 10  # at most, from one file
QUIET_PER_PACKAGE = 40  # files at most
QUIET_GROUP = "#quiet"  # room tone's group: its recording's, marked
SYNTH_LABELS = {"noise": ["noise"], "silence": ["silence"], "espeak": ["speech"], "music": ["music"]}


def synth_labels(folder, name):
    folder = folder.split("@")[0]
    if folder in SYNTH_LABELS:
        return SYNTH_LABELS[folder], LONG
    if folder.startswith("gm_"):
        return [folder[3:]], LONG
    if folder == "ensemble":
        return sorted(set(name.rsplit(".", 1)[0].split("_", 2)[2].split("+")) | {"music"}), LONG
    return [folder, "music"], LONG


def synth_source(folder):
    """The source of our own audio, as a package is for the packages' audio:
    the tool and bank that made it (one soundfont's renders are one source,
    however many folders they fill)."""
    if folder in ("noise", "silence"):
        return "synth:sox"
    if folder == "espeak":
        return "synth:espeak"
    return "synth:" + (folder.split("@")[1] if "@" in folder else "fluidr3")


def group_of(package, rel):
    """Recordings that belong together stay on one side of the split."""
    parts = rel.split("/")
    if package.startswith("hydrogen-drumkits") and "drumkits" in parts:
        return package + ":" + parts[parts.index("drumkits") + 1]
    if package == "bucklespring-data":
        return package + ":" + parts[-1].split("-")[0]
    if package == "grandorgue-demo":
        return package + ":" + parts[-2]
    return package + ":" + rel.rsplit(".", 1)[0]


def candidates():
    rows = []
    unpacked = CACHE / "unpacked"
    for package in PACKAGES:
        base = unpacked / package
        for dirpath, _, files in os.walk(base):
            for f in files:
                path = os.path.join(dirpath, f)
                if os.path.splitext(f)[1].lower() not in AUDIO_SUFFIXES:
                    continue
                rel = os.path.relpath(path, base)
                hit = label_file(package, rel)
                if hit:
                    rows.append({"file": path, "labels": hit[0], "kind": hit[1], "package": package,
                                 "group": group_of(package, rel)})
    capped, seen = [], {}
    for row in sorted(rows, key=lambda r: hashlib.sha1(r["file"].encode()).hexdigest()):
        key = (row["package"], "+".join(row["labels"]))
        seen[key] = seen.get(key, 0) + 1
        if seen[key] <= CAP:
            capped.append(row)
    synth = CACHE / "synth"
    for folder in sorted(os.listdir(synth)):
        for f in sorted(os.listdir(synth / folder)):
            if f.endswith(".wav"):
                labels, kind = synth_labels(folder, f)
                capped.append({"file": str(synth / folder / f), "labels": labels, "kind": kind,
                               "package": synth_source(folder), "group": f"synth:{folder}/{f}"})
    return capped


def pcm_path(file):
    return CACHE / "pcm" / (hashlib.sha1(file.encode()).hexdigest() + ".npy")


def decode_one(file):
    out = pcm_path(file)
    if out.exists():
        audio = np.load(out, mmap_mode="r")
    else:
        try:
            audio = decode(file)
        except Exception:
            return file, 0.0, ""
        np.save(out, audio)
    # Exact duplicates: the same samples after decoding, coarsely quantised
    # against the file's own peak, so that a copy at another gain or bit depth
    # matches while two different quiet files (hiss, dither, room tone) do not
    # both round to zeros and join one group.
    samples = np.asarray(audio)
    peak = float(np.max(np.abs(samples))) if len(samples) else 0.0
    scaled = samples / peak * 256 if peak > 0 else samples
    digest = hashlib.sha1(np.round(scaled).astype(np.int16).tobytes()).hexdigest()
    return file, len(audio) / 16000.0, digest


def fingerprint(file):
    """Chromaprint's raw fingerprint of the first 30 seconds (fpcalc)."""
    out = subprocess.run(["fpcalc", "-raw", "-length", "30", file], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("FINGERPRINT="):
            return file, np.array([int(v) for v in line[12:].split(",") if v], dtype=np.uint32)
    return file, np.zeros(0, np.uint32)


def bit_error(a, b):
    """Smallest share of differing bits between two fingerprints over small shifts."""
    best = 1.0
    for shift in range(-6, 7):
        x, y = (a[shift:], b) if shift >= 0 else (a, b[-shift:])
        n = min(len(x), len(y), 60)
        if n < 8:
            continue
        diff = np.unpackbits(np.bitwise_xor(x[:n], y[:n]).view(np.uint8)).mean()
        best = min(best, float(diff))
    return best


def near_duplicates(rows, info, pool):
    """Pairs of package files (3 s or longer, durations within 5 %) that
    chromaprint finds to be the same recording, re-encoded or trimmed.
    Silence and noise have no meaningful fingerprint (and would chain
    unrelated files together), nor do mostly quiet files whose fingerprint
    barely changes; our own renders never copy a package's audio."""
    long_files = sorted((info[r["file"]][0], r["file"]) for r in rows
                        if info[r["file"]][0] >= 3.0 and not r["package"].startswith("synth:")
                        and not {"silence", "noise"} & set(r["labels"]))
    prints = dict(pool.map(fingerprint, [f for _, f in long_files], chunksize=16))
    for f, fp in list(prints.items()):
        if len(np.unique(fp)) < 0.5 * len(fp):
            prints[f] = np.zeros(0, np.uint32)
    pairs = []
    for i, (d1, f1) in enumerate(long_files):
        for d2, f2 in long_files[i + 1:]:
            if d2 > d1 * 1.05:
                break
            if bit_error(prints[f1], prints[f2]) < 0.15:
                pairs.append((f1, f2))
    return pairs


def primary(row):
    return row["labels"][0]


def heldout_sources(rows):
    """For each label, the sources (packages) whose files with that label as
    their main one are held out of training: its LEAST_LIKE source where it
    has one and a second source to train on; otherwise chosen by a hash of
    the label and package, so that the held-out share is about
    HELDOUT_FRACTION and at least half of the label's files, and half of its
    recorded (not synthesized) files, still train."""
    counts = {}
    for r in rows:
        if r.get("quiet"):
            continue
        per = counts.setdefault(primary(r), {})
        per[r["package"]] = per.get(r["package"], 0) + 1
    held = {}
    for label, per in sorted(counts.items()):
        if len(per) < 2:
            held[label] = set()
            continue
        if LEAST_LIKE.get(label) in per:
            held[label] = {LEAST_LIKE[label]}
            continue
        total = sum(per.values())
        real = {p: n for p, n in per.items() if not p.startswith("synth:")}
        order = sorted(per, key=lambda p: hashlib.sha1(f"{label}/{p}".encode()).hexdigest())
        chosen, count, real_count = set(), 0, 0
        for package in order:
            if count >= HELDOUT_FRACTION * total:
                break
            # Recordings teach what our own audio cannot: at least half of a
            # label's recorded files keep training.
            n_real = real.get(package, 0)
            if (total - count - per[package] >= 0.5 * total
                    and sum(real.values()) - real_count - n_real >= 0.5 * sum(real.values())):
                chosen.add(package)
                count += per[package]
                real_count += n_real
        if not chosen:
            chosen.add(min(order, key=lambda p: per[p]))
        held[label] = chosen
    return held


def split_groups(rows):
    """Each group's split. A group is held out when any of its files comes
    from a source held out for that file's main label (so copies of a
    held-out recording never train); the other groups go to validation by a
    hash of their name, with every label given at least one group on each
    side where it has two. Room tone goes where the recording it was cut
    from goes, and is held out too where its package is a source held out
    for silence."""
    held = heldout_sources(rows)
    split = {r["group"]: "train" for r in rows}
    for r in rows:
        if not r.get("quiet") and r["package"] in held[primary(r)]:
            split[r["group"]] = "heldout"

    def frac(g):
        return int(hashlib.sha1(g.encode()).hexdigest()[:8], 16) / 2 ** 32
    for g in split:
        if split[g] == "train" and frac(g) < VALIDATION_FRACTION:
            split[g] = "validation"
    for r in rows:
        if r.get("quiet"):
            recording = split[r["group"][:-len(QUIET_GROUP)]]
            split[r["group"]] = "heldout" if r["package"] in held["silence"] else recording
    for label in sorted({l for r in rows for l in r["labels"]}):
        groups = sorted({r["group"] for r in rows if label in r["labels"] and split[r["group"]] != "heldout"},
                        key=frac)
        if len(groups) >= 2 and all(split[g] == "train" for g in groups):
            split[groups[0]] = "validation"
        if len(groups) >= 2 and all(split[g] == "validation" for g in groups):
            split[groups[-1]] = "train"
    for label, packages in sorted(held.items()):
        print(f"manifest: {label} held out from " + (", ".join(sorted(packages)) or "nothing (one source)"))
        trained = {r["package"] for r in rows if primary(r) == label and not r.get("quiet")
                   and split[r["group"]] != "heldout"}
        if packages & trained:
            raise SystemExit(f"manifest: {label} would train on held-out {sorted(packages & trained)}")
    return split


def frame_levels(audio, frame=320):
    n = len(audio) // frame
    frames = np.asarray(audio[: n * frame], dtype=np.float64).reshape(n, frame)
    return 10 * np.log10(np.mean(frames ** 2, axis=1) + 1e-20)


def quiet_stretch(audio, frame=320):
    """The room tone of a recording, up to QUIET_SECONDS: its quiet runs of
    at least 0.16 s near its floor (the pauses between words or phrases,
    lead-ins, the end), a frame trimmed at each end, cut into pieces of at most half
    a second that each stay steady, joined with 10 ms cross-fades; None when
    it has less than half a second of them (a window repeats it)."""
    level = frame_levels(audio, frame)
    audible = level > QUIET_FLOOR
    if not audible.any():
        return None
    floor = np.percentile(level[audible], 5)
    quiet = (level < min(QUIET_LEVEL, floor + QUIET_MARGIN)) & audible
    pieces, start = [], None
    for i, q in enumerate(np.append(quiet, False)):
        if q and start is None:
            start = i
        elif not q and start is not None:
            for a in range(start + 1, i - 1, 25):
                b = min(a + 25, i - 1)
                if b - a >= 8 and level[a:b].max() - np.median(level[a:b]) <= QUIET_SPREAD:
                    pieces.append(np.asarray(audio[a * frame:b * frame], dtype=np.float32))
            start = None
    if sum(len(p) for p in pieces) < 8000:
        return None
    fade = np.linspace(0, 1, 160, dtype=np.float32)
    out = pieces[0]
    for p in pieces[1:]:
        if len(out) >= QUIET_SECONDS * 16000:
            break
        out = np.concatenate([out[:-160], out[-160:] * (1 - fade) + p[:160] * fade, p[160:]])
    return out[:QUIET_SECONDS * 16000]


def cut_quiet(row):
    audio = np.load(pcm_path(row["file"]), mmap_mode="r")
    piece = quiet_stretch(audio)
    if piece is None:
        return None
    quiet = dict(row, file=row["file"] + "#quiet", labels=["silence"], kind=LONG, quiet=True,
                 group=row["group"] + QUIET_GROUP)
    np.save(pcm_path(quiet["file"]), np.asarray(piece, dtype=np.float32))
    quiet["duration"] = len(piece) / 16000.0
    return quiet


def room_tone(rows, pool):
    """Silence as it is recorded: the pauses of the packages' own speech
    recordings, labelled silence and kept in their source's group."""
    source = [r for r in rows if not r["package"].startswith("synth:") and r["duration"] >= 1.5
              and "speech" in r["labels"]]
    found = [q for q in pool.map(cut_quiet, source, chunksize=16) if q is not None]
    kept, per = [], {}
    for q in sorted(found, key=lambda q: hashlib.sha1(q["file"].encode()).hexdigest()):
        per[q["package"]] = per.get(q["package"], 0) + 1
        if per[q["package"]] <= QUIET_PER_PACKAGE:
            kept.append(q)
    print(f"manifest: room tone from {len(kept)} files, {sum(q['duration'] for q in kept):.0f} s, "
          f"{len({q['package'] for q in kept})} packages")
    return kept


def build():
    rows = candidates()
    (CACHE / "pcm").mkdir(exist_ok=True)
    with multiprocessing.Pool(2) as pool:
        info = {f: (d, h) for f, d, h in pool.imap_unordered(decode_one, [r["file"] for r in rows], chunksize=16)}
        rows = [r for r in rows if info[r["file"]][0] > 0.05]
        pairs = near_duplicates(rows, info, pool)
    # Duplicate audio joins one group: identical samples, or the same
    # recording by fingerprint.
    parent = {}

    def find(g):
        while parent.get(g, g) != g:
            g = parent[g]
        return g

    def join(a, b):
        a, b = find(a), find(b)
        if a != b:
            parent[max(a, b)] = min(a, b)

    by_hash, group_of_file = {}, {}
    for r in rows:
        r["duration"] = info[r["file"]][0]
        group_of_file[r["file"]] = r["group"]
        join(by_hash.setdefault(info[r["file"]][1], r["group"]), r["group"])
    for f1, f2 in pairs:
        join(group_of_file[f1], group_of_file[f2])
    for r in rows:
        r["group"] = find(r["group"])
    print(f"manifest: {len(pairs)} near-duplicate pairs by fingerprint")
    with multiprocessing.Pool(2) as pool:
        rows += room_tone(rows, pool)
    split = split_groups(rows)
    with open(CACHE / "manifest.tsv", "w") as out:
        out.write("file\tlabels\tkind\tpackage\tgroup\tduration\tsplit\n")
        for r in rows:
            out.write(f"{r['file']}\t{'+'.join(r['labels'])}\t{r['kind']}\t{r['package']}\t{r['group']}\t"
                      f"{r['duration']:.3f}\t{split[r['group']]}\n")
    for name in SPLITS:
        print(f"manifest: {sum(split[r['group']] == name for r in rows)} files in {name}")


def read():
    rows = []
    with open(CACHE / "manifest.tsv") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            r = dict(zip(header, line.rstrip("\n").split("\t")))
            r["labels"] = r["labels"].split("+")
            r["duration"] = float(r["duration"])
            r["quiet"] = r["file"].endswith("#quiet")
            rows.append(r)
    return rows


if __name__ == "__main__":
    random.seed(0)
    build()
