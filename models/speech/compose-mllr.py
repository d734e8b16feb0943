#!/usr/bin/env python3
"""Prints the MLLR mean transform that undoes FIRST_UNDONE and then applies
THEN (both SphinxTrain mllr_solve files of one class): mu' = A mu + b with
A = A_then inv(A_first) and b = b_then - A b_first. The variance scales are
THEN's.

    compose-mllr.py THEN FIRST_UNDONE
"""
import sys


def read(path):
    words = open(path, encoding="ascii").read().split()
    at = 0

    def take():
        nonlocal at
        at += 1
        return words[at - 1]

    classes, streams = int(take()), int(take())
    if classes != 1:
        sys.exit(f"compose-mllr: {path} has {classes} classes, one is supported")
    result = []
    for _ in range(streams):
        n = int(take())
        a = [[float(take()) for _ in range(n)] for _ in range(n)]
        b = [float(take()) for _ in range(n)]
        scales = [float(take()) for _ in range(n)]
        result.append((a, b, scales))
    return result


def inverse(m):
    n = len(m)
    rows = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(rows[r][c]))
        rows[c], rows[pivot] = rows[pivot], rows[c]
        rows[c] = [x / rows[c][c] for x in rows[c]]
        for r in range(n):
            if r != c:
                f = rows[r][c]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[c])]
    return [row[n:] for row in rows]


def main(then_path, first_path):
    then, first = read(then_path), read(first_path)
    lines = ["1", str(len(then))]
    for (a_then, b_then, scales), (a_first, b_first, _) in zip(then, first):
        inv = inverse(a_first)
        a = [[sum(r[k] * inv[k][j] for k in range(len(inv))) for j in range(len(inv))] for r in a_then]
        b = [bt - sum(r[k] * b_first[k] for k in range(len(r))) for r, bt in zip(a, b_then)]
        lines.append(str(len(b)))
        lines += [" ".join(f"{x:f}" for x in row) for row in a]
        lines.append(" ".join(f"{x:f}" for x in b))
        lines.append(" ".join(f"{x:.1f}" for x in scales))
    print("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
