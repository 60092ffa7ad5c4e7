"""Statistics of the simulated signal with numpy: tone frequency and amplitude, noise law,
bursts and mirror copies."""
import ctypes
import math

import numpy as np

from rfpeer import Checker, load

lib = load("ostrel")
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
lib.genSimSignal.argtypes = [DP, D, D, ctypes.c_bool, ctypes.c_int, D, ctypes.c_bool, D, DP,
                             ctypes.c_int]
lib.genSimSignal.restype = None


def gen(freq, rate, complex_, count, amplitude=1.0, inverted=False, mix=0.0, mirror=False,
        burst=0):
    out = np.zeros(2 * count if complex_ else count)
    mir = np.zeros_like(out) if mirror else None
    lib.genSimSignal(out.ctypes.data_as(DP), freq, rate, complex_, count, amplitude, inverted,
                     mix, mir.ctypes.data_as(DP) if mirror else None, burst)
    if complex_:
        out = out[0::2] + 1j * out[1::2]
        if mirror:
            mir = mir[0::2] + 1j * mir[1::2]
    return (out, mir) if mirror else out


def peak_cycles(z):
    """Frequency of the strongest bin in cycles per sample, signed."""
    spectrum = np.abs(np.fft.fft(z))
    return np.fft.fftfreq(len(z))[np.argmax(spectrum)]


chk = Checker()
n = 8000
rate = 2.5e6

# Real tone: F = trunc(0.1234 x 1000) = 123, so the tone sits on bin 0.123 n = 984.
x = gen(0.1234 * rate, rate, False, n, amplitude=2.0)
spectrum = np.abs(np.fft.rfft(x))
k = int(np.argmax(spectrum))
chk.ok("real tone at F/1000 of the rate", k == 984, "bin %d" % k)
amp = 2 * spectrum[k] / n
chk.ok("real tone amplitude 0.3 x amplitude", abs(amp - 0.6) < 0.006, "%.5f" % amp)

# Complex tone: the positive frequency F/1000, amplitude 0.3.
z = gen(-0.25 * rate, rate, True, n)
f = peak_cycles(z)
chk.ok("complex tone at -0.25", abs(f + 0.25) < 0.5 / n, "%.6f" % f)
amp = np.abs(np.fft.fft(z)).max() / n
chk.ok("complex tone amplitude 0.3", abs(amp - 0.3) < 0.003, "%.5f" % amp)

# Noise only (ratio >= 0.5): uniform, standard deviation 0.3 x 10 x 2e-4 / sqrt(12).
w = gen(0.6 * rate, rate, True, 20000)
sd = 0.3 * 10 * 2e-4 / math.sqrt(12)
for part, v in (("real", w.real), ("imaginary", w.imag)):
    chk.ok("noise %s std" % part, abs(v.std() / sd - 1) < 0.03, "%.4g vs %.4g" % (v.std(), sd))
    chk.ok("noise %s bounded and centred" % part,
           np.abs(v).max() <= 0.3 * 10 * 2e-4 * 0.5 and abs(v.mean()) < 4 * sd / math.sqrt(v.size))
hist, _ = np.histogram(w.real, bins=10, range=(-3e-4, 3e-4))
chk.ok("noise is uniform", hist.min() > 0.85 * hist.mean() and hist.max() < 1.15 * hist.mean(),
       str(hist))

# Bursts: on/off in runs of B; the noise level with bursts is 1 - trunc(-5 ln(fs / 1000)).
b = 40
z = gen(0.1 * rate, rate, True, 4000, burst=b)
on = np.abs(z) > 0.15
edges = np.flatnonzero(np.diff(on.astype(int))) + 1
runs = np.diff(edges)
level = 1 - math.trunc(-5 * math.log(rate * 0.001))
chk.ok("bursts start on", bool(on[0]))
chk.ok("burst runs are B long", runs.size > 10 and np.all(runs[:-1] == b),
       "runs %s" % np.unique(runs[:-1]))
off = z[~on]
sd = 0.3 * level * 2e-4 / math.sqrt(12)
for part, v in (("real", off.real), ("imaginary", off.imag)):
    chk.ok("burst-off noise %s std with level %d" % (part, level), abs(v.std() / sd - 1) < 0.08,
           "%.4g vs %.4g" % (v.std(), sd))

# Mirror copies at +f and -f from the same source; inverted conjugates.
fm = 0.05 * rate
s, m = gen(0.1 * rate, rate, True, n, mix=fm, mirror=True)
chk.ok("mixed output at f0 + f", abs(peak_cycles(s) - 0.15) < 0.5 / n, "%.5f" % peak_cycles(s))
chk.ok("mirror output at f0 - f", abs(peak_cycles(m) - 0.05) < 0.5 / n, "%.5f" % peak_cycles(m))
si, mi = gen(0.1 * rate, rate, True, n, inverted=True, mix=fm, mirror=True)
chk.ok("inverted mixed output at -(f0 + f)", abs(peak_cycles(si) + 0.15) < 0.5 / n,
       "%.5f" % peak_cycles(si))
chk.ok("inverted mirror at -(f0 - f)", abs(peak_cycles(mi) + 0.05) < 0.5 / n,
       "%.5f" % peak_cycles(mi))
chk.done()
