#!/usr/bin/env python3
"""Writes the seed corpus of the differential fuzz target.

The seeds are line programs (see line_maker in differential_fuzz.cc), so
each is a few bytes that name what it holds. Run from the source tree:
    python3 fuzz/make_differential_seeds.py
"""
import os

OUT = os.path.join(os.path.dirname(__file__), "corpus", "differential")


# The steps of a line program.
def run(n):  # n full data lines, 1 to 256
    return bytes([0, n - 1])


def line(count):
    return bytes([1, count - 1])


def raw(data):
    return bytes([2, len(data)]) + data


def poke(at, value):
    return bytes([3, at & 0xFF, at >> 8, value])


def stretch(n, at, value):
    return bytes([4, n - 1, at, value])


def cut(n):
    return bytes([5, n - 1])


ZERO = bytes([6])


def end(k=0):  # "end\r\n", "end", "end\r", "endless\r\n"
    return bytes([7, k])


def begin(k=0):  # DATA.BIN, a, PART.001, a long name
    return bytes([8, k])


def header(k=0):  # Message-ID, "hello: there", Subject, a blank line
    return bytes([9, k])


def subject(part, folded=False):  # "Subject: a file (part/3)", the mark folded
    return bytes([9, 2 | part << 2 | (16 if folded else 0)])


END_OF_PART = bytes([10])
NEXT = bytes([11])


def cuts(*sizes):
    out = bytes([len(sizes)])
    for s in sizes:
        out += bytes([s - 1]) if s <= 192 else bytes([192, (s - 1) & 0xFF, (s - 1) >> 8])
    return out


# Flags.
XX, UU_SPACE = 1, 2
WRITE_ERROR, DISK_FULL, WRITE_ERROR_ON = 1 << 2, 2 << 2, 3 << 2
MARKS = 16
BEGIN_FRONT, END_BEHIND = 4, 8
RAW_STREAM = 1
# Fault operations of the merger.
OPEN, CREATE, READ, WRITE, SEEK, CLOSE, DELETE, ALLOC, NONE = range(9)


def lines(flags, line_size, fail, cut_sizes, body):
    return bytes([0, flags, line_size - 3, fail]) + cut_sizes + body


def decode(flags, write_nth, fail, cut_sizes, body):
    return bytes([1, flags, write_nth - 1, fail]) + cut_sizes + body


def merge(flags, op, nth, kind, cut_sizes, body):
    return bytes([2, flags, op, nth - 1, kind]) + cut_sizes + body


def base64(flags, write_nth, fail, cut_sizes, body):
    return bytes([3, flags, write_nth - 1, fail]) + cut_sizes + body


# The steps of a base64 line program (see base64_maker).
def b64_run(n):  # n lines of the run's length, 1 to 256
    return bytes([0, n - 1])


def b64_line(count):  # the characters of count bytes, 1 to 64
    return bytes([1, count - 1])


def b64_text(k=0):  # "-- ", "John", "QQ==", "Joe Bloggs"
    return bytes([9, k])


B64_END = bytes([7, 0])
B64_EMPTY = bytes([6, 0])
# Flags of the base64 decoders.
B64_LF, B64_76, B64_64, B64_16 = 1, 1 << 1, 2 << 1, 3 << 1
B64_WRITE_ERROR, B64_DISK_FULL, B64_MARKS = 1 << 3, 2 << 3, 32

FULL = run(256) + run(256) + run(100)  # 612 lines: past the output mark
FULL_B64 = b64_run(256) + b64_run(256) + b64_run(100)

SEEDS = {
    # The line readers.
    "lines_program_cut_fills": lines(
        0, 128, 0, cuts(1, 2, 3, 61, 62, 63, 64, 124, 125, 126),
        header(0) + run(20) + raw(b"a\r\r\nb\n\rc\r") + run(5) + cut(1) + run(5)),
    "lines_raw_dense": lines(
        RAW_STREAM, 3, 0, cuts(1, 1, 2, 5),
        b"\r\n\r\rab\n\ncd\r\r\n\nefghij\rk\nl\r\n\x00\xff\x8d\r"),
    "lines_failed_read": lines(0, 255, 4, cuts(7, 100, 3), run(40) + header(3) + run(10)),
    "lines_over_long": lines(
        0, 64, 0, cuts(30, 30), run(3) + stretch(128, 10, ord("L")) + stretch(128, 10, ord("L"))
        + run(3) + raw(b"\r\n\r\n") + run(30)),
    "lines_whole_fills": lines(
        0, 255, 0, cuts(24576, 100, 24575, 1), run(256) + run(256) + run(256) + run(100)),
    # The decoders.
    "uu_done": decode(0, 1, 0, cuts(), FULL + line(20) + ZERO + end()),
    "uu_space_cut_fills": decode(
        UU_SPACE, 1, 0, cuts(1, 2, 62, 63, 64, 200, 5000, 24575),
        run(200) + line(1) + line(2) + line(3) + run(200) + ZERO + end()),
    "xx_done": decode(XX, 1, 0, cuts(), FULL + line(44) + ZERO + end()),
    "uu_damaged": decode(
        0, 1, 0, cuts(100, 700),
        run(30) + poke(5, 13) + run(10) + stretch(20, 7, ord("Q")) + run(10) + cut(1) + run(10)
        + cut(2) + raw(b"junk\r\n") + line(63) + line(50) + run(10) + poke(0, ord("e"))
        + run(10) + poke(30, ord("q")) + run(10) + ZERO + end(3)),
    "xx_damaged": decode(
        XX, 1, 0, cuts(63, 64, 65),
        run(30) + poke(9, 0xFA) + run(10) + stretch(3, 2, ord("+")) + run(10) + cut(1)
        + line(63) + run(10) + poke(40, 13) + run(50) + line(1) + end(1)),
    # Text around the data, some of it shaped like data, and short lines that
    # a full line, a blank line or the zero-length line follows.
    "uu_text_around_data": decode(
        0, 1, 0, cuts(3000),
        run(30) + raw(b"-- \r\nJoe Bloggs\r\n" + b"=" * 40 + b"\r\n") + header(0) + header(3)
        + raw(b"PART 2 OF 3\r\n") + line(20) + run(30) + line(20) + line(7) + header(3) + ZERO
        + end()),
    "uu_space_held_lines": decode(
        UU_SPACE, 1, 0, cuts(64, 64),
        run(20) + line(10) + cut(5) + run(5) + stretch(3, 60, ord(" ")) + run(5) + line(7)
        + raw(b"  \t\r\n") + raw(b"`\r\n") + run(5) + line(40) + cut(4) + ZERO + end()),
    # Lines of 48 bytes that end in a space: short of their count, so no data.
    "uu_space_long_counts": decode(
        UU_SPACE, 1, 0, cuts(),
        run(10) + line(48) + poke(64, 32) + run(3) + line(48) + poke(64, 32) + line(5) + ZERO
        + end()),
    "xx_blank_lines": decode(
        XX, 1, 0, cuts(),
        run(30) + header(3) + header(3) + run(10) + raw(b"1MK\r\n") + line(10) + header(3)
        + ZERO + end()),
    "uu_no_end": decode(0, 1, 0, cuts(), run(50) + ZERO + header(1)),
    "uu_input_failed": decode(0, 1, 0, cuts(), run(200) + line(7)),
    # Articles one after the other, their Subjects marked, some folded: in
    # order, and with the second and third swapped.
    "uu_marks_in_order": decode(
        MARKS, 1, 0, cuts(700, 3),
        subject(1) + header(3) + run(30) + header(0) + subject(2, True) + raw(b"text\r\n")
        + run(30) + subject(3) + run(20) + line(7) + ZERO + end()),
    "xx_marks_swapped": decode(
        XX | MARKS, 1, 0, cuts(64),
        subject(1, True) + run(30) + subject(3) + header(3) + run(30) + subject(2) + run(20)
        + ZERO + end()),
    "xx_read_fault": decode(XX, 1, 3, cuts(5000, 5000), run(256) + ZERO + end()),
    "uu_write_error": decode(WRITE_ERROR, 1, 0, cuts(), FULL + ZERO + end()),
    "xx_disk_full": decode(XX | DISK_FULL, 2, 0, cuts(), FULL + run(256) + run(256) + ZERO + end()),
    "uu_write_error_persists": decode(WRITE_ERROR_ON, 1, 0, cuts(100), FULL + ZERO + end()),
    # The base64 decoder.
    "b64_done_lf": base64(B64_LF, 1, 0, cuts(), b64_run(256) + b64_run(256) + b64_run(100)
                          + b64_line(20) + B64_END),
    "b64_done_76_cut_fills": base64(
        B64_76, 1, 0, cuts(1, 2, 77, 78, 79, 200, 5000, 24575),
        b64_run(200) + B64_EMPTY + b64_run(200) + b64_line(44) + B64_END),
    "b64_short_lines": base64(B64_16, 1, 0, cuts(17, 18), b64_run(100) + b64_line(2) + B64_END),
    "b64_damaged": base64(
        0, 1, 0, cuts(100, 700),
        b64_run(30) + poke(5, ord(".")) + b64_run(10) + stretch(2, 7, ord("=")) + b64_run(10)
        + cut(3) + b64_run(10) + B64_END),
    "b64_text_and_marks": base64(
        B64_MARKS, 1, 0, cuts(700, 3),
        header(2 | 1 << 2) + B64_EMPTY + b64_run(30) + B64_EMPTY + b64_text(0) + b64_text(1)
        + header(0) + header(2 | 2 << 2 | 16) + B64_EMPTY + b64_run(30) + b64_text(1)
        + header(2 | 3 << 2) + b64_run(20) + b64_line(7) + B64_END),
    "b64_marks_swapped": base64(
        B64_MARKS | B64_LF, 1, 0, cuts(),
        header(2 | 1 << 2) + b64_run(30) + header(2 | 3 << 2) + b64_run(30)
        + header(2 | 2 << 2) + b64_run(20) + B64_END),
    "b64_no_end": base64(B64_LF, 1, 0, cuts(), b64_run(50) + b64_text(0) + b64_text(3)),
    "b64_read_fault": base64(0, 1, 3, cuts(5000, 5000), b64_run(256) + b64_run(256) + B64_END),
    "b64_write_error": base64(B64_WRITE_ERROR, 1, 0, cuts(), FULL_B64 + B64_END),
    "b64_disk_full": base64(B64_DISK_FULL | B64_64, 2, 0, cuts(),
                            FULL_B64 + FULL_B64 + B64_END),
    # The mergers.
    "merge_uu_three": merge(
        BEGIN_FRONT | END_BEHIND, NONE, 1, 0, cuts(),
        run(200) + END_OF_PART + NEXT + header(0) + header(2) + header(3) + run(256) + run(256)
        + END_OF_PART + NEXT + header(0) + run(100) + line(30) + ZERO),
    "merge_xx_two": merge(
        XX | BEGIN_FRONT | END_BEHIND, NONE, 1, 0, cuts(),
        run(256) + run(200) + NEXT + header(1) + run(256) + run(100) + ZERO),
    "merge_begin_in_program": merge(
        UU_SPACE | END_BEHIND, NONE, 1, 0, cuts(4096, 3, 3),
        header(0) + header(3) + begin(1) + run(100) + NEXT + run(100) + ZERO),
    "merge_damaged_bodies": merge(
        BEGIN_FRONT | END_BEHIND, NONE, 1, 0, cuts(4096, 1, 62, 4000),
        run(100) + stretch(128, 5, ord("L")) + stretch(128, 5, ord("L")) + run(100) + cut(1)
        + run(100) + raw(b"not data\r\n") + run(100) + cut(2) + raw(b"\n") + run(50) + NEXT
        + header(0) + run(200) + line(10) + ZERO),
    "merge_no_begin": merge(0, NONE, 1, 0, cuts(), run(10)),
    "merge_missing_piece": merge(BEGIN_FRONT, NONE, 1, 0, cuts(), run(100) + END_OF_PART),
    "merge_read_fault": merge(BEGIN_FRONT | END_BEHIND, READ, 3, 0, cuts(1000),
                              run(256) + NEXT + run(256)),
    "merge_write_short": merge(BEGIN_FRONT | END_BEHIND, WRITE, 1, 1 | 10 << 1, cuts(),
                               run(256) + run(256) + NEXT + run(100)),
    "merge_write_fault_on": merge(BEGIN_FRONT | END_BEHIND, WRITE, 2, 4, cuts(),
                                  FULL + NEXT + FULL),
    # The first write falls inside a run of buffered body lines.
    "merge_write_fault_in_run": merge(BEGIN_FRONT | END_BEHIND, WRITE, 1, 0, cuts(4096, 1000),
                                      FULL),
    "merge_piece_without_data": merge(BEGIN_FRONT | END_BEHIND, NONE, 1, 0, cuts(),
                                      run(20) + NEXT + header(0) + header(2)),
    "merge_close_fault": merge(XX | BEGIN_FRONT | END_BEHIND, CLOSE, 2, 0, cuts(), run(20)),
    "merge_open_fault": merge(BEGIN_FRONT | END_BEHIND, OPEN, 2, 2, cuts(),
                              run(20) + NEXT + run(20)),
    "merge_seek_fault": merge(BEGIN_FRONT | END_BEHIND, SEEK, 1, 0, cuts(), header(0) + run(20)),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
print(f"{len(SEEDS)} seeds in {OUT}")
