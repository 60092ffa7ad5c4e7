"""Whole sweeps through the sequencer's exports against a numpy model of the same pipeline:
window, centred zero padding, transform, the bins kept around each LO, power normalised by
the window and padding gains, and the average (on each scale) and peak detectors over the
buckets that lie inside one step."""
import ctypes
import os

import numpy as np

from rfpeer import Checker, header, load

probe = ctypes.CDLL(os.path.join(os.path.dirname(load("ostrel")._name), "libostrel_probe.so"))
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
FP = ctypes.POINTER(ctypes.c_float)
I = ctypes.c_int
C = ctypes.c_char


class AcqInfo(ctypes.Structure):
    _fields_ = [("band", I), ("valuesPerSample", I), ("reversed", I), ("inverted", I),
                ("hasB", I), ("unused", I), ("ifOffsetA", D), ("ifOffsetB", D)]


probe.startupSA.restype = ctypes.c_void_p
probe.startupSA.argtypes = [I]
probe.updateSeqMo.argtypes = [D, D, I, I, I, D, I, I, D, C, C, C, ctypes.c_char_p]
probe.clickSeqMo.argtypes = [I, ctypes.c_char_p]
probe.todoSeqMo.argtypes = [ctypes.POINTER(I), DP, DP, ctypes.POINTER(ctypes.c_ssize_t),
                            ctypes.c_char_p]
probe.depositAcquisition.argtypes = [DP, ctypes.POINTER(AcqInfo), DP]
probe.getNewTraceData.argtypes = [FP]
probe.probe_plan.argtypes = [DP, DP]

SPAN, POINTS, RATE = 5e6, 137, 2.5e6
H = header("ostrel")
AVERAGE, PEAK = H.OSTREL_DETECTOR_AVERAGE, H.OSTREL_DETECTOR_PEAK
DB, POWER, VOLTAGE = H.OSTREL_SCALE_DB, H.OSTREL_SCALE_POWER, H.OSTREL_SCALE_VOLTAGE


def plan():
    fig = np.zeros(12)
    window = np.zeros(1 << 20)
    probe.probe_plan(fig.ctypes.data_as(DP), window.ctypes.data_as(DP))
    keys = ("L", "N", "n", "delta", "bucket", "step", "first", "steps", "points", "rate",
            "gain", "enbw")
    p = dict(zip(keys, fig))
    for k in ("L", "N", "n", "steps", "points"):
        p[k] = int(p[k])
    p["window"] = window[:p["L"]].copy()
    return p


def sweep(tones, noise, seed):
    """One sweep; returns the trace and the (LO, record) of every acquisition."""
    rng = np.random.default_rng(seed)
    trace = np.zeros(POINTS + 4, dtype=np.float32)
    records = []
    lo, length, begun = 0.0, 0, False
    ident, v1, v2, v3, flag = I(), D(), D(), ctypes.c_ssize_t(), ctypes.create_string_buffer(1)
    for _ in range(10000):
        if probe.clickSeqMo(-1, None) != H.OSTREL_CLICK_REQUEST:
            break
        code = probe.todoSeqMo(ctypes.byref(ident), ctypes.byref(v1), ctypes.byref(v2),
                               ctypes.byref(v3), flag)
        if code == H.OSTREL_REQUEST_SWEEP and begun:
            break
        begun = True
        if code == H.OSTREL_REQUEST_TUNE:
            lo = v1.value
        elif code == H.OSTREL_REQUEST_ACQUIRE:
            length = v3.value
        elif code == H.OSTREL_REQUEST_DEPOSIT:
            t = np.arange(length) / RATE
            x = np.zeros(length, dtype=complex)
            for f, a in tones:
                if abs(f - lo) < RATE / 2:
                    x += a * np.exp(2j * np.pi * (f - lo) * t)
            x += noise / np.sqrt(2) * (rng.standard_normal(length) +
                                       1j * rng.standard_normal(length))
            inter = np.empty(2 * length)
            inter[0::2], inter[1::2] = x.real, x.imag
            info = AcqInfo()
            assert probe.depositAcquisition(inter.ctypes.data_as(DP), ctypes.byref(info), None)
            records.append((lo, x))
        elif code == H.OSTREL_REQUEST_TRACE:
            probe.getNewTraceData(trace.ctypes.data_as(FP))
        if probe.clickSeqMo(ident.value, None) == H.OSTREL_CLICK_COMPLETE:
            break
    return trace, records


def kept_bins(p, x):
    """The kept bins of one record in dB, bin i at (i - n // 2) delta from the LO."""
    big_n, n = p["N"], p["n"]
    spectrum = np.fft.fftshift(np.fft.fft(x * p["window"], big_n))
    power = np.abs(spectrum) ** 2 / (p["gain"] * p["L"]) ** 2
    start = big_n // 2 - n // 2
    return 10 * np.log10(np.maximum(power[start:start + n], 1e-17))


def model(p, records, detector, scale):
    """Buckets that lie inside the core of one step, by bucket index."""
    n, delta, bucket = p["n"], p["delta"], p["bucket"]
    x = bucket / delta
    half = p["step"] / delta * 0.5
    lb, ub = n // 2 - half, n // 2 + half
    out = {}
    for lo, rec in records:
        y = kept_bins(p, rec)
        for k in range(POINTS):
            pos = (k - (POINTS - 1) / 2) * bucket - lo
            c = pos / delta + n // 2
            if not (c - x / 2 > lb + 1 and c + x / 2 < ub - 1):
                continue
            if detector == AVERAGE:
                lin = {DB: y, POWER: 10 ** (y / 10), VOLTAGE: 10 ** (y / 20)}[scale]
                a, b = max(lb, c - x / 2), min(ub, c + x / 2)
                s = w = 0.0
                for j in range(int(np.floor(a + 0.5)), int(np.floor(b + 0.5)) + 1):
                    wt = min(b, j + 0.5) - max(a, j - 0.5)
                    if wt > 0:
                        s += wt * lin[j]
                        w += wt
                v = s / w
                if scale != DB:
                    v = (10 if scale == POWER else 20) * np.log10(max(v, 1e-100))
            else:
                lo_i = int(max(np.ceil(c - x / 2), np.ceil(lb)))
                hi_i = int(min(np.floor(c + x / 2), np.floor(ub)))
                j = lo_i + int(np.argmax(y[lo_i:hi_i + 1]))
                v = y[j]
                if lo_i < j < hi_i:
                    a, bb = y[j], y[j - 1] - y[j + 1]
                    cc = 2 * (y[j - 1] + y[j + 1]) - 4 * a
                    v = a - bb * (bb / cc if cc else 0.0) / 4
            out[k] = v
    return out


chk = Checker()
assert probe.startupSA(0)
tones = [(-1.7e6, 0.3), (-0.61e6, 0.01), (0.05e6, 0.1), (0.93e6, 1.0), (2.2e6, 0.03)]
cases = [(50e3, AVERAGE, DB), (50e3, AVERAGE, POWER), (50e3, AVERAGE, VOLTAGE),
         (1e3, AVERAGE, DB), (1e3, AVERAGE, POWER), (1e3, AVERAGE, VOLTAGE), (1e3, PEAK, POWER)]
for rbw, detector, scale in cases:
    adjusted = ctypes.create_string_buffer(1)
    probe.stopSeqMo()
    assert probe.updateSeqMo(SPAN, rbw, POINTS, detector, scale, RATE, 1, 1,
                             H.OSTREL_DEFAULT_USABLE_PERCENT, b"\0", b"\0", b"\0", adjusted) == 0
    p = plan()
    trace, records = sweep(tones, 1e-3, 17)
    chk.equal("rbw %g: every step acquired" % rbw, len(records), p["steps"])
    expected = model(p, records, detector, scale)
    idx = np.array(sorted(expected))
    got = trace[idx].astype(float)
    want = np.array([expected[k] for k in idx])
    name = "rbw %g detector %d scale %d (%d buckets)" % (rbw, detector, scale, len(idx))
    chk.equal(name + ": most buckets modelled", len(idx) > POINTS * 0.6, True)
    chk.close(name, got, want, rtol=2e-6)
    chk.equal(name + ": canary", float(trace[POINTS]), 0.0)
probe.terminateSA()
chk.done()
