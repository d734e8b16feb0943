#!/usr/bin/env python3
"""Prints COUNT sentences to speak for adapting the recogniser, one a line,
lower case, from English prose files installed on every Debian system (the
licence texts): only sentences of 6 to 18 words, every one of them in the
recogniser's DICTIONARY, each sentence once, in the files' order.

    sentences.py DICTIONARY COUNT FILE...
"""
import re
import sys


def main(dictionary, count, files):
    with open(dictionary, encoding="utf-8") as fh:
        known = {line.split(maxsplit=1)[0] for line in fh if line.strip()}
    seen = set()
    out = []
    for name in files:
        with open(name, encoding="utf-8", errors="replace") as fh:
            prose = " ".join(fh.read().split())
        for piece in re.split(r"[.;:?!()]", prose):
            words = re.sub(r"[^a-z' ]", " ", piece.lower().replace("-", " ")).split()
            words = [w.strip("'") for w in words]
            if not 6 <= len(words) <= 18 or not all(w in known for w in words):
                continue
            sentence = " ".join(words)
            if sentence in seen:
                continue
            seen.add(sentence)
            out.append(sentence)
    if len(out) < count:
        sys.exit(f"sentences.py: only {len(out)} sentences, {count} wanted")
    print("\n".join(out[:count]))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3:])
