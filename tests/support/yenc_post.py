"""Makes yEnc postings of a payload with Debian's yEnc encoders, for the tests.

    yenc_post.py ENCODER PAYLOAD NAME PARTS OUT_DIR [--lf] [--no-total]

ENCODER is "yenc" (python3-yenc) or "sabyenc" (python3-sabyenc); they write
the data lines, 128 characters long, escapes and line ends included. The
payload (the file PAYLOAD) is cut into PARTS parts as even as can be, each
written as an article of its own, OUT_DIR/article.1 and so on: a few header
lines, an empty line, =ybegin (part= and total= when there are several, but
no total= with --no-total, as old encoders wrote), =ypart, the data lines
and =yend (pcrc32= in a part of several, crc32= in the last, or in the only
one). Lines end in CR LF, or LF with --lf. The NAME is given as UTF-8.
"""
import binascii
import io
import sys


def encode(encoder, data):
    """The data lines of data, each ended by CR LF, and their CRC-32."""
    if encoder == "yenc":
        import yenc
        out = io.BytesIO()
        enc = yenc.Encoder(out)
        enc.feed(data)
        enc.terminate()
        enc.flush()
        lines, crc = out.getvalue(), int(enc.getCrc32(), 16)
    elif encoder == "sabyenc":
        import sabyenc3
        lines, crc = sabyenc3.encode(data)
    else:
        raise SystemExit("unknown encoder " + encoder)
    if lines and not lines.endswith(b"\r\n"):
        lines += b"\r\n"
    if crc != binascii.crc32(data):
        raise SystemExit("the encoder's CRC is not the data's")
    return lines, crc


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    encoder, payload_file, name, parts, out_dir = args
    parts = int(parts)
    with open(payload_file, "rb") as f:
        payload = f.read()
    size = len(payload)
    if parts > 1 and parts > size:
        raise SystemExit("more parts than bytes")
    name = name.encode("utf-8")
    for k in range(1, parts + 1):
        begin = (k - 1) * size // parts
        end = k * size // parts
        data = payload[begin:end]
        lines, crc = encode(encoder, data)
        head = b"From: poster@example.org\r\n"
        head += b'Subject: "' + name + b'" yEnc (%d/%d)\r\n\r\n' % (k, parts)
        if parts == 1:
            post = head + b"=ybegin line=128 size=%d name=%s\r\n" % (size, name)
            post += lines
            post += b"=yend size=%d crc32=%08x\r\n" % (len(data), crc)
        else:
            total = b"" if "--no-total" in flags else b" total=%d" % parts
            post = head + b"=ybegin part=%d%s line=128 size=%d name=%s\r\n" % (
                k, total, size, name)
            post += b"=ypart begin=%d end=%d\r\n" % (begin + 1, end)
            post += lines
            post += b"=yend size=%d part=%d pcrc32=%08x" % (len(data), k, crc)
            if k == parts:
                post += b" crc32=%08x" % binascii.crc32(payload)
            post += b"\r\n"
        if "--lf" in flags:
            post = post.replace(b"\r\n", b"\n")
        with open("%s/article.%d" % (out_dir, k), "wb") as f:
            f.write(post)


main()
