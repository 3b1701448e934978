#!/usr/bin/env python3
"""Writes a damaged copy of a mesh file for the repair comparison.

    damage.py holes N IN OUT    N facets taken out, spread evenly over the file
    damage.py jitter IN OUT     every corner of a third of the facets moved by
                                a hundredth of a micron, so those facets no
                                longer meet their neighbours exactly

Reads binary or ASCII STL, writes binary STL.
"""
import struct
import sys


def read_stl(path):
    data = open(path, "rb").read()
    if len(data) >= 84:
        (count,) = struct.unpack_from("<I", data, 80)
        if 84 + 50 * count == len(data):
            facets = []
            for i in range(count):
                v = struct.unpack_from("<12f", data, 84 + 50 * i)
                facets.append((v[3:6], v[6:9], v[9:12]))
            return facets
    facets, corners = [], []
    for line in data.decode("latin-1").splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "vertex":
            corners.append(tuple(float(w) for w in words[1:]))
            if len(corners) == 3:
                facets.append(tuple(corners))
                corners = []
    return facets


def write_stl(path, facets):
    with open(path, "wb") as out:
        out.write(b"damaged copy".ljust(80, b"\0"))
        out.write(struct.pack("<I", len(facets)))
        for f in facets:
            out.write(struct.pack("<3f", 0, 0, 0))
            for p in f:
                out.write(struct.pack("<3f", *p))
            out.write(b"\0\0")


def main():
    kind = sys.argv[1]
    if kind == "holes":
        n, src, dst = int(sys.argv[2]), sys.argv[3], sys.argv[4]
        facets = read_stl(src)
        step = max(1, len(facets) // (n + 1))
        gone = {step * (k + 1) for k in range(n)}
        write_stl(dst, [f for i, f in enumerate(facets) if i not in gone])
    elif kind == "jitter":
        src, dst = sys.argv[2], sys.argv[3]
        facets = read_stl(src)
        out = []
        for i, f in enumerate(facets):
            if i % 3 == 0:
                f = tuple(tuple(c + 1e-5 for c in p) for p in f)
            out.append(f)
        write_stl(dst, out)
    else:
        sys.exit("unknown damage " + kind)


main()
