#!/usr/bin/env python3
"""Lists the recorded prompts of an Asterisk sound package that can teach the
recogniser: one line per prompt, "FILE<TAB>words", the words lower case as the
recogniser's DICTIONARY spells them. The texts come from the package's own
list (core-sounds-en.txt, "name: Text."); digits and the keypad's * and # are
spelt out as spoken, and a prompt is left out when its text is a description
in brackets, when a word of it is not in the dictionary, or when its recording
is missing.

    prompts.py DICTIONARY TEXTS SOUNDS_DIR EXTENSION
"""
import gzip
import os
import re
import sys

ONES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
        "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
        "seventeen", "eighteen", "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]


def number(n):
    """Spells a whole number below a million as spoken."""
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    if n < 1000:
        return ONES[n // 100] + " hundred" + ("" if n % 100 == 0 else " " + number(n % 100))
    return number(n // 1000) + " thousand" + ("" if n % 1000 == 0 else " " + number(n % 1000))


def words_of(text):
    """The spoken words of a prompt's text, or None when it is no speech."""
    if "[" in text or "(" in text:
        return None
    text = text.replace("*", " star ").replace("#", " pound ")
    text = re.sub(r"\d+", lambda m: " " + number(int(m.group())) + " ", text)
    text = text.lower().replace("-", " ")
    words = [w.strip("'") for w in re.sub(r"[^a-z' ]", " ", text).split()]
    return [w for w in words if w]


def main(dictionary, texts, sounds, extension):
    with open(dictionary, encoding="utf-8") as fh:
        known = {line.split(maxsplit=1)[0] for line in fh if line.strip()}
    opener = gzip.open if texts.endswith(".gz") else open
    with opener(texts, "rt", encoding="utf-8", errors="replace") as fh:
        lines = fh.read().splitlines()
    seen = set()
    for line in lines:
        if line.startswith(";") or ":" not in line:
            continue
        name, text = line.split(":", 1)
        name = name.strip()
        path = os.path.join(sounds, name + "." + extension)
        if name in seen or not os.path.isfile(path):
            continue
        words = words_of(text)
        if not words or not all(w in known for w in words):
            continue
        seen.add(name)
        print(f"{path}\t{' '.join(words)}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
