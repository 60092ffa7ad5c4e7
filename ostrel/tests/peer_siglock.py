"""The signal-lock finder against a numpy model of the windowed spectrum of a tone: where the
tone lies between the bins and its level, from the spectrum's value at the tone's own
frequency; and no signal in a noise floor."""
import ctypes
import os

import numpy as np
from scipy.signal import windows

from rfpeer import Checker, load, ptr, rng

probe = ctypes.CDLL(os.path.join(os.path.dirname(load("ostrel")._name),
                                 "libostrel_probe_siglock.so"))
DP = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int
probe.probe_siglock.argtypes = [DP, I, I, I, ctypes.c_double, I, I, DP, I]

KAISER, HANN = 10, 2


def window(kind, p, n):
    if kind == KAISER:
        w = windows.kaiser(n, np.pi * p, sym=False)
    else:
        w = windows.hann(n, sym=False)
    return w / w.max()


def spectrum(w, fft, at, amplitude=1e-3):
    """Power spectrum (scaled by 1/fft) of a tone at bin position `at`, windowed and
    zero-padded centred to fft points, and the tone's true power: the spectrum at `at`."""
    n = len(w)
    front = (fft - n) // 2
    idx = front + np.arange(n)
    z = np.zeros(fft, dtype=complex)
    z[idx] = amplitude * w * np.exp(2j * np.pi * at * idx / fft)
    p = np.abs(np.fft.fft(z) / fft) ** 2
    true = (amplitude * w.sum() / fft) ** 2
    return p, true


def find(bins, decibels, kind, param, length, fft):
    out = np.zeros(5 * 50)
    b = np.ascontiguousarray(bins, dtype=float)
    count = probe.probe_siglock(ptr(b), len(b), int(decibels), kind, param, length, fft,
                                ptr(out), 50)
    return out[:5 * max(count, 0)].reshape(-1, 5), count


chk = Checker()
worst_level = 0.0
worst_offset = 0.0
# The start-up plan: a Kaiser window of 91 samples (parameter narrowed to 3.4637) in a
# 128-point transform; a Hann window of 72 samples for the same bandwidth.
for kind, name, param, length, fft in ((KAISER, "kaiser", 3.4636614018224767, 91, 128),
                                       (HANN, "hann", 3.5, 72, 128),
                                       (KAISER, "kaiser 1k", 3.5, 4572, 8192)):
    w = window(kind, param, length)
    for at in (40.0, 40.5, 40.25, 39.7, 63.5):
        p, true = spectrum(w, fft, at)
        scallop = 10 * np.log10(true / p[int(round(at))]) if at % 1 != 0.5 else \
            10 * np.log10(true / max(p[int(at)], p[int(at) + 1]))
        for decibels in (True, False):
            bins = 10 * np.log10(p) if decibels else p
            rec, count = find(bins, decibels, kind, param, length, fft)
            label = "%s tone at %g (%s bins)" % (name, at, "dB" if decibels else "linear")
            if not chk.ok(label + " one record", count == 1, "found %d" % count):
                continue
            pos = rec[0, 0] + rec[0, 1]
            level = rec[0, 4] if decibels else 10 * np.log10(rec[0, 4])
            d_level = level - 10 * np.log10(true)
            worst_level = max(worst_level, abs(d_level))
            worst_offset = max(worst_offset, abs(pos - at))
            chk.ok(label, abs(pos - at) < 0.05 and abs(d_level) < 0.1 and
                   rec[0, 2] < rec[0, 0] < rec[0, 3],
                   "position %.4f, level error %.4f dB (scallop loss %.3f dB), bins %d ... %d"
                   % (pos, d_level, scallop, rec[0, 2], rec[0, 3]))

# A noise floor: a constant one, and the windowed spectrum of white noise averaged over 4
# acquisitions (as a dwell does). A single noisy Kaiser spectrum is another matter: its bins
# are correlated over the window's wide main lobe and now and then a noise bump has the
# window's shape (about 0.7 records per 128-bin spectrum, a few dB above the mean).
gen = rng(7)


def noise(w, fft, averages):
    acc = np.zeros(fft)
    front = (fft - len(w)) // 2
    for _ in range(averages):
        z = np.zeros(fft, dtype=complex)
        z[front:front + len(w)] = w * (gen.standard_normal(len(w)) +
                                       1j * gen.standard_normal(len(w)))
        acc += np.abs(np.fft.fft(z) / fft) ** 2
    return acc / averages


for kind, name, param, length, fft in ((KAISER, "kaiser", 3.4636614018224767, 91, 128),
                                       (HANN, "hann", 3.5, 72, 128)):
    w = window(kind, param, length)
    _, count = find(np.full(fft, -97.0), True, kind, param, length, fft)
    chk.ok("%s flat floor: no record" % name, count == 0)
    for averages in ((1, 4) if kind == HANN else (4,)):
        found = sum(find(10 * np.log10(noise(w, fft, averages)), True, kind, param, length,
                         fft)[1] for _ in range(20))
        chk.ok("%s noise floor, %d averaged: no record" % (name, averages), found == 0,
               "%d records in 20 spectra" % found)

print("worst level error %.4f dB, worst position error %.4f bins" % (worst_level, worst_offset))
chk.done()
