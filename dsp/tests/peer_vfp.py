"""Cross-checks of the trace kernels against numpy formulations on random traces: the display
formats, phase unwrapping (numpy.unwrap) and moving-average smoothing (window means from
cumulative sums; phase mode from per-window unwrapping and numpy.angle)."""
import ctypes

import numpy as np

from rfpeer import Checker, dsp, ptr

C = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int
dsp.vfpd_FormatBuffer.argtypes = [I, C, C, I, I]
dsp.vfpd_FormatBuffer.restype = None
dsp.vfpd_UnwrapPhase.argtypes = [C, I, I, C]
dsp.vfpd_UnwrapPhase.restype = None
dsp.vfpd_Smooth.argtypes = [C, C, I, I, I, I, I]
dsp.vfpd_Smooth.restype = I
dsp.vfpd_SmoothCpx.argtypes = [C, C, I, I, I, I]
dsp.vfpd_SmoothCpx.restype = I

chk = Checker()
rng = np.random.default_rng(77)
N = 1601

# A reflection trace: a rotating, slowly varying response with noise, and a few exact zeros.
t = np.arange(N)
z = (0.2 + 0.7 * rng.uniform(0, 1, N)) * np.exp(1j * (0.05 * t + 0.3 * rng.normal(size=N)))
z[[5, 400]] = 0
z[[9, 800]] = [1.0, -1.0 + 0j]  # |z| = 1: SWR limit

p = np.abs(z) ** 2
with np.errstate(divide="ignore"):
    r = np.sqrt(p)
    formats = {
        0: 10 * np.log10(p),
        1: r,
        # The kernel's degree factor is 57.29577951307855 (180 / 3.14159265359), 6.6e-14 below
        # 180 / pi: the tolerance below allows for it.
        2: np.degrees(np.arctan2(z.imag, z.real)),
        3: np.where(r > 0.999998, 1e6, (r + 1) / np.where(r > 0.999998, 1, 1 - r)),
        4: -10 * np.log10(p),
    }
for fmt, want in formats.items():
    out = np.full(N, -7.0)
    dsp.vfpd_FormatBuffer(fmt, ptr(z), ptr(out), 3, N - 2)
    inner = slice(3, N - 2)
    finite = np.isfinite(want[inner])
    good = (np.array_equal(out[inner][~finite], want[inner][~finite])
            and np.all(out[:3] == -7.0) and np.all(out[N - 2:] == -7.0))
    chk.ok("FormatBuffer %d: infinities and range" % fmt, good)
    chk.close("FormatBuffer %d vs numpy" % fmt, out[inner][finite], want[inner][finite],
              rtol=1e-13 if fmt == 2 else 1e-15)

# Phase unwrapping: steps below pi, so numpy.unwrap is the reference; also in three calls.
zp = np.exp(1j * np.cumsum(rng.uniform(-2.5, 2.5, N))) * (0.5 + rng.uniform(0, 1, N))
ph = np.zeros(N)
dsp.vfpd_UnwrapPhase(ptr(zp), 0, N, ptr(ph))
want = np.unwrap(np.angle(zp))
chk.close("UnwrapPhase vs numpy.unwrap", ph, want, rtol=1e-14)
ph3 = np.zeros(N)
for a, b in ((0, 1), (1, 600), (600, N)):
    dsp.vfpd_UnwrapPhase(ptr(zp), a, b, ptr(ph3))
chk.close("UnwrapPhase in three calls", ph3, want, rtol=1e-14)


def windows(n, first, end, aperture):
    """(i, half) of every window written, by the stop rule."""
    last = min(end - 1, n - 1)
    out = []
    for i in range(first, last + 1):
        half = min(i, n - 1 - i, aperture // 2)
        if i + half > last:
            break
        out.append((i, half))
    return out


def smooth_ref(x, first, end, aperture):
    cs = np.concatenate([[0.0], np.cumsum(x)])
    w = np.array(windows(len(x), first, end, aperture))
    i, h = w[:, 0], w[:, 1]
    return i, (cs[i + h + 1] - cs[i - h]) / (2 * h + 1)


def smooth_phase_ref(x, first, end, aperture):
    steps = np.diff(x)
    wraps = np.concatenate([[0], (steps < -np.pi).astype(int) - (steps > np.pi).astype(int)])
    idx, vals = [], []
    for i, h in windows(len(x), first, end, aperture):
        g = np.cumsum(wraps[i - h:i + h + 1])
        m = np.mean(x[i - h:i + h + 1] + 2 * np.pi * g)
        idx.append(i)
        vals.append(np.angle(np.exp(1j * m)))
    return np.array(idx), np.array(vals)


trace = 10 * np.log10(np.abs(z[:1001]) ** 2 + 1e-3)
phase = np.angle(zp[:1001])
for first, end, aperture in ((0, 1001, 3), (0, 1001, 31), (17, 990, 11), (0, 1001, 1001),
                             (500, 1001, 7)):
    out = np.full(1001, -7.0)
    n = dsp.vfpd_Smooth(ptr(trace), ptr(out), 1001, first, end, aperture, 0)
    i, want = smooth_ref(trace, first, end, aperture)
    chk.ok("Smooth count %d..%d aperture %d" % (first, end, aperture), n == len(i),
           "%d vs %d" % (n, len(i)))
    chk.close("Smooth %d..%d aperture %d vs numpy" % (first, end, aperture), out[i], want,
              rtol=1e-13)
    rest = np.ones(1001, bool)
    rest[i] = False
    chk.ok("Smooth writes only its windows", np.all(out[rest] == -7.0))

    outp = np.full(1001, -7.0)
    n = dsp.vfpd_Smooth(ptr(phase), ptr(outp), 1001, first, end, aperture, 1)
    i, want = smooth_phase_ref(phase, first, end, aperture)
    # Compare as angles: a mean within rounding of +-pi may land on either side.
    d = np.angle(np.exp(1j * (outp[i] - want)))
    chk.ok("Smooth phase %d..%d aperture %d vs numpy" % (first, end, aperture),
           n == len(i) and np.max(np.abs(d)) < 1e-12 and np.all(np.abs(outp[i]) <= np.pi),
           "max angle error %.3g" % np.max(np.abs(d)))

zc = np.ascontiguousarray(zp[:1001])
outc = np.zeros(1001, complex)
n = dsp.vfpd_SmoothCpx(ptr(zc), ptr(outc), 1001, 0, 1001, 9)
i, mag = smooth_ref(np.abs(zc), 0, 1001, 9)
_, ang = smooth_ref(np.angle(zc), 0, 1001, 9)
chk.close("SmoothCpx vs numpy (mean magnitude, mean raw angle)", outc[i],
          mag * np.exp(1j * ang), rtol=1e-13)

chk.done()
