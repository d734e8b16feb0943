"""Takes labels out of the exported model without retraining: their rows of
each network's last dense layer, their names, and their columns of the C++
check's expected outputs. Every output of the network is a sigmoid of its own
row, so the labels that stay score exactly as before. export.py does the same
from the checkpoints (evaluate.py never ships a label in WITHDRAWN); this
applies it to the generated sources when the checkpoints are not at hand.

It also brings report.txt in line, as evaluate.py would have written it with
the label withdrawn: the label's row says DROPPED, and the summary line counts
only the labels that ship (their mean AP from the report's rounded figures)
and lists the label among the dropped ones.

    withdraw.py            # takes out evaluate.WITHDRAWN, idempotent"""
import re

import numpy as np

from common import HERE, REPO
from evaluate import WITHDRAWN
from export import floats

MODEL_DIR = REPO / "platform" / "sound" / "model"


def read_array(text, name):
    match = re.search(rf"constexpr float {name}\[(\d+)\] = \{{\n(.*?)\n\}};\n", text, re.S)
    values = np.array([float(v.rstrip("f")) for v in match.group(2).replace("\n", "").split(",") if v],
                      dtype=np.float32)
    assert len(values) == int(match.group(1)), name
    return match, values


def replace_array(text, name, values):
    match, _ = read_array(text, name)
    return text[:match.start()] + floats(name, values) + text[match.end():]


# A label's row of report.txt: name, in-distribution windows and AP (or "-"),
# package-disjoint windows and AP (or "one source"), precision, recall,
# negative mean, ship.
REPORT_ROW = re.compile(r"^([a-z0-9_]+) +(\d+|-) +([\d.]+|-) +(?:(\d+) +([\d.]+)|one source) +([\d.]+) +([\d.]+) +"
                        r"([\d.]+)  (yes|DROPPED)$")
SUMMARY = re.compile(r"^shipped \d+ labels, mean AP [\d.]+ (\(package-disjoint where there is a second source\)); "
                     r"dropped: (.*)$")


def withdraw_from_report(text):
    """report.txt as evaluate.py writes it with WITHDRAWN in force."""
    lines = text.split("\n")
    rows = {}  # label -> (line index, match)
    for i, line in enumerate(lines):
        match = REPORT_ROW.match(line)
        if match:
            rows[match.group(1)] = (i, match)
    summary = next((i for i, line in enumerate(lines) if SUMMARY.match(line)), None)
    if summary is None or not rows:
        raise SystemExit("report.txt: no label rows or summary line where evaluate.py writes them")
    dropped = {}
    for entry in re.split(r", (?=[a-z0-9_]+ \()", SUMMARY.match(lines[summary]).group(2)):
        if entry != "none":
            label, why = entry.split(" ", 1)
            dropped[label] = why
    shipped_aps = []
    for label, (i, match) in rows.items():
        ap = float(match.group(5) or match.group(3))  # package-disjoint where there is one
        if match.group(9) == "yes" and label in WITHDRAWN:
            lines[i] = lines[i][:-len("yes")] + "DROPPED"
            negative = float(match.group(8))
            dropped[label] = f"(AP {ap:.2f}, negative mean {negative:.3f} (withdrawn: {WITHDRAWN[label]}))"
        elif match.group(9) == "yes":
            shipped_aps.append(ap)
    order = {label: k for k, label in enumerate(rows)}
    listed = ", ".join(f"{l} {dropped[l]}" for l in sorted(dropped, key=lambda l: order.get(l, len(order))))
    lines[summary] = (f"shipped {len(shipped_aps)} labels, mean AP {np.mean(shipped_aps):.3f} "
                      f"{SUMMARY.match(lines[summary]).group(1)}; dropped: {listed or 'none'}")
    return "\n".join(lines)


def withdraw_report():
    path = HERE / "report.txt"
    text = path.read_text()
    rewritten = withdraw_from_report(text)
    if rewritten != text:
        path.write_text(rewritten)
        print(f"report.txt: {', '.join(sorted(WITHDRAWN))} marked as dropped")


def main():
    withdraw_report()
    weights_path, expected_path = MODEL_DIR / "SoundModelWeights.cpp", MODEL_DIR / "SoundModelExpected.inc"
    text, expected = weights_path.read_text(), expected_path.read_text()
    block = re.search(r"constexpr std::array<std::string_view, (\d+)> kLabels = \{\n(.*?)\};\n", text, re.S)
    labels = re.findall(r'"([a-z0-9_]+)"', block.group(2))
    keep = [i for i, l in enumerate(labels) if l not in WITHDRAWN]
    if len(keep) == len(labels):
        print("nothing to withdraw")
        return
    kept = [labels[i] for i in keep]
    networks = sorted(set(re.findall(r"kNet(\d+)Dense", text)))
    for n in networks:
        dense = sorted(set(re.findall(rf"kNet{n}Dense(\d+)Weights", text)))
        last = dense[-1]
        _, w = read_array(text, f"kNet{n}Dense{last}Weights")
        _, b = read_array(text, f"kNet{n}Dense{last}Bias")
        w = w.reshape(len(labels), -1)
        text = replace_array(text, f"kNet{n}Dense{last}Weights", w[keep])
        text = replace_array(text, f"kNet{n}Dense{last}Bias", b[keep])
        text = re.sub(rf"\{{(\d+), {len(labels)}, kNet{n}Dense{last}Weights",
                      rf"{{\1, {len(kept)}, kNet{n}Dense{last}Weights", text)
    block = re.search(r"constexpr std::array<std::string_view, \d+> kLabels = \{\n.*?\};\n", text, re.S)
    text = (text[:block.start()] + f"constexpr std::array<std::string_view, {len(kept)}> kLabels = {{\n"
            + "".join(f'    "{l}",\n' for l in kept) + "};\n" + text[block.end():])
    _, outputs = read_array(expected, "kExpectedOutputs")
    expected = replace_array(expected, "kExpectedOutputs", outputs.reshape(-1, len(labels))[:, keep])
    weights_path.write_text(text)
    expected_path.write_text(expected)
    print(f"withdrew {', '.join(l for l in labels if l in WITHDRAWN)}; {len(kept)} labels stay: {', '.join(kept)}")


if __name__ == "__main__":
    main()
