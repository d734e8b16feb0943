#!/usr/bin/env python3
"""Writes the mixture weights of a pocketsphinx acoustic model's sendump (the
compact form Debian's model ships) as a SphinxTrain mixture_weights file,
which bw needs to align adaptation speech.

    sendump2mixw.py MODEL_DIR/sendump OUT/mixture_weights

The sendump holds, per feature stream and density, one byte per senone: the
weight's negated log (base 1.0001) shifted right by mixw_shift bits.
"""
import array
import math
import struct
import sys


def read_string(fh, order):
    (length,) = struct.unpack(order + "i", fh.read(4))
    return None if length == 0 else fh.read(length)[:-1].decode("ascii")


def main(source, target):
    with open(source, "rb") as fh:
        (probe,) = struct.unpack("<i", fh.read(4))
        order = "<" if 0 < probe < 65536 else ">"
        fh.seek(0)
        read_string(fh, order)  # title
        header = {}
        while (line := read_string(fh, order)) is not None:
            key, _, value = line.partition(" ")
            header[key] = value
        senones = int(header.get("mixture_count", 0))
        densities = int(header.get("model_count", 0))
        streams = int(header.get("feature_count", 0))
        shift = int(header.get("mixw_shift", 10))
        if int(header.get("cluster_count", 0)) == 0:
            densities, senones = struct.unpack(order + "ii", fh.read(8))
        if int(header.get("cluster_bits", 8)) != 8 or not (senones and densities and streams):
            sys.exit(f"sendump2mixw: unsupported sendump header {header}")
        rows = [[fh.read(senones) for _ in range(densities)] for _ in range(streams)]
    scale = -math.log(1.0001) * (1 << shift)
    table = [math.exp(scale * v) for v in range(256)]
    weights = array.array("f")
    for senone in range(senones):
        for stream in range(streams):
            column = [table[rows[stream][d][senone]] for d in range(densities)]
            total = sum(column)
            weights.extend(w / total for w in column)
    with open(target, "wb") as out:
        head = b"s3\nversion 1.0\n"
        pad = (4 - (len(head) + len(b"endhdr\n")) % 4) % 4
        out.write(head + b" " * pad + b"endhdr\n")
        out.write(struct.pack("=i", 0x11223344))
        out.write(struct.pack("=IIII", senones, streams, densities, senones * streams * densities))
        weights.tofile(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
