"""Window shapes against scipy.signal.windows in the matching periodic or symmetric form,
noise bandwidths and scale factors against figures computed from the scipy windows, and every
window enumerator of dsp.h resolved by its name."""
import ctypes

import numpy as np
from scipy.signal import windows as sw

from rfpeer import Checker, Vec, call, declare, dsp, header

chk = Checker()
H = header("dsp")

MEAN, RMS, PEAK = H.DSP_WNORM_MEAN, H.DSP_WNORM_RMS, H.DSP_WNORM_PEAK
SYM, WIDTH, KEEP = H.DSP_WFLAG_SYMMETRIC, H.DSP_WFLAG_WIDTH, H.DSP_WFLAG_KEEP_ORDER
TUKEY = 24  # the Tukey window has an id but no enumerator

# "peak" coefficient rows of the cosine sums (ids 2 ... 13).
PEAK_ROWS = {
    H.DSP_WINDOW_HANN: [0.5, 0.5],
    H.DSP_WINDOW_HAMMING: [0.54, 0.46],
    H.DSP_WINDOW_BLACKMAN: [0.42, 0.5, 0.08],
    H.DSP_WINDOW_BLACKMAN_HARRIS3: [0.424383190860823, 0.497339753968089, 0.078277055171088],
    H.DSP_WINDOW_BLACKMAN_HARRIS4: [0.355768, 0.487396, 0.144232, 0.012604],
    H.DSP_WINDOW_GAUSSTOP: [0.3232153788984078, 0.47149214396487166, 0.1755341299514293, 0.028496990099716707,
        0.0012613570855745683],
    H.DSP_WINDOW_FLAT4: [0.239523981482822, 0.458092235226179, 0.258487878813733, 0.0438959044772663],
    H.DSP_WINDOW_FLATTOP: [0.213283237831627, 0.414006058783449, 0.279055911943774, 0.0861666667911267,
        0.00748812465002295],
    H.DSP_WINDOW_FLAT6: [0.191847568346755, 0.375972989750395, 0.28442588877861, 0.122742011293553,
         0.0237265428747444, 0.00128499895594193],
    H.DSP_WINDOW_FLAT7: [0.177865709213752, 0.350267506494545, 0.281638382006947, 0.144775183509154,
         0.0403343233670632, 0.00495730999606168, 0.000161585412477099],
    H.DSP_WINDOW_P501: [0.194193773561842, 0.380170365312055, 0.284064801584131, 0.118766633064811,
         0.0217289855238924, 0.00107544095326841],
    H.DSP_WINDOW_P601: [0.179324203849725, 0.352952756714861, 0.281965299769994, 0.142511435204976,
         0.0385717630030842, 0.0045365638065367, 0.00013797765082358],
}
# a0 of the flat tops' "mean" rows: their unit-mean form has mean a0, and the noise
# bandwidth of the library carries a0 squared.
FLAT_A0 = {H.DSP_WINDOW_FLAT4: 0.9994484, H.DSP_WINDOW_FLATTOP: 0.9996403,
           H.DSP_WINDOW_FLAT6: 0.999760855, H.DSP_WINDOW_FLAT7: 0.999820406,
           H.DSP_WINDOW_P501: 0.99974762, H.DSP_WINDOW_P601: 0.999813874}
NAMED = {H.DSP_WINDOW_HANN: sw.hann, H.DSP_WINDOW_HAMMING: sw.hamming,
         H.DSP_WINDOW_BLACKMAN: sw.blackman}
KAISER_BETA = [9.473960131326246, 10.751776690564654, 12.014077292090791,
               13.264372446115681, 14.505082414495599, 15.73795091271457]
GAUSS_SIGMA = [0.1583722, 0.1442161, 0.1328102]

EVEN = (8, 64, 1024, 4096)
ODD = (7, 63, 1001)


def shape(wid, flags, n, width=0.0):
    """The window in natural order: a vector of ones windowed without rotation."""
    v = Vec(np.ones(n))
    rc = call(dsp.dspi_window2, v, wid, flags | KEEP, float(width))
    if rc != 0:
        chk.ok("dspi_window2 id=%d flags=%#x n=%d" % (wid, flags, n), False, "rc=%d" % rc)
    return v.array()


def single(fn, n, *args):
    v = Vec(np.ones(n))
    rc = call(fn, v, *args)
    if rc != 0:
        chk.ok("single window rc", False, "rc=%d" % rc)
    return v.array()


def figure(fn, *args):
    out = ctypes.c_double(0.0)
    rc = call(fn, ctypes.byref(out), *args)
    return out.value if rc == 0 else None


def enbw_of(w):
    return len(w) * np.sum(w ** 2) / np.sum(w) ** 2


def centred_cosine(a, n):
    """The peak-centred periodic cosine sum, also for odd n (scipy's odd periodic form puts
    the centre between two samples)."""
    k = np.arange(n) - n // 2
    return sum(c * np.cos(2 * np.pi * j * k / n) for j, c in enumerate(a))


# Cosine sums, periodic.
for wid, row in PEAK_ROWS.items():
    for n in EVEN:
        got = shape(wid, PEAK, n)
        chk.close("cosine id=%d n=%d vs general_cosine" % (wid, n), got,
                  sw.general_cosine(n, row, sym=False), rtol=1e-14, atol=1e-15)
        if wid in NAMED:
            chk.close("cosine id=%d n=%d vs %s" % (wid, n, NAMED[wid].__name__), got,
                      NAMED[wid](n, sym=False), rtol=1e-14, atol=1e-15)
    for n in ODD:
        chk.close("cosine id=%d odd n=%d" % (wid, n), shape(wid, PEAK, n),
                  centred_cosine(row, n), rtol=1e-14, atol=1e-15)
    n = 4096
    w = sw.general_cosine(n, row, sym=False)
    chk.close("enbw id=%d" % wid, [figure(dsp.dsp_window_enbw, wid, n)],
              [enbw_of(w) * FLAT_A0.get(wid, 1.0) ** 2], rtol=1e-12)
    chk.close("rms factor id=%d" % wid, [figure(dsp.dsp_window_scale, wid, RMS, n)],
              [1.0 / np.sqrt(np.mean(w ** 2))], rtol=1e-12)

# Width: a cosine sum W = 2m points wide is the periodic 2m-point window in the middle.
for wid in (H.DSP_WINDOW_HANN, H.DSP_WINDOW_BLACKMAN_HARRIS4, H.DSP_WINDOW_FLATTOP):
    for n, m in ((64, 16), (1000, 100), (33, 8)):
        got = shape(wid, PEAK | WIDTH, n, 2 * m)
        want = np.zeros(n)
        want[n // 2 - m:n // 2 + m] = sw.general_cosine(2 * m, PEAK_ROWS[wid], sym=False)
        chk.close("width id=%d n=%d W=%d" % (wid, n, 2 * m), got, want, rtol=1e-14,
                  atol=1e-15)

# Triangle: scipy's periodic Bartlett for even n; 1 - 2|k|/n for odd n.
for n in EVEN:
    chk.close("bartlett n=%d" % n, shape(H.DSP_WINDOW_BARTLETT, PEAK, n),
              sw.bartlett(n, sym=False), rtol=1e-14, atol=1e-15)
for n in ODD:
    k = np.arange(n) - n // 2
    chk.close("triangle odd n=%d" % n, shape(H.DSP_WINDOW_BARTLETT, PEAK, n),
              1 - 2 * np.abs(k) / n, rtol=1e-13)

# Kaiser with the table's beta: symmetric for every n, periodic for even n.
for i, beta in enumerate(KAISER_BETA):
    wid = H.DSP_WINDOW_KAISER70 + i
    for n in EVEN + ODD:
        chk.close("kaiser id=%d n=%d sym" % (wid, n), shape(wid, PEAK | SYM, n),
                  sw.kaiser(n, beta, sym=True), rtol=1e-13)
    for n in EVEN:
        chk.close("kaiser id=%d n=%d periodic" % (wid, n), shape(wid, PEAK, n),
                  sw.kaiser(n, beta, sym=False), rtol=1e-13)

# Gaussian: sigma is a fraction of n; odd n is symmetric in both forms.
for i, sigma in enumerate(GAUSS_SIGMA):
    wid = H.DSP_WINDOW_GAUSS60 + i
    for n in EVEN + ODD:
        chk.close("gauss id=%d n=%d sym" % (wid, n), shape(wid, PEAK | SYM, n),
                  sw.gaussian(n, n * sigma, sym=True), rtol=1e-13)
    for n in EVEN:
        chk.close("gauss id=%d n=%d periodic" % (wid, n), shape(wid, PEAK, n),
                  sw.gaussian(n, n * sigma, sym=False), rtol=1e-13)
    for n in ODD:
        chk.close("gauss id=%d n=%d periodic odd" % (wid, n), shape(wid, PEAK, n),
                  sw.gaussian(n, n * sigma, sym=True), rtol=1e-13)

# Riemann: the main lobe of sin(t)/t, t = pi at n/2 from the centre.
for n in EVEN + ODD:
    x = np.arange(n) - n // 2
    chk.close("riemann n=%d" % n, shape(H.DSP_WINDOW_RIEMANN, PEAK, n), np.sinc(x / (n / 2)),
              rtol=1e-12, atol=1e-15)
    xs = np.arange(n) - (n - 1) / 2
    chk.close("riemann n=%d sym" % n, shape(H.DSP_WINDOW_RIEMANN, PEAK | SYM, n),
              np.sinc(xs / (n / 2)), rtol=1e-12, atol=1e-15)

# Tukey, taper ratio 0.25 (id 24) and other ratios of the single-window call.
for n in EVEN:
    chk.close("tukey id=24 n=%d" % n, shape(TUKEY, PEAK, n), sw.tukey(n, 0.25, sym=False),
              rtol=1e-14, atol=1e-15)
    for r in (0.1, 0.5, 0.9):
        chk.close("tukey r=%g n=%d" % (r, n),
                  single(dsp.dspi_window_tukey, n, float(r), PEAK | KEEP),
                  sw.tukey(n, r, sym=False), rtol=1e-14, atol=1e-15)

# Parametric calls.
for n in (64, 1001):
    chk.close("kaiser beta=4.2 n=%d" % n,
              single(dsp.dspi_window_kaiser, n, 4.2, PEAK | SYM | KEEP),
              sw.kaiser(n, 4.2, sym=True), rtol=1e-13)
    # Beyond ln(1e100) the Bessel function itself exceeds the export's saturation value; the
    # peak-normalised window is still exact up to the limit of 200 ln 10.
    for beta in (300.0, 450.0):
        chk.close("kaiser beta=%g n=%d" % (beta, n),
                  single(dsp.dspi_window_kaiser, n, beta, PEAK | SYM | KEEP),
                  sw.kaiser(n, beta, sym=True), rtol=1e-12)
    chk.close("gauss sigma=0.2 n=%d" % n,
              single(dsp.dspi_window_gauss, n, 0.2, PEAK | SYM | KEEP),
              sw.gaussian(n, 0.2 * n, sym=True), rtol=1e-13)

# Measured figures of the non-cosine windows: noise bandwidth, mean and rms factors, and the
# mean and rms that codes 0 and 1 give.
for wid in range(H.DSP_WINDOW_KAISER70, TUKEY + 1):
    for n in (64, 1024, 1001):
        w = shape(wid, PEAK, n)
        tag = "id=%d n=%d" % (wid, n)
        chk.close("enbw " + tag, [figure(dsp.dsp_window_enbw, wid, n)], [enbw_of(w)],
                  rtol=1e-12)
        chk.close("mean factor " + tag, [figure(dsp.dsp_window_scale, wid, MEAN, n)],
                  [1.0 / np.mean(w)], rtol=1e-12)
        chk.close("unit mean " + tag, [np.mean(shape(wid, MEAN, n))], [1.0], rtol=1e-12)
        chk.close("unit rms " + tag, [np.sqrt(np.mean(shape(wid, RMS, n) ** 2))], [1.0],
                  rtol=1e-12)

# Every window enumerator of dsp.h is a name dsp_window_from_str resolves to the same id,
# and the canonical name of each id leads back to it.
from_str = declare(dsp, "dsp_window_from_str", [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)])
to_str = declare(dsp, "dsp_window_to_str", [ctypes.c_int, ctypes.c_char_p, ctypes.c_int])
enumerators = H.names("DSP_WINDOW_")
chk.ok("window enumerators in dsp.h", len(enumerators) >= 24, "%d" % len(enumerators))
for name in enumerators:
    got = ctypes.c_int(-1)
    rc = from_str(name.encode(), ctypes.byref(got))
    chk.ok("dsp_window_from_str(%s)" % name, rc == 0 and got.value == H[name],
           "rc=%d id=%d, header %d" % (rc, got.value, H[name]))
for wid in sorted({H[name] for name in enumerators}):
    buf = ctypes.create_string_buffer(64)
    got = ctypes.c_int(-1)
    rc = to_str(wid, buf, len(buf))
    back = from_str(buf.value, ctypes.byref(got)) if rc == 0 else -1
    chk.ok("dsp_window_to_str(%d) = %r and back" % (wid, buf.value.decode()),
           back == 0 and got.value == wid, "rc=%d back=%d id=%d" % (rc, back, got.value))

chk.done()
