"""Filters of dsp against scipy.signal.lfilter over whole signals: dspd_fir (direct form and
FFT paths, every kind pair) and dspd_sfir run block by block with one state, and the fixed
recursive low-pass dspd_hwfilt, whose transfer function is P(z)^4 / (1 + z^-2 / 2)^4."""
import ctypes

import numpy as np
import scipy.signal

from rfpeer import VEC_P, Checker, Vec, declare, dsp, random_values, rng

chk = Checker()
gen = rng()
fir = declare(dsp, "dspd_fir", [VEC_P, VEC_P, VEC_P, VEC_P])
sfir = declare(dsp, "dspd_sfir", [VEC_P, VEC_P, VEC_P, ctypes.c_int, ctypes.c_int, VEC_P])
hwfilt = declare(dsp, "dspd_hwfilt", [VEC_P, VEC_P, ctypes.c_int, VEC_P])
BLOCKS = (1000, 37, 4096, 1, 250, 3000)


def blockwise(x, call):
    """Runs call(block, out, state) over x in blocks of BLOCKS (cycled) with one state."""
    state = Vec()
    parts = []
    start, b = 0, 0
    while start < x.size:
        n = BLOCKS[b % len(BLOCKS)]
        block, out = Vec(x[start:start + n]), Vec()
        assert call(block, out, state) == 0
        parts.append(out.array())
        start += n
        b += 1
    return np.concatenate(parts)


# dspd_fir: taps on both sides of the FFT thresholds (45 real, 35 complex input).
N = 12000
for taps in (1, 5, 31, 36, 45, 46, 64, 255):
    for xc, hc in ((False, False), (True, False), (False, True), (True, True)):
        x = random_values(gen, N, xc)
        h = random_values(gen, taps, hc)
        hv = Vec(h)
        got = blockwise(x, lambda blk, out, st: fir(blk.ref, out.ref, hv.ref, st.ref))
        want = scipy.signal.lfilter(h, [1.0], x)
        tag = "fir M=%d x%s h%s" % (taps, "c" if xc else "r", "c" if hc else "r")
        chk.close(tag, got, want, rtol=1e-14)

# dspd_sfir with the 39-tap half-band filter and an antisymmetric even-length response.
half = Vec(np.zeros(20))
assert dsp.dspc_fir2(half.ref, 101) == 0
h101 = half.array()
for odd, negate, taps in ((1, 0, np.concatenate([h101, h101[-2::-1]])),
                          (0, 1, np.concatenate([h101, -h101[::-1]]))):
    for xc in (False, True):
        x = random_values(gen, N, xc)
        got = blockwise(x, lambda blk, out, st: sfir(blk.ref, out.ref, half.ref, odd, negate,
                                                     st.ref))
        chk.close("sfir odd=%d negate=%d x%s" % (odd, negate, "c" if xc else "r"), got,
                  scipy.signal.lfilter(taps, [1.0], x), rtol=1e-14)

# dspd_hwfilt: four recursive stages equal one rational transfer function.
p = np.array([0.25, 0.5, 0.5, 0.25])
den = np.array([1.0, 0.0, 0.5])
b = np.convolve(np.convolve(p, p), np.convolve(p, p))
a = np.convolve(np.convolve(den, den), np.convolve(den, den))
for xc in (False, True):
    x = random_values(gen, N, xc)
    got = blockwise(x, lambda blk, out, st: hwfilt(blk.ref, out.ref, 0, st.ref))
    chk.close("hwfilt x%s" % ("c" if xc else "r"), got, scipy.signal.lfilter(b, a, x),
              rtol=1e-13)
w, resp = scipy.signal.freqz(b, a, worN=[0.0, 2 * np.pi / 3, np.pi])
chk.ok("hwfilt unit DC gain, zeros at 1/3 and 1/2", abs(resp[0] - 1) < 1e-15 and
       max(abs(resp[1:])) < 1e-15)

chk.done()
