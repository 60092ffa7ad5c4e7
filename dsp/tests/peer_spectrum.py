"""Windowed spectrum front ends against numpy.fft of the same block, windowed with the scipy
window, centred on the time origin and zero-padded in the middle."""
import numpy as np
from scipy.signal import windows as sw

from rfpeer import Checker, Vec, call, dsp, header

chk = Checker()
rng = np.random.default_rng(4711)

H = header("dsp")
TWO_SIDED, NO_WINDOW, CENTERED = H.DSPH_TWO_SIDED, H.DSPH_NO_WINDOW, H.DSPH_CENTERED
HANN, KAISER80 = H.DSP_WINDOW_HANN, H.DSP_WINDOW_KAISER80


def split_pad(y, m):
    """Zeros in the middle: the first ceil(d/2) samples stay, the last floor(d/2) go to the end,
    scaled by m / d (the mean is kept)."""
    d = len(y)
    out = np.zeros(m, dtype=y.dtype)
    head = (d + 1) // 2
    out[:head] = y[:head]
    out[m - (d - head):] = y[head:]
    return out * (m / d)


def expected(x, w, m, two_sided):
    """Window (unit mean, natural order), centre to index 0, pad, transform, scale."""
    n = len(x)
    y = x * w
    if not two_sided:
        y = y * 2.0
    y = np.roll(y, -(n // 2))
    spectrum = np.fft.fft(split_pad(y, m)) / m
    if two_sided or np.iscomplexobj(x):
        return np.fft.fftshift(spectrum)
    return spectrum[:m // 2 + 1]


def front_end(x, nfft, window, flags):
    out = Vec()
    rc = call(dsp.dsph_fft, Vec(x), out, nfft, 1.0, window, flags)
    chk.ok("dsph_fft rc n=%d window=%d flags=%#x" % (len(x), window, flags), rc == 0)
    return out.array()


for n in (1000, 1024, 777):
    m = 1 << int(np.ceil(np.log2(n)))
    x = rng.normal(size=n)
    z = rng.normal(size=n) + 1j * rng.normal(size=n)
    # Odd periodic windows peak on the centre sample, half a sample off scipy's odd form.
    if n % 2 == 0:
        hann = sw.hann(n, sym=False) * 2.0
    else:
        hann = 1.0 + np.cos(2 * np.pi * (np.arange(n) - n // 2) / n)
    # The Kaiser window is periodic over the block; scipy's periodic form matches for even n.
    kaiser = sw.kaiser(n, 10.751776690564654, sym=False)
    kaiser /= np.mean(kaiser)
    tag = "n=%d" % n
    chk.close("hann one-sided " + tag, front_end(x, 0, HANN, 0), expected(x, hann, m, False),
              rtol=1e-12)
    chk.close("hann two-sided " + tag, front_end(x, 0, HANN, TWO_SIDED),
              expected(x, hann, m, True), rtol=1e-12)
    chk.close("hann complex " + tag, front_end(z, 0, HANN, 0), expected(z, hann, m, False),
              rtol=1e-12)
    chk.close("no window centred " + tag, front_end(x, 0, HANN, NO_WINDOW),
              expected(x, np.ones(n), m, False), rtol=1e-12)
    if n % 2 == 0:
        chk.close("kaiser80 " + tag, front_end(x, 0, KAISER80, 0),
                  expected(x, kaiser, m, False), rtol=1e-12)
    # Uniform window without centring: the time origin is the first sample, zeros at the end.
    want = np.fft.fft(np.concatenate([2.0 * x, np.zeros(m - n)]) * (m / n))[:m // 2 + 1] / m
    chk.close("uniform " + tag, front_end(x, 0, 0, 0), want, rtol=1e-12)

    # dsph_dft: the same at the block's own length, no padding.
    out = Vec()
    rc = call(dsp.dsph_dft, Vec(x), out, HANN, 0)
    y = np.roll(x * hann * 2.0, -(n // 2))
    chk.ok("dsph_dft rc " + tag, rc == 0)
    chk.close("dsph_dft hann " + tag, out.array(), (np.fft.fft(y) / n)[:n // 2 + 1], rtol=1e-11)

chk.done()
