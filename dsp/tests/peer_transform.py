"""Cross-checks of the Fourier transforms against numpy.fft, scipy.fft and scipy.signal.

dsp's forward transforms divide by N and its inverses do not; numpy's are the other way round.
The DCT relation (x of N points, C = dspi_dct(x), D = scipy.fft.dct(x, type=2)):
  plain:           C = D / (2N)
  bit 1 (scaled):  C = sqrt(2/N) * dct(x, type=2, norm="ortho")
and the inverse undoes either with the same bit 1.
"""
import numpy as np
import scipy.fft
import scipy.signal

import ctypes

from rfpeer import VEC_P, Checker, Vec, call, declare, dsp, ptr

chk = Checker()
rng = np.random.default_rng(2024)
TOL = 1e-14


def crandn(n):
    return rng.standard_normal(n) + 1j * rng.standard_normal(n)


# Complex FFT and any-length DFT, both directions, with the spacing rule: powers of two, mixed
# radix (every radix 2 ... 13), and lengths with a larger prime factor (chirp-z).
for n in [1, 2, 4, 8, 64, 1024, 4096, 65536, 3, 5, 6, 7, 12, 100, 1000, 1001, 1536, 3000, 4095,
          9 * 11 * 13, 20480, 17, 2 * 1009, 10007]:
    x = crandn(n)
    for inverse, want in ((0, np.fft.fft(x) / n), (1, np.fft.ifft(x) * n)):
        v = Vec(x, delta=0.25)
        chk.ok("dft n=%d inv=%d rc" % (n, inverse), call(dsp.dspi_dft, v, inverse) == 0)
        chk.close("dft n=%d inv=%d" % (n, inverse), v.array(), want, rtol=TOL)
        chk.ok("dft n=%d delta" % n, np.isclose(v.delta, 1 / (n * 0.25) if n > 1 else 4.0))
    if n & (n - 1) == 0:
        v = Vec(x)
        call(dsp.dspi_fft, v, 0)
        chk.close("fft n=%d" % n, v.array(), np.fft.fft(x) / n, rtol=TOL)

# Real input: one-sided spectra and their inverses (even lengths through half-length DFTs,
# mixed radix or chirp-z).
for n in [2, 4, 16, 1024, 3, 6, 7, 100, 1000, 1001, 1536, 3000, 4096, 2 * 1009, 10007]:
    x = rng.standard_normal(n)
    v = Vec(x)
    chk.ok("rdft n=%d rc" % n, call(dsp.dspi_rdft, v) == 0)
    chk.close("rdft n=%d" % n, v.array(), np.fft.rfft(x) / n, rtol=TOL)
    chk.ok("irdft n=%d rc" % n, call(dsp.dspi_irdft, v, n % 2) == 0)
    chk.close("irdft n=%d" % n, v.array(), x, rtol=TOL)
    if n & (n - 1) == 0:
        v = Vec(x)
        call(dsp.dspi_rfft, v)
        chk.close("rfft n=%d" % n, v.array(), np.fft.rfft(x) / n, rtol=TOL)
        spectrum = np.fft.rfft(x) / n
        s = Vec(spectrum)
        chk.ok("irfft n=%d rc" % n, call(dsp.dspi_irfft, s) == 0)
        chk.close("irfft n=%d" % n, s.array(), np.fft.irfft(spectrum * n, n), rtol=TOL)

# The power of a range of bins, wrapping past the last bin, against |numpy.fft.fft|^2.
declare(dsp, "dspi_dft_power",
        [VEC_P, ctypes.c_int, ctypes.c_int, ctypes.c_double, ctypes.POINTER(ctypes.c_double)])
for n, start, count in [(8192, 8192 - 1654, 3309), (1000, 10, 500), (4095, 4000, 4095)]:
    x = crandn(n)
    v = Vec(x)
    power = np.zeros(count)
    chk.ok("dft_power n=%d rc" % n, dsp.dspi_dft_power(v.ref, start, count, 2.0, ptr(power)) == 0)
    want = 2.0 * np.abs(np.roll(np.fft.fft(x) / n, -start)[:count]) ** 2
    chk.close("dft_power n=%d" % n, power, want, rtol=TOL)

# Reconstruction of the full spectrum.
for n in [6, 7, 8]:
    x = rng.standard_normal(n)
    half = np.fft.fft(x)[: n // 2 + 1]
    v = Vec(half)
    call(dsp.dspi_orecon, v, n % 2)
    chk.close("orecon n=%d" % n, v.array(), np.fft.fft(x), rtol=TOL)

# DCT against scipy's type II / III.
for n in [1, 2, 5, 8, 31, 64, 100, 257]:
    x = rng.standard_normal(n)
    v = Vec(x, delta=0.5)
    call(dsp.dspi_dct, v, 0)
    chk.close("dct n=%d" % n, v.array(), scipy.fft.dct(x, type=2) / (2 * n), rtol=TOL)
    chk.ok("dct n=%d delta" % n, np.isclose(v.delta, 1 / (2 * n * 0.5)))
    c = v.array()
    call(dsp.dspi_dct, v, 1)
    chk.close("idct n=%d" % n, v.array(), scipy.fft.idct(c * 2 * n, type=2), rtol=TOL)
    w = Vec(x)
    call(dsp.dspi_dct, w, 2)
    ortho = scipy.fft.dct(x, type=2, norm="ortho") * np.sqrt(2.0 / n)
    chk.close("dct scaled n=%d" % n, w.array(), ortho, rtol=TOL)
    call(dsp.dspi_dct, w, 3)
    chk.close("idct scaled n=%d" % n, w.array(), x, rtol=TOL)

# Hilbert transform and analytic signal against scipy.signal.hilbert (the analytic signal).
for n in [2, 3, 16, 17, 100, 1024, 1001]:
    x = rng.standard_normal(n)
    a = scipy.signal.hilbert(x)
    v = Vec(x)
    chk.ok("hilbert n=%d rc" % n, call(dsp.dspi_hilbert, v) == 0)
    chk.close("hilbert n=%d" % n, v.array(), a.imag, rtol=TOL)
    w = Vec(x)
    chk.ok("analytic n=%d rc" % n, call(dsp.dspi_analytic, w) == 0)
    chk.close("analytic n=%d" % n, w.array(), a, rtol=TOL)

chk.done()
