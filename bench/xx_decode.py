#!/usr/bin/env python3
"""The benchmark's peer of quilta -NM on an xx file: a plain xx decoder.

    xx_decode.py FILE

writes the file named on FILE's begin line into the current directory. Each
data line is translated from the xx alphabet to uu's and decoded by
binascii.a2b_uu, which reads past a CR and takes characters missing at the
end of a line for zeros. The whole input is read at once and the lines run
through a2b_uu in one map, the fastest a short Python script goes.
"""
import binascii
import sys

XX = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
XX_TO_UU = bytes.maketrans(XX, bytes(range(32, 96)))


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    begin = 0 if data.startswith(b"begin ") else data.find(b"\nbegin ") + 1
    if not data.startswith(b"begin ", begin):
        sys.exit("xx_decode: no begin line")
    begin_end = data.index(b"\n", begin)
    name = data[begin:begin_end].rstrip(b"\r").split(b" ", 2)[2]
    end = data.find(b"\nend", begin_end)
    if end < 0:
        sys.exit("xx_decode: no end line")
    lines = data[begin_end + 1 : end].translate(XX_TO_UU).split(b"\n")
    with open(name, "wb") as out:
        out.write(b"".join(map(binascii.a2b_uu, lines)))


main()
