"""Scores builds of the program on the package-disjoint validation windows
exactly as it runs (its compiled-in networks and the quiet gate), so that two
models can be compared on the same windows. Only a fair comparison when
neither model trained on the held-out sources (manifest.heldout_sources).

    compare.py NAME=path/to/sound_model_dump [NAME=... ...]

Prints, per model, the AP of each label it ships with the sounds that most
often outrank its own windows (and, for noise, its AP when the windows that
hold rain, wind, water or an engine count as without it), and the top of the
four general labels per class and class-balanced."""
import subprocess
import sys

import numpy as np

from common import CACHE, WINDOW, average_precision, dump
from evaluate import GENERAL, load_split
from labels import UNKNOWN_WITH


def confidences(dumper, audio, chunk=2048):
    names = subprocess.run([dumper, "labels"], check=True, capture_output=True, text=True).stdout.split()
    version, labels = names[0], names[1:]
    parts = [dump("classify", audio[i:i + chunk], len(labels), dumper) for i in range(0, len(audio), chunk)]
    return version, labels, np.concatenate(parts)


def rivals(d, every, known, truth, scores, count=3):
    """The sounds whose windows, without the label, most often score at or above
    the lower quartile of the windows with it: what costs the label its AP."""
    bar = np.percentile(scores[truth], 25)
    primary = d["primary"][known][~truth]
    above = primary[scores[~truth] >= bar]
    kinds, hits = np.unique(above, return_counts=True)
    totals = {k: int(np.sum(primary == k)) for k in kinds}
    top = sorted(zip(hits, kinds), reverse=True)[:count]
    return ", ".join(f"{every[k]} {h}/{totals[k]}" for h, k in top) or "none"


def strict(d, every, j, scores):
    """The label's AP when the windows that hold a sound which makes it unknown
    (UNKNOWN_WITH) count as windows without it, as a labeller that names only
    the sound itself would count them: what the label scores if a user's rain
    is not their noise."""
    with_ = [s for s, labels in UNKNOWN_WITH.items() if every[j] in labels]
    if not with_:
        return []
    truth = d["y"][:, j].astype(bool)
    holds = np.any(d["y"][:, [every.index(s) for s in with_]].astype(bool), axis=1) & ~truth
    counted = d["known"][:, j].astype(bool) | holds
    return [f"  {'':10s} AP {average_precision(truth[counted], scores[counted]):.3f} with the "
            f"{int(holds.sum())} windows holding {', '.join(with_)} counted as without it"]


def report(name, dumper, d, audio):
    version, labels, p = confidences(dumper, audio)
    every = [str(l) for l in d["labels"]]
    lines = [f"{name} ({version}):"]
    aps = []
    for k, label in enumerate(labels):
        j = every.index(label)
        known = d["known"][:, j]
        truth, scores = d["y"][known, j], p[known, k]
        if truth.any():
            aps.append(average_precision(truth, scores))
            lines.append(f"  {label:10s} AP {aps[-1]:.3f} on {int(truth.sum())} windows, "
                         f"mean without {float(scores[~truth].mean()):.4f}; "
                         f"at or above its lower quartile: {rivals(d, every, known, truth, scores)}")
            lines += strict(d, every, j, p[:, k])
    general = [labels.index(l) for l in GENERAL]
    shares = []
    for l, k in zip(GENERAL, general):
        mine = d["primary"] == every.index(l)
        share = float(np.mean(np.argmax(p[mine][:, general], axis=1) == general.index(k)))
        shares.append(share)
        lines.append(f"  {l:10s} top of the four on {share:.3f} of {int(mine.sum())}")
    lines.append(f"  class-balanced {np.mean(shares):.3f}; mean AP {np.mean(aps):.3f} over {len(aps)} labels")
    return "\n".join(lines)


def main():
    d = load_split("heldout")
    audio = np.load(CACHE / "features" / "heldout-audio.npy").astype(np.float32)
    assert audio.shape[1] == WINDOW
    for arg in sys.argv[1:]:
        name, _, dumper = arg.partition("=")
        print(report(name, dumper, d, audio), flush=True)


if __name__ == "__main__":
    main()
