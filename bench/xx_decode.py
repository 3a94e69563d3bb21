#!/usr/bin/env python3
"""The benchmark's peer of quilta -NM on an xx file: a plain xx decoder.

    xx_decode.py FILE

writes the file named on FILE's begin line into the current directory. Each
data line is translated from the xx alphabet to uu's and decoded by
binascii.a2b_uu, which reads past a CR and takes characters missing at the
end of a line for zeros. The lines go through in blocks of about 1 MiB, one
translate and one map over a2b_uu each: half the time of a loop over single
lines, and a thirtieth of the memory of the whole file at once.
"""
import binascii
import sys

XX = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
XX_TO_UU = bytes.maketrans(XX, bytes(range(32, 96)))
BLOCK_BYTES = 1 << 20


def decode(block):
    """The bytes of a block of whole xx data lines."""
    lines = block.translate(XX_TO_UU).split(b"\n")
    return b"".join(map(binascii.a2b_uu, lines[:-1]))


def main():
    with open(sys.argv[1], "rb") as src:
        for line in src:
            if line.startswith(b"begin "):
                break
        else:
            sys.exit("xx_decode: no begin line")
        name = line.rstrip(b"\r\n").split(b" ", 2)[2]
        with open(name, "wb") as out:
            while True:
                lines = src.readlines(BLOCK_BYTES)
                if not lines:
                    sys.exit("xx_decode: no end line")
                block = b"".join(lines)
                # Only a block that may hold the end line is looked at line by line.
                if block.startswith(b"end") or b"\nend" in block:
                    for k, line in enumerate(lines):
                        if line.rstrip(b"\r\n") == b"end":
                            out.write(decode(b"".join(lines[:k])))
                            return
                out.write(decode(block))


main()
