"""The benchmark's yEnc peer: Debian's python3-sabyenc (a C decoder with
SIMD paths) on one single-part posting, the payload written to PAYLOAD.BIN.

    yenc_decode.py POSTING
"""
import sys

import sabyenc3


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    # The decoder takes the posting from its =ybegin line on.
    data, _name, crc_ok = sabyenc3.decode_usenet_chunks([raw[raw.index(b"=ybegin"):]])
    if not crc_ok:
        raise SystemExit("yenc_decode.py: CRC mismatch")
    with open("PAYLOAD.BIN", "wb") as f:
        f.write(data)


main()
