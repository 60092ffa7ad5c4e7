"""Curve fit against numpy.polyfit and numpy.linalg.lstsq on random data."""
import ctypes

import numpy as np

from rfpeer import Checker, load, rel_rms

lib = load("ostrel")
D = ctypes.c_double
DP = ctypes.POINTER(ctypes.c_double)
lib.performCurveFit.argtypes = [ctypes.c_int, DP, DP, ctypes.c_int]
lib.performCurveFit.restype = None
lib.responseOfCurveFit.argtypes = [D]
lib.responseOfCurveFit.restype = D
lib.coefficientsOfCurveFit.argtypes = [DP, DP]
lib.coefficientsOfCurveFit.restype = None
lib.purgeCurveFitResources.restype = None


def ptr(a):
    return a.ctypes.data_as(DP)


def fit(x, y, order):
    x = np.ascontiguousarray(x, dtype=float)
    y = np.ascontiguousarray(y, dtype=float)
    lib.performCurveFit(len(x), ptr(x), ptr(y), order)
    centre = D(0.0)
    c = np.zeros(order + 1)
    lib.coefficientsOfCurveFit(ctypes.byref(centre), ptr(c))
    resp = np.array([lib.responseOfCurveFit(float(t)) for t in x])
    return centre.value, c, resp


chk = Checker()
rng = np.random.default_rng(2024)
worst = {"resp": 0.0, "coef": 0.0}
for label, lo, hi in (("unit", -1.0, 1.0), ("1GHz", 1e9 - 5e6, 1e9 + 5e6)):
    for order in range(0, 9):
        n = 40 + 7 * order
        x = np.sort(rng.uniform(lo, hi, n))
        y = rng.normal(size=n) + np.cos(3 * (x - lo) / (hi - lo))
        centre, c, resp = fit(x, y, order)
        half = 0.5 * (x.max() - x.min())
        t = (x - centre) / half
        # numpy in the normalised variable, where the problem is well conditioned
        p = np.polyfit(t, y, order)
        want_resp = np.polyval(p, t)
        want_c = p[::-1] / half ** np.arange(order + 1)
        e_resp = rel_rms(resp, want_resp)
        # coefficients compared in the normalised basis
        e_coef = rel_rms(c * half ** np.arange(order + 1), want_c * half ** np.arange(order + 1))
        worst["resp"] = max(worst["resp"], e_resp)
        worst["coef"] = max(worst["coef"], e_coef)
        chk.ok("polyfit %s order %d" % (label, order),
               abs(centre - 0.5 * (x.max() + x.min())) <= 1e-15 * abs(centre) + 1e-300
               and e_resp < 1e-10 and e_coef < 1e-9,
               "resp rel_rms=%.2g coef rel_rms=%.2g" % (e_resp, e_coef))

# Rank-deficient: order 5 through 3 distinct abscissas. Singular values below 1e-5 of the
# largest are dropped, as lstsq does with rcond=1e-5: the minimum-norm solution.
x = np.repeat([-2.0, 0.5, 4.0], 4) + 0.0
y = rng.normal(size=x.size)
centre, c, resp = fit(x, y, 5)
scale = 2.0 / (x.max() - x.min())
t = (x - centre) * scale
a, *_ = np.linalg.lstsq(np.vander(t, 6, increasing=True), y, rcond=1e-5)
want_c = a * scale ** np.arange(6)
chk.close("rank-deficient minimum norm (lstsq rcond=1e-5)", c * scale ** -np.arange(6.0),
          want_c * scale ** -np.arange(6.0), rtol=1e-9)
chk.close("rank-deficient responses are the group means", resp,
          np.repeat([y[0:4].mean(), y[4:8].mean(), y[8:12].mean()], 4), rtol=1e-10)

# Full-rank lstsq on the design matrix in the normalised variable, many points.
x = rng.uniform(-3.0, 7.0, 1000)
y = np.sin(x) + 0.01 * rng.normal(size=x.size)
centre, c, resp = fit(x, y, 7)
scale = 2.0 / (x.max() - x.min())
t = (x - centre) * scale
a, *_ = np.linalg.lstsq(np.vander(t, 8, increasing=True), y, rcond=None)
chk.close("lstsq 1000 points order 7 coefficients", c / scale ** np.arange(8), a, rtol=1e-10)

print("worst relative rms: responses %.2g, coefficients %.2g" % (worst["resp"], worst["coef"]))
lib.purgeCurveFitResources()
chk.done()
