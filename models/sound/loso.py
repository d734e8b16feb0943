"""Leave-one-source-out figures for the labels that ship and train on three
or more sources. Fold k trains one network without the k-th largest source
(by training windows) of each such label, then scores that label on the
windows of the source it left out, against the package-disjoint windows
without the label as negatives. Training windows that carried the label in
from a left-out source as their background are left out too (train.py
--leave-out).

    loso.py [--folds 4] [--minutes 15]

Each fold is one network trained on one core within the time budget, two
folds side by side: far less training than the shipped pair of networks
(models/sound/reproduce), so these figures are what the recipe does on an
unheard source with a short training, a floor rather than the shipped
model's figure. Writes loso-report.txt beside this script."""
import argparse
import collections
import subprocess
import sys

import numpy as np
import torch

from common import CACHE, HERE, average_precision
from evaluate import GENERAL, load_split, predict
from net import load

LABELS = ["speech", "silence", "noise", "music", "drums"]


def folds(d, count):
    """Per fold, the (label, source) pairs it leaves out."""
    labels = [str(l) for l in d["labels"]]
    plan = [[] for _ in range(count)]
    for label in LABELS:
        mine = d["source"][d["primary"] == labels.index(label)]
        sources = [s for s, _ in collections.Counter(mine).most_common()]
        if len(sources) < 3:
            continue
        for k, source in enumerate(sources[:count]):
            plan[k].append((label, source))
    return plan


def train(k, pairs, minutes):
    args = [sys.executable, "train.py", "--threads", "1", "--seed", str(k), "--model", f"loso-{k}.pt",
            "--minutes", str(minutes), "--version", f"loso-{k}"]
    for label, source in pairs:
        args += ["--leave-out", f"{label}={source}"]
    with open(CACHE / f"loso-{k}.log", "w") as log:
        return subprocess.Popen(args, cwd=HERE, stdout=log, stderr=subprocess.STDOUT)


def score(k, pairs, d, held):
    _, model = load(CACHE / f"loso-{k}.pt")
    labels = [str(l) for l in d["labels"]]
    general = [labels.index(l) for l in GENERAL]
    lines = []
    for label, source in pairs:
        j = labels.index(label)
        out = (d["primary"] == j) & (d["source"] == source)
        negatives = held["known"][:, j] & ~held["y"][:, j]
        x = np.concatenate([d["x"][out], held["x"][negatives]])
        truth = np.concatenate([np.ones(out.sum(), bool), np.zeros(negatives.sum(), bool)])
        p = predict(model, x.astype(np.float32))
        line = f"{label:8s} {source:30s} {int(out.sum()):5d} windows  AP {average_precision(truth, p[:, j]):.3f}"
        if label in GENERAL:
            top = np.array(general)[np.argmax(p[:out.sum()][:, general], axis=1)] == j
            line += f"  top of the four {top.mean():.3f}"
        else:
            line += f"  recall at 0.5 {np.mean(p[:out.sum(), j] >= 0.5):.3f}"
        lines.append(line)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folds", type=int, default=4)
    parser.add_argument("--minutes", type=float, default=15)
    args = parser.parse_args()
    torch.set_num_threads(1)
    d = load_split("train")
    held = load_split("heldout")
    plan = folds(d, args.folds)
    for start in range(0, len(plan), 2):
        running = [train(k, plan[k], args.minutes) for k in range(start, min(start + 2, len(plan)))]
        if any(p.wait() for p in running):
            raise SystemExit("loso: a fold's training failed; see its log in the cache")
    lines = [f"leave-one-source-out: {len(plan)} folds, one network each, {args.minutes:g} minutes of training "
             "on one core; the left-out source's windows against the package-disjoint windows without the label"]
    for k, pairs in enumerate(plan):
        lines.append(f"fold {k}:")
        lines += ["  " + line for line in score(k, pairs, d, held)]
    report = "\n".join(lines) + "\n"
    print(report, end="")
    (HERE / "loso-report.txt").write_text(report)


if __name__ == "__main__":
    main()
