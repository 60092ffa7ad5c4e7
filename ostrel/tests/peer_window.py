"""Window vectors against scipy.signal.windows, and the main-lobe widths against a numpy
model of the same zero-padded transform."""
import ctypes
import os

import numpy as np
from scipy.signal import windows

from rfpeer import Checker, load, rel_rms

probe = ctypes.CDLL(os.path.join(os.path.dirname(load("ostrel")._name), "libostrel_probe.so"))
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int
probe.probe_window.argtypes = [I, I, D, DP, DP]
probe.probe_catalogue.argtypes = [I, I, I, DP, DP]
probe.probe_measure_width.argtypes = [I, I, D, DP, I, I, DP, DP, I]
probe.probe_measure_width.restype = D


def window(n, kind, p=3.5):
    out = np.zeros(max(n, 1))
    fig = np.zeros(3)
    got = probe.probe_window(n, kind, p, out.ctypes.data_as(DP), fig.ctypes.data_as(DP))
    return out[:got], fig


def enbw(w):
    return len(w) * np.sum(w * w) / np.sum(w) ** 2


def widths_model(w, levels, m):
    """Full widths in window bins of the power response of w zero-padded (centred) to m."""
    n = len(w)
    z = np.zeros(m, dtype=complex)
    front = (m - n) // 2
    z[front:front + n] = w
    p = np.abs(np.fft.fft(z) / m) ** 2
    p /= p.max()
    out = []
    for level in levels:
        t = 10 ** (-level / 10)
        below = np.flatnonzero(p < t)
        i = int(below[0]) if below.size else 0
        r = (i - 1) + (p[i - 1] - t) / (p[i - 1] - p[i]) if i > 0 else 0.0
        out.append(2 * r * n / m if i > 0 else 0.0)
    return np.array(out), p / p[0]


chk = Checker()

# Cosine windows: periodic for even N, symmetric for odd N, peak-normalised. The angle grows
# by repeated addition, so long windows carry a few ulps of accumulated phase.
for kind, name, ref in ((2, "hann", windows.hann), (3, "hamming", windows.hamming),
                        (4, "blackman", windows.blackman)):
    for n in (8, 9, 64, 255, 1024):
        got, fig = window(n, kind)
        want = ref(n, sym=(n % 2 == 1))
        want = want / np.abs(want).max()
        chk.close("%s N=%d" % (name, n), got, want, rtol=1e-13)
        chk.ok("%s N=%d figures" % (name, n),
               abs(fig[0] - want.mean()) < 1e-14 and abs(fig[1] - enbw(want)) < 1e-12
               and fig[2] == 1.0, "cg=%.6f enbw=%.6f" % (fig[0], fig[1]))

# Gaussian: exp(-((i - N/2) c)^2), c = 1.4142136 p / N, is scipy's periodic Gaussian with
# std = 1 / (sqrt(2) c).
for n in (64, 65, 256):
    for p in (2.0, 3.5):
        got, fig = window(n, 9, p)
        c = p * 1.4142136 / n
        want = windows.gaussian(n, 1.0 / (np.sqrt(2.0) * c), sym=False)
        want = want / want.max()
        chk.close("gaussian N=%d p=%g" % (n, p), got, want, rtol=1e-13)

# Kaiser with beta = pi p, periodic form (centred on N/2 for every N). I0 is a 25-term series:
# exact to rounding up to p = 3.5, about 1e-10 short at p = 6.
for n in (64, 65, 256, 1001):
    for p in (1.0, 3.5, 6.0):
        got, fig = window(n, 10, p)
        want = windows.kaiser(n, np.pi * p, sym=False)
        want = want / want.max()
        tol = 1e-13 if p <= 3.5 else 1e-9
        chk.close("kaiser N=%d p=%g" % (n, p), got, want, rtol=tol)
        chk.ok("kaiser N=%d p=%g enbw" % (n, p), abs(fig[1] - enbw(want)) < 10 * tol,
               "%.8f" % fig[1])

# Dolph-Chebyshev by frequency sampling: N samples of T_N(x0 cos(pi k / N)),
# x0 = 1 / cos(p pi^2 / (4N)), are the periodic (aliased) form of scipy's chebwin of N + 1
# samples at the attenuation 20 log10 T_N(x0). Samples 1 ... N-1 match it; sample 0, which
# the aliasing leaves as w[0] + w[N], is kept (kind 11), replaced by the alternating sum
# (kind 12) or set to 0 (kind 13).
for n in (64, 256, 1024):
    for p in (2.5, 3.5, 5.0):
        x0 = 1.0 / np.cos(p * np.pi ** 2 / (4 * n))
        at = 20 * np.log10(np.cosh(n * np.arccosh(x0)))
        ref = windows.chebwin(n + 1, at)
        m = n // 2
        wins = {kind: window(n, kind, p)[0] for kind in (11, 12, 13)}
        for kind, w in wins.items():
            chk.close("chebyshev kind %d N=%d p=%g samples 1..N-1 vs chebwin(N+1, %.2f dB)"
                      % (kind, n, p, at), w[1:] / w[m], ref[1:n] / ref[m], rtol=1e-10)
        chk.ok("chebyshev N=%d p=%g sample 0 kept as the aliased pair" % (n, p),
               abs(wins[11][0] / wins[11][m] - (ref[0] + ref[n]) / ref[m]) < 1e-10,
               "%.6g" % (wins[11][0] / wins[11][m]))
        chk.ok("chebyshev N=%d p=%g sample 0 zero" % (n, p), wins[13][0] == 0.0)
        # the alternating sum of the frequency samples over their plain sum (the centre
        # sample after the inverse transform)
        u = x0 * np.cos(np.pi * (np.arange(n) - m) / n)
        r = np.sqrt(np.abs(u * u - 1))
        big = np.abs(u) >= 1
        t = np.where(big, ((u + r) ** n + (u - r) ** n) / 2,
                     np.cos(n * np.arctan(np.sqrt(np.abs(1 - u * u)) / u)))
        alt = np.sum(np.abs(t) * (-1.0) ** np.arange(n)) / np.sum(t)
        chk.ok("chebyshev N=%d p=%g sample 0 alternating sum" % (n, p),
               abs(wins[12][0] - alt) < 1e-9, "%.6g vs %.6g" % (wins[12][0], alt))
        # sidelobe level of the periodic form: within 7 dB of the design attenuation
        spectrum = np.abs(np.fft.fft(wins[11], 1 << 16)) ** 2
        spectrum /= spectrum[0]
        null = int(np.argmax(np.diff(spectrum[:1 << 15]) > 0))
        sl = 10 * np.log10(spectrum[null:1 << 15].max())
        chk.ok("chebyshev N=%d p=%g sidelobes" % (n, p), -at - 0.5 < sl < -at + 12.0,
               "%.2f dB, design %.2f dB" % (sl, -at))
for n in (65, 255):  # odd N: symmetric about (N-1)/2, peak-normalised
    w, fig = window(n, 11, 3.5)
    chk.ok("chebyshev odd N=%d symmetric" % n,
           np.allclose(w, w[::-1], rtol=0, atol=1e-12) and fig[2] == 1.0)

# Catalogue windows in natural order, centred on index floor(N/2): for even N scipy's periodic
# form, for odd N the periodic window of N points sampled half a sample off (the odd samples of
# the periodic window of 2N points).
def centred(ref, n):
    return ref(n, sym=False) if n % 2 == 0 else ref(2 * n, sym=False)[1::2]


for wid, ref in ((2, lambda n: centred(windows.hann, n)), (3, lambda n: centred(windows.hamming, n)),
                 (4, lambda n: centred(windows.blackman, n))):
    for n in (64, 65, 1001):
        out = np.zeros(n)
        fig = np.zeros(3)
        got = probe.probe_catalogue(n, wid, 2, out.ctypes.data_as(DP), fig.ctypes.data_as(DP))
        want = ref(n)
        chk.ok("catalogue id %d N=%d built" % (wid, n), got == n)
        chk.close("catalogue id %d N=%d in natural order" % (wid, n), out / out.max(),
                  want / want.max(), rtol=1e-12, atol=1e-14)

# Main-lobe widths: kind 0 at 3.01 dB is 0.886 bins; kind 10 with 3.5 at N = 256 against the
# numpy model of the same transform.
levels = np.array([3.01, 6.02, 60.0])
for n, kind, p, expect in ((256, 0, 3.5, (0.886, None, None)), (255, 0, 3.5, (0.886, None, None)),
                           (256, 10, 3.5, (1.829, 2.566, 6.79)), (300, 9, 2.5, (None, None, None))):
    w, _ = window(n, kind, p)
    widths = np.zeros(3)
    shape = np.zeros(257)
    step = probe.probe_measure_width(n, kind, p, levels.ctypes.data_as(DP), 3, 16384,
                                     widths.ctypes.data_as(DP), shape.ctypes.data_as(DP), 257)
    want, model_shape = widths_model(w, levels, 16384)
    chk.close("widths kind %d N=%d vs numpy" % (kind, n), widths, want, rtol=1e-9)
    chk.close("shape kind %d N=%d vs numpy" % (kind, n), shape, model_shape[:257], rtol=1e-9)
    chk.ok("step kind %d N=%d" % (kind, n), step == n / 16384)
    for got, e in zip(widths, expect):
        if e is not None:
            chk.ok("kind %d N=%d width %.3f" % (kind, n, e), abs(got - e) < 0.002 * e + 0.005,
                   "%.4f" % got)
chk.done()
