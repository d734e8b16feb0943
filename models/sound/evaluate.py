"""Stage 6: evaluates the trained networks (their mean, as the program runs
them) and decides which labels ship. Two figures per label, side by side:
in-distribution (validation: other recordings of the packages the label
trains on) and package-disjoint (heldout: packages the label never trains
on). For each, average precision and the mean confidence on windows without
the label; precision and recall at 0.5 on the package-disjoint windows.

A label ships when it was judged on its least-like source
(manifest.LEAST_LIKE) and, on those package-disjoint windows, its AP is at
least MIN_AP, its mean confidence on windows without it stays below
MAX_NEGATIVE_MEAN and it is not WITHDRAWN; the four general labels always
ship. A label with one source, or held out by the hashed choice, has a
figure but does not ship: applause scored 0.996 on other renders of the one
bank it trained on and 0.40 on another bank's. Windows where a
label's presence is unknown (instruments in game soundtracks) do not count
for that label. Then, on package-disjoint windows: the top of the four
general labels per class and class-balanced, and speech over other sounds by
signal-to-noise ratio. Writes report.txt beside this script; the list of
shipped labels goes into the first network's checkpoint for export.py."""
import numpy as np
import torch

import manifest
from common import CACHE, HERE, average_precision
from net import MEMBERS, load_members

MIN_AP = 0.70
MAX_NEGATIVE_MEAN = 0.05
CALIBRATED_NEGATIVE_MEAN = 0.04
GENERAL = ["speech", "silence", "music", "noise"]
# Labels that passed here but fail on recordings of a kind they never trained
# on, and why. typing, fire and explosion failed the independent evaluation on
# packages this tooling never uses (2026.12.13b: AP 0.14, 0.59, 0.44): each has
# one to three game packages of a few files behind it, and the network learnt
# those files. drums passed on csound's kits but, left out of training, real
# drum kits (hydrogen-drumkits) scored AP 0.04: it learnt General MIDI renders
# (loso-report.txt). applause trains on FluidR3's one applause sample and is
# judged on csound's: 0.40 in 2026.12.13c, 0.75 in 2026.12.14a, and neither
# is a recording of people clapping. They do not ship until they have
# sources that hold up; withdraw.py takes them out of the exported model.
INDEPENDENT = "failed the independent evaluation"
WITHDRAWN = {"typing": INDEPENDENT, "fire": INDEPENDENT, "explosion": INDEPENDENT,
             "drums": "failed on real drum kits left out of training",
             "applause": "trains on one rendered sample; another bank's sample says nothing of a real audience"}


def network_logits(model, x):
    model.eval()
    with torch.no_grad():
        return torch.cat([model.logits(torch.as_tensor(x[i:i + 512].astype(np.float32)))
                          for i in range(0, len(x), 512)]).numpy()


def sigmoid(z):
    return 0.5 * (1 + np.tanh(0.5 * z))  # no overflow for large |z|


def predict(model, x):
    return sigmoid(network_logits(model, x))


def label_figures(d, p, k):
    """(windows with the label, AP, mean confidence without it, precision,
    recall) of label k, over the windows where its presence is known."""
    t, s = d["y"][d["known"][:, k], k], p[d["known"][:, k], k]
    if not t.any():
        return None
    predicted = s >= 0.5
    return (int(t.sum()), average_precision(t, s), float(s[~t].mean()),
            (predicted & t).sum() / max(predicted.sum(), 1), (predicted & t).sum() / t.sum())


def general_top(d, p, labels, rows):
    """Per general label, the share of its windows (among rows) on which it is
    the top of the four; and their class-balanced mean."""
    general = [labels.index(l) for l in GENERAL]
    shares = {}
    for l, k in zip(GENERAL, general):
        mine = rows[d["primary"][rows] == k]
        if len(mine):
            top = np.array(general)[np.argmax(p[mine][:, general], axis=1)]
            shares[l] = (float(np.mean(top == k)), len(mine))
    balanced = float(np.mean([v for v, _ in shares.values()])) if shares else float("nan")
    return shares, balanced


def calibrate(members, d):
    """Lowers the output bias of every label whose mean confidence on the
    in-distribution windows without it is MAX_NEGATIVE_MEAN or more, by the
    same amount in every network, until that mean is CALIBRATED_NEGATIVE_MEAN:
    the default floor then shows only what is there. Ranking, and so AP, is
    unchanged. Fitted on in-distribution windows only; the shifts made are
    added to each checkpoint's "calibration", which is returned (so a second
    run, which finds nothing left to shift, still reports them)."""
    labels = members[0][0]["labels"]
    logits = [network_logits(model, d["x"]) for _, model in members]
    shifts = dict(members[0][0].get("calibration", {}))
    for k, label in enumerate(labels):
        negative = d["known"][:, k] & ~d["y"][:, k]
        if not negative.any():
            continue

        def mean_without(shift):
            return float(np.mean([sigmoid(z[negative, k] - shift) for z in logits]))
        if mean_without(0.0) < MAX_NEGATIVE_MEAN:
            continue
        low, high = 0.0, 20.0
        for _ in range(40):
            mid = (low + high) / 2
            low, high = (mid, high) if mean_without(mid) > CALIBRATED_NEGATIVE_MEAN else (low, mid)
        shifts[label] = shifts.get(label, 0.0) + high
        for state, model in members:
            state["model"]["out.bias"][k] -= high
            model.out.bias.data[k] -= high
    for state, _ in members:
        state["calibration"] = shifts
    return shifts


def load_split(name):
    f = np.load(CACHE / "features" / f"{name}.npz")
    d = {k: f[k] for k in f.files}
    d["y"], d["known"] = d["y"].astype(bool), d["known"].astype(bool)
    return d


def main():
    paths = [CACHE / name for name in MEMBERS]
    members = load_members(paths)
    state = members[0][0]
    labels = state["labels"]
    held = manifest.heldout_sources(manifest.read())
    shifts = calibrate(members, load_split("validation"))
    for (member, _), path in zip(members, paths):
        torch.save(member, path)
    splits = {}
    for name in ("validation", "heldout"):
        d = load_split(name)
        p = np.mean([predict(model, d["x"]) for _, model in members], axis=0)
        splits[name] = (d, p)
    (dv, pv), (dh, ph) = splits["validation"], splits["heldout"]
    lines = [f"sound model {state['version']} (the mean of {len(members)} networks): {len(dv['y'])} "
             f"in-distribution and {len(dh['y'])} package-disjoint validation windows",
             "in-dist: other recordings of the packages a label trains on; disjoint: packages it never trains on "
             "(\"one source\": the label has no second source, its figures are in-distribution)",
             f"{'label':18s} {'in-dist':>14s} {'disjoint':>14s} {'prec':>6s} {'recall':>6s} {'neg.mean':>8s}  ship",
             f"{'':18s} {'windows':>7s} {'AP':>6s} {'windows':>7s} {'AP':>6s}"]
    shipped, dropped, aps = [], [], []
    for k, label in enumerate(labels):
        inside, outside = label_figures(dv, pv, k), label_figures(dh, ph, k) if held.get(label) else None
        judged = outside or inside
        if judged is None:
            dropped.append((label, "no validation windows"))
            continue
        _, ap, negative, precision, recall = judged
        least_like = outside is not None and held[label] == {manifest.LEAST_LIKE.get(label)}
        ok = label in GENERAL or (least_like and ap >= MIN_AP and negative < MAX_NEGATIVE_MEAN
                                  and label not in WITHDRAWN)
        if ok:
            shipped.append(label)
            aps.append(ap)
        else:
            why = (f" (withdrawn: {WITHDRAWN[label]})" if label in WITHDRAWN
                   else "" if least_like else " (not judged on its least-like source)")
            dropped.append((label, f"AP {ap:.2f}, negative mean {negative:.3f}{why}"))
        left = f"{inside[0]:7d} {inside[1]:6.3f}" if inside else f"{'-':>7s} {'-':>6s}"
        right = f"{outside[0]:7d} {outside[1]:6.3f}" if outside else f"{'one source':>14s}"
        lines.append(f"{label:18s} {left} {right} {precision:6.3f} {recall:6.3f} {negative:8.4f}  "
                     f"{'yes' if ok else 'DROPPED'}")
    lines.append(f"shipped {len(shipped)} labels, mean AP {np.mean(aps):.3f} (package-disjoint where there is a "
                 "second source); dropped: " + (", ".join(f"{l} ({why})" for l, why in dropped) or "none"))
    lines.append("calibrated (output bias lowered to bring the in-distribution mean confidence without the label to "
                 f"{CALIBRATED_NEGATIVE_MEAN}): " + (", ".join(f"{l} by {v:.2f}" for l, v in shifts.items()) or "none"))
    lines.append("held out: " + "; ".join(f"{l} from {', '.join(sorted(ps))}" for l, ps in held.items() if ps))
    lines.append("top of the four general labels (speech, silence, music, noise) on windows whose main sound is one:")
    for name, (d, p) in (("in-distribution", splits["validation"]), ("package-disjoint", splits["heldout"])):
        for what, rows in (("all windows", np.arange(len(d["y"]))),
                           ("clean windows of real recordings", np.where(d["clean"] & d["real"])[0])):
            shares, balanced = general_top(d, p, labels, rows)
            lines.append(f"  {name}, {what}: class-balanced {balanced:.3f}; "
                         + ", ".join(f"{l} {v:.3f} on {n}" for l, (v, n) in shares.items()))
    speech = labels.index("speech")
    for name, (d, p) in (("in-distribution", splits["validation"]), ("package-disjoint", splits["heldout"])):
        rows = np.where(d["primary"] == speech)[0]
        top = np.argmax(p[rows], axis=1) == speech
        snr = d["snr"][rows]
        clean = np.isnan(snr)
        parts = [f"{np.mean(top[clean]):.3f} alone ({int(clean.sum())})"]
        for low, high in ((10, 99), (0, 10)):
            band = ~clean & (snr >= low) & (snr < high)
            parts.append(f"{np.mean(top[band]):.3f} over other sounds at {low}"
                         f"{'+' if high == 99 else f'-{high}'} dB ({int(band.sum())})")
        lines.append(f"speech is the top label, {name}: " + ", ".join(parts))
    report = "\n".join(lines) + "\n"
    print(report, end="")
    (HERE / "report.txt").write_text(report)
    state["shipped"] = shipped
    torch.save(state, CACHE / MEMBERS[0])


if __name__ == "__main__":
    main()
