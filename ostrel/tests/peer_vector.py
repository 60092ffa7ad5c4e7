"""Transform slots of the managed vectors against numpy.fft, the axis step included."""
import ctypes
import os

import numpy as np

from rfpeer import Checker, load, rng

probe = ctypes.CDLL(os.path.join(os.path.dirname(load("ostrel")._name), "libostrel_probe.so"))
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int
IP = ctypes.POINTER(ctypes.c_int)
probe.probe_transform.argtypes = [DP, I, I, D, I, I, DP, IP, DP, IP]


def transform(values, slot, step=1e-3, unit=0):
    values = np.asarray(values)
    cplx = np.iscomplexobj(values)
    flat = np.empty(values.size * (2 if cplx else 1))
    if cplx:
        flat[0::2], flat[1::2] = values.real, values.imag
    else:
        flat[:] = values
    out = np.zeros(2 * values.size + 2)
    oc, ostep, ounit = I(), D(), I()
    n = probe.probe_transform(flat.ctypes.data_as(DP), values.size, int(cplx), step, unit, slot,
                              out.ctypes.data_as(DP), ctypes.byref(oc), ctypes.byref(ostep),
                              ctypes.byref(ounit))
    if n < 0:
        return None, ostep.value, ounit.value
    res = out[0:2 * n:2] + 1j * out[1:2 * n:2] if oc.value else out[:n]
    return res, ostep.value, ounit.value


chk = Checker()
gen = rng(7)
for n in (1, 2, 5, 6, 12, 64, 100, 1000, 1024, 4095):
    for cplx in (False, True):
        x = gen.standard_normal(n) + (1j * gen.standard_normal(n) if cplx else 0)
        kind = "complex" if cplx else "real"
        got, step, unit = transform(x, 1, step=2.5e-4, unit=0)
        want = np.fft.fft(x) / n
        chk.close("fft %s N=%d" % (kind, n), got, want, rtol=1e-12)
        chk.ok("fft %s N=%d step and unit" % (kind, n),
               abs(step - 1.0 / (n * 2.5e-4)) <= 1e-12 * step and unit == 1,
               "step %.6g unit %d" % (step, unit))
        if cplx:
            back, step, _ = transform(x, 3, step=50.0, unit=1)
            chk.close("ifft N=%d" % n, back, np.fft.ifft(x) * n, rtol=1e-12)
            chk.ok("ifft N=%d step" % n, abs(step - 1.0 / (n * 50.0)) <= 1e-12 * step)
    if n > 1:
        x = gen.standard_normal(n)
        got, _, _ = transform(x, 2)
        chk.close("rfft N=%d" % n, got, np.fft.rfft(x) / n, rtol=1e-12)
        if n % 2 == 0:
            spectrum = np.fft.rfft(x) / n
            back, _, _ = transform(spectrum, 4)
            chk.close("irfft N=%d" % n, back, x, rtol=1e-12)
chk.done()
