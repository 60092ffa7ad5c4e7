"""Checks the files rf_sweep_demo writes: the CSV header and one row per trace point with
ascending frequencies, and a PNG whose chunks, CRCs and zlib stream are sound and whose image
data has the size its header gives.

Usage: check_sweep_outputs.py CSV PNG POINTS"""
import struct
import sys
import zlib


def check_csv(path, points):
    with open(path) as f:
        lines = f.read().splitlines()
    assert lines[0] == "frequency_hz,level_db", lines[0]
    rows = [tuple(float(x) for x in line.split(",")) for line in lines[1:]]
    assert len(rows) == points, len(rows)
    freqs = [r[0] for r in rows]
    assert all(b > a for a, b in zip(freqs, freqs[1:])), "frequencies not ascending"
    assert all(-300.0 < r[1] < 50.0 for r in rows), "levels out of range"


def check_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "CRC of %s" % kind
        chunks.append(kind)
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", chunks
    assert depth == 8 and colour == 3, (depth, colour)
    raw = zlib.decompress(idat)
    assert len(raw) == height * (width + 1), (len(raw), width, height)
    rows = [raw[y * (width + 1):(y + 1) * (width + 1)] for y in range(height)]
    assert all(r[0] == 0 for r in rows), "filter bytes"
    assert len(set(raw)) >= 4, "a plot has more than a few colours"
    return width, height, len(data)


check_csv(sys.argv[1], int(sys.argv[3]))
w, h, size = check_png(sys.argv[2])
print("ok: %s, %s (%d x %d, %d bytes)" % (sys.argv[1], sys.argv[2], w, h, size))
