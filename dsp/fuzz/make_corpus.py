#!/usr/bin/env python3
"""Writes the fuzz seeds (valid vector files in every form) into seeds/ and the hand-made
hostile inputs into regressions/. Crashers found by the fuzzer are added to regressions/ by hand
(named after what broke); this script leaves those alone."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def binary(magic, points, complex_, delta, values, size=8, word=True, order="<"):
    f = "d" if size == 8 else "f"
    out = struct.pack(order + "I", magic)
    if word:
        out += struct.pack(order + "I", 0x400 | size)
    out += struct.pack(order + "ii", points, complex_)
    out += struct.pack(order + f, delta)
    out += b"".join(struct.pack(order + f, v) for v in values)
    return out


def text(points, complex_, delta, values):
    lines = ["#DSP ASCII data from zuzaru package", "#DSP points = %d" % points,
             "#DSP complex = %d" % complex_, "#DSP type = 8", "#DSP delta = %.16g" % delta]
    step = 2 if complex_ else 1
    for i in range(0, len(values), step):
        lines.append(" ".join("%.16g" % v for v in values[i:i + step]))
    return ("\n".join(lines) + "\n").encode()


SEEDS = {
    "bin_real": binary(0xEB0330BE, 4, 0, 0.5, [1.0, -2.0, 3.5, 1e100]),
    "bin_complex": binary(0xEB0330BE, 2, 1, 1e-6, [1.0, 0.0, -0.5, 0.25]),
    "bin_float_word": binary(0xEB0330BE, 3, 0, 2.0, [1.0, 2.0, 3.0], size=4),
    "bin_old_double": binary(0xEB0110BE, 2, 0, 1.0, [7.0, 8.0], word=False),
    "bin_old_float": binary(0xEB0220BE, 1, 1, 1.0, [7.0, 8.0], size=4, word=False),
    "bin_big_endian": binary(0xEB0330BE, 2, 0, 0.5, [1.0, 2.0], order=">"),
    "bin_big_endian_old_float": binary(0xEB0220BE, 2, 0, 0.5, [1.0, 2.0], size=4, word=False,
                                       order=">"),
    "text_real": text(3, 0, 0.1, [1.0, 2.5, -3.0]),
    "text_complex": text(2, 1, 1.0, [1.0, 2.0, 3.0, 4.0]),
    "text_bare": b"1 2 3\n0x1A -0x1A 1e-3 nan -inf\n",
    "text_two": text(1, 0, 1.0, [5.0]) + text(0, 0, 2.0, []),
    "mixed": text(1, 0, 1.0, [5.0]) + binary(0xEB0330BE, 1, 0, 1.0, [6.0]),
}

REGRESSIONS = {
    "huge_points_real": binary(0xEB0330BE, 0x7FFFFFFF, 0, 1.0, [1.0, 2.0]),
    "huge_points_complex": binary(0xEB0330BE, 0x7FFFFFFF, 1, 1.0, [1.0, 2.0]),
    "huge_points_swapped_float": binary(0xEB0220BE, 0x3FFFFFFF, 0, 1.0, [1.0], size=4,
                                        word=False, order=">"),
    "negative_points": binary(0xEB0330BE, -5, 1, 1.0, []),
    "unknown_size": binary(0xEB0330BE, 1, 0, 1.0, [1.0])[:4] + struct.pack("<I", 0x402)
    + binary(0xEB0330BE, 1, 0, 1.0, [1.0])[8:],
    "unknown_magic": struct.pack("<I", 0xEB0440BE) + bytes(20),
    "truncated_header": binary(0xEB0330BE, 1, 0, 1.0, [1.0])[:11],
    "truncated_values": binary(0xEB0330BE, 8, 0, 1.0, [1.0] * 8)[:50],
    "long_comment": b"#DSP points = 2" + b" " * 300 + b"9\n#" + b"x" * 5000 + b"\n1 2\n",
    "long_token": b"1" * 5000 + b"\n",
    "declared_more_than_data": b"#DSP points = 2000000000\n#DSP complex = 1\n1 2 3\n",
    "declared_huge_number": b"#DSP points = 99999999999999999999999999\n1\n",
    "garbage_text": b"1 2 ,,, \x00\xff\xfe\n",
    "hex_overflow": b"0xFFFFFFFFFFFFFFFFFFFFFFFF -0x 0x0x5\n",
    "exponent_overflow": b"1e99999999999999999999 1e-99999999999999999999 .e5\n",
    "empty_then_value": b"#DSP points = 0\n5\n",
    "whitespace_only": b" \n\t\r\n",
}


def write(folder, files):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(HERE, folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("seeds", SEEDS)
    write("regressions", REGRESSIONS)
