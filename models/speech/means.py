#!/usr/bin/env python3
"""Writes OUT, a SphinxTrain Gaussian mean file: BASE moved by what NOISY
adds to CLEAN, per value (out = base + noisy - clean). NOISY and CLEAN are
the same model adapted to the same speech in noise and without it, so their
difference is what the noise changes, not the speaker; SCALE (default 1)
weighs it. With --ratio LIMIT the files are variances, and BASE is scaled by
noisy / clean instead, kept within 1/LIMIT and LIMIT.

    means.py [--ratio LIMIT] BASE NOISY CLEAN OUT [SCALE]
"""
import struct
import sys
from array import array

MAGIC = 0x11223344


def read(path):
    data = open(path, "rb").read()
    end = data.index(b"endhdr\n") + len(b"endhdr\n")
    at = end
    magic = struct.unpack_from("<I", data, at)[0]
    if magic != MAGIC:
        sys.exit(f"means.py: {path} is not little-endian SphinxTrain data")
    at += 4
    n_mgau, n_feat, n_density = struct.unpack_from("<3i", data, at)
    at += 12
    veclen = struct.unpack_from(f"<{n_feat}i", data, at)
    at += 4 * n_feat
    count = struct.unpack_from("<I", data, at)[0]
    at += 4
    if count != n_mgau * n_density * sum(veclen):
        sys.exit(f"means.py: {path} holds {count} values, its shape says otherwise")
    values = array("f")
    values.frombytes(data[at:at + 4 * count])
    return (n_mgau, n_feat, n_density, veclen), values


def write(path, shape, values):
    n_mgau, n_feat, n_density, veclen = shape
    with open(path, "wb") as fh:
        # No checksum line: readers check a checksum only where one is named.
        fh.write(b"s3\nversion 1.0\nendhdr\n")
        fh.write(struct.pack("<I3i", MAGIC, n_mgau, n_feat, n_density))
        fh.write(struct.pack(f"<{n_feat}i", *veclen))
        fh.write(struct.pack("<I", len(values)))
        fh.write(values.tobytes())


def main(base, noisy, clean, out, scale=1.0, ratio=None):
    shape, values = read(base)
    for other in (noisy, clean):
        if read(other)[0] != shape:
            sys.exit(f"means.py: {other} is not shaped as {base}")
    _, n = read(noisy)
    _, c = read(clean)
    if ratio is None:
        moved = array("f", (b + scale * (x - y) for b, x, y in zip(values, n, c)))
    else:
        def scaled(b, x, y):
            if y <= 0 or x <= 0:
                return b
            return b * min(ratio, max(1 / ratio, x / y)) ** scale
        moved = array("f", (scaled(b, x, y) for b, x, y in zip(values, n, c)))
    write(out, shape, moved)


if __name__ == "__main__":
    args = sys.argv[1:]
    limit = None
    if args[:1] == ["--ratio"] and len(args) > 1:
        limit = float(args[1])
        args = args[2:]
    if len(args) not in (4, 5):
        sys.exit(__doc__)
    main(*args[:4], *(float(s) for s in args[4:]), ratio=limit)
