#!/usr/bin/env python3
"""Pixel tests on raw RGB grabs of the same rectangle (ImageMagick's rgb: format, 8 bits).

  pixels.py count FILE R,G,B...   how many pixels have each colour, one number per colour
  pixels.py same A B...           for each B, the percentage of its pixels equal to A's
  pixels.py inverted A B...       for each B, the percentage of its pixels that are A's
                                  inverse (what an R2_NOT drawing makes); rounded down
"""
import sys

INVERSE = bytes(255 - c for c in range(256))


def matching(a, b):
    if len(a) != len(b) or not a:
        return 0
    same = sum(1 for i in range(0, len(a) - 2, 3) if a[i:i + 3] == b[i:i + 3])
    return same * 100 // (len(a) // 3)


def main(argv):
    if len(argv) >= 3 and argv[0] == "count":
        data = open(argv[1], "rb").read()
        found = {}
        for i in range(0, len(data) - 2, 3):
            p = data[i:i + 3]
            found[p] = found.get(p, 0) + 1
        wanted = [bytes(int(c) for c in colour.split(",")) for colour in argv[2:]]
        print(" ".join(str(found.get(w, 0)) for w in wanted))
    elif len(argv) >= 3 and argv[0] in ("same", "inverted"):
        a = open(argv[1], "rb").read()
        if argv[0] == "inverted":
            a = a.translate(INVERSE)
        print(" ".join(str(matching(a, open(b, "rb").read())) for b in argv[2:]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
