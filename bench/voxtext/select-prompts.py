#!/usr/bin/env python3
"""Picks telephone prompts with their texts for voxtext's real-voice bench.

   bench/voxtext/select-prompts.py TEXTS.txt.gz SOUNDS_DIR COUNT

TEXTS is an asterisk-core-sounds-LANG package's core-sounds-LANG.txt.gz
("name: text" lines, ';' comments), SOUNDS_DIR the -wav package's voice folder
(e.g. .../sounds/en_US_f_Allison). The rule, the same for every language, in
the file's order: the first COUNT prompts that
  - are top-level (no '/' in the name) and have NAME.wav in SOUNDS_DIR;
  - have a text of at least 4 words;
  - contain no digit (numbers are written both ways), no '[', '<' or '('
    (descriptions of tones and stage directions, not speech) and no "beep"
    (the Italian texts describe tone prompts in words: "un suono beep");
  - spell no letters: no single letter followed by '.' ("A.M.", "H.323") and
    no two single-letter words in a row ("M I S D N");
  - have no '?' with more text after it (the Italian texts have '?' in place
    of accented letters: "sar? esattamente").
Prints one "PATH<TAB>TEXT" line per prompt.
"""
import gzip
import os
import re
import sys


def letters_only(token):
    return "".join(c for c in token if c.isalpha())


def spells_letters(text):
    if re.search(r"(?<!\w)[^\W\d_]\.", text):
        return True
    single = [len(letters_only(t)) == 1 and len(t.strip(".,;:!")) == 1 for t in text.split()]
    return any(a and b for a, b in zip(single, single[1:]))


def wanted(name, text, sounds):
    return ("/" not in name
            and os.path.isfile(os.path.join(sounds, name + ".wav"))
            and len(text.split()) >= 4
            and not re.search(r"[0-9\[<(]", text)
            and "beep" not in text.lower()
            and not spells_letters(text)
            and not re.search(r"\?.*\S", text))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: select-prompts.py TEXTS.txt.gz SOUNDS_DIR COUNT")
    texts, sounds, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    picked = 0
    with gzip.open(texts, "rt", encoding="utf-8-sig") as lines:
        for line in lines:
            if line.startswith(";") or ":" not in line:
                continue
            name, text = (part.strip() for part in line.split(":", 1))
            if wanted(name, text, sounds):
                print(f"{os.path.join(sounds, name + '.wav')}\t{text}")
                picked += 1
                if picked == count:
                    break
    if picked < count:
        sys.exit(f"select-prompts: only {picked} prompts of {count} in {texts}")


if __name__ == "__main__":
    main()
