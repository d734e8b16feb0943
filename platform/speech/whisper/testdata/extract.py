#!/usr/bin/python3
"""Takes the small samples the agreement test compares against out of the
reference run's full outputs (models/speech/reference.py writes them to
REF_DIR, see its README.txt): the audio, every 10th mel frame, every 30th
encoder row, each logit row's 16 highest tokens and a few fixed ones, and the
alignment heads' weights on every 3rd of the first 300 audio frames.

    extract.py REF_DIR   (writes into this script's directory)
"""
import json
import pathlib
import shutil
import sys

import numpy as np

MEL_STEP = 10
ENCODER_STEP = 30
TOP_LOGITS = 16
ALIGN_FRAMES, ALIGN_STEP = 300, 3


def main():
    ref = pathlib.Path(sys.argv[1])
    out = pathlib.Path(__file__).resolve().parent
    tokens = json.loads((ref / "tokens.json").read_text())
    n_vocab = tokens["logits_shape"][1]

    shutil.copyfile(ref / "speech-en.wav", out / "speech-en.wav")
    mel = np.fromfile(ref / "mel.f32", dtype="<f4").reshape(80, 3000)
    mel[:, ::MEL_STEP].astype("<f4").tofile(out / "mel.f32")
    encoder = np.fromfile(ref / "encoder.f32", dtype="<f4").reshape(1500, -1)
    encoder[::ENCODER_STEP].astype("<f4").tofile(out / "encoder.f32")

    logits = np.fromfile(ref / "logits.f32", dtype="<f4").reshape(-1, n_vocab)
    # Fixed tokens the decoding reads whatever the text: end of text, no
    # speech, no timestamps, the first timestamps, the language.
    fixed = [50257, 50362, 50363, 50364, 50365, 50414, 50259]
    rows = []
    for row in logits:
        ids = list(np.argsort(-row)[:TOP_LOGITS]) + [t for t in fixed]
        rows.append([[int(i), float(row[i])] for i in ids])

    align = np.fromfile(ref / "alignment.f32", dtype="<f4").reshape(tokens["alignment_shape"])
    align[:, :, :ALIGN_FRAMES:ALIGN_STEP].astype("<f4").tofile(out / "alignment.f32")

    expected = {
        "sot_sequence": tokens["sot_sequence"],
        "tokens": tokens["tokens"],
        "alignment_tokens": tokens["alignment_tokens"],
        "no_speech_prob": tokens["no_speech_prob"],
        "mel_step": MEL_STEP,
        "encoder_step": ENCODER_STEP,
        "alignment_frames": ALIGN_FRAMES,
        "alignment_step": ALIGN_STEP,
        "logits": rows,
    }
    (out / "expected.json").write_text(json.dumps(expected, indent=None) + "\n")


if __name__ == "__main__":
    main()
