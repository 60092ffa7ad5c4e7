"""processBinsToBuckets against the numpy model of the detectors (bucket_model.py) on random
dB bins, ramps, alternating 0/10 dB bins and single tones, at several bins per bucket."""
import ctypes
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bucket_model  # noqa: E402
from rfpeer import Checker, header, load, ptr, rng  # noqa: E402

lib = load("ostrel")
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int
lib.processBinsToBuckets.argtypes = [I, DP, I, DP, D, D, I, I]
lib.processBinsToBuckets.restype = None


def ours(bins, n_buckets, x, detector, scale):
    b = np.array(bins, dtype=float)
    out = np.zeros(n_buckets)
    lib.processBinsToBuckets(len(b), ptr(b), n_buckets, ptr(out), 1000.0, 1000.0 * x,
                             detector, scale)
    return out


gen = rng(20260512)
N = 2400
f = np.arange(N)
tone = np.zeros(N)
for centre, level in ((300.3, -20.0), (1201.5, -45.0), (1777.0, -5.0)):
    d = (f - centre) / 1.4
    tone = np.maximum(tone, 10 * np.log10(np.maximum(np.sinc(d / 1.8) ** 2 * 10 ** (level / 10), 1e-12)))
inputs = {
    "random": -90.0 + 40.0 * gen.random(N),
    "ramp": -100.0 + 0.03 * f,
    "alternating": np.where(f % 2 == 0, 0.0, 10.0),
    "tones": np.maximum(tone, -110.0 + 2.0 * gen.standard_normal(N)),
}
XS = (0.7, 1.0, 1.9, 3.0, 3.5, 10.0, 120.5)
H = header("ostrel")
DETECTORS = ((H.OSTREL_DETECTOR_PEAK, H.OSTREL_SCALE_DB, "peak"),
             (H.OSTREL_DETECTOR_SAMPLE, H.OSTREL_SCALE_DB, "sample"),
             (H.OSTREL_DETECTOR_NEGATIVE_PEAK, H.OSTREL_SCALE_DB, "negative peak"),
             (H.OSTREL_DETECTOR_AVERAGE, H.OSTREL_SCALE_DB, "average dB"),
             (H.OSTREL_DETECTOR_AVERAGE, H.OSTREL_SCALE_POWER, "average power"),
             (H.OSTREL_DETECTOR_AVERAGE, H.OSTREL_SCALE_VOLTAGE, "average voltage"),
             (H.OSTREL_DETECTOR_NORMAL, H.OSTREL_SCALE_DB, "normal"))

chk = Checker()
worst = {}
for det, scale, name in DETECTORS:
    for x in XS:
        for kind, bins in inputs.items():
            n_buckets = int(np.floor((N - 1) / x)) + 4  # a few noise buckets at the end
            got = ours(bins, n_buckets, x, det, scale)
            want = bucket_model.bins_to_buckets(bins, n_buckets, 1000.0, 1000.0 * x, det, scale)
            m = len(want)
            err = float(np.max(np.abs(got[:m] - want)))
            worst[name] = max(worst.get(name, 0.0), err)
            noise = got[m:]
            ok = err <= 1e-9 and noise.size == n_buckets - m and np.all(
                (noise >= -80.0) & (noise <= -70.0))
            chk.ok("%s x=%g %s" % (name, x, kind), ok, "max |dB diff| %.3g, %d buckets + %d noise"
                   % (err, m, noise.size))

for name, err in worst.items():
    print("worst dB difference, %s: %.3g" % (name, err))
chk.done()
