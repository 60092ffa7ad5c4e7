"""Cross-checks of the network-analyzer correction against scikit-rf and numpy.

1-port: random physical error terms, three non-ideal standards and a DUT; Compute1PortTerms
must recover the terms, Correct1Port the DUT, and both must agree with scikit-rf's OnePort
calibration of the same data. 2-port: 12-term measurements of a random DUT synthesised by
scikit-rf (checked against an independent numpy forward model); Correct2Port must recover the
DUT and agree with scikit-rf's TwelveTerm correction, the closed form and the numpy matrix form
N (I + E o N)^-1. invert and MatrixMult against numpy.linalg for n = 1 ... 8.
"""
import ctypes
import warnings

import numpy as np

from rfpeer import Checker, dsp, ptr

warnings.filterwarnings("ignore")  # scikit-rf's from_coefs builds a dummy calibration
import skrf  # noqa: E402

C = ctypes.POINTER(ctypes.c_double)
I = ctypes.c_int

dsp.Compute1PortTerms.argtypes = [C] * 6 + [I, I]
dsp.Compute1PortTerms.restype = None
dsp.Correct1Port.argtypes = [C] * 5 + [I, I]
dsp.Correct1Port.restype = I
dsp.Correct2Port.argtypes = [C] * 20 + [I, I]
dsp.Correct2Port.restype = I
dsp.invert.argtypes = [C, I]
dsp.invert.restype = I
dsp.MatrixMult.argtypes = [C, C, C, I, I, I]
dsp.MatrixMult.restype = I

chk = Checker()
rng = np.random.default_rng(20240607)
F = 401
freq = skrf.Frequency(1.0, 6.0, F, "ghz")
f = freq.f


def cplx(r, size=F):
    """Random complex values of modulus below r."""
    return r * np.sqrt(rng.uniform(0, 1, size)) * np.exp(2j * np.pi * rng.uniform(0, 1, size))


def delay(tau):
    return np.exp(-2j * np.pi * f * tau)


def worst_rel(got, want):
    return float(np.max(np.abs(got - want) / np.maximum(np.abs(want), 1e-300)))


def net(s):
    return skrf.Network(frequency=freq, s=s.reshape(-1, 1, 1))


# ---- 1-port ---------------------------------------------------------------------------------

e00 = cplx(0.1)
es = cplx(0.2)
er = (0.8 + 0.15 * rng.uniform(0, 1, F)) * delay(0.31e-9)
short = -0.995 * delay(2 * 12e-12)
open_ = 0.998 * delay(2 * 9e-12) + cplx(0.01)
load = cplx(0.03)
actual = [short, open_, load]


def measure(g):
    return e00 + er * g / (1 - es * g)


meas = [measure(g) for g in actual]
dut = cplx(0.9)
dut_meas = measure(dut)

terms = [np.ascontiguousarray(m.copy()) for m in meas]
acts = [np.ascontiguousarray(g) for g in actual]
dsp.Compute1PortTerms(*(ptr(t) for t in terms), *(ptr(g) for g in acts), 0, F)
ours = dict(zip(["directivity", "source match", "reflection tracking"], terms))
for name, want in zip(ours, [e00, es, er]):
    chk.close("1-port %s recovered" % name, ours[name], want, rtol=1e-12)

corrected = np.zeros(F, complex)
n = dsp.Correct1Port(ptr(ours["directivity"]), ptr(ours["source match"]),
                     ptr(ours["reflection tracking"]), ptr(dut_meas), ptr(corrected), 0, F)
chk.ok("Correct1Port returns the point count", n == F, str(n))
chk.close("1-port DUT recovered", corrected, dut, rtol=1e-12)

cal = skrf.OnePort(measured=[net(m) for m in meas], ideals=[net(g) for g in actual])
sk_worst = 0.0
for name in ours:
    w = worst_rel(ours[name], cal.coefs[name])
    sk_worst = max(sk_worst, w)
    chk.ok("1-port %s vs scikit-rf" % name, w < 1e-11, "worst rel %.3g" % w)
sk_dut = cal.apply_cal(net(dut_meas)).s[:, 0, 0]
w = worst_rel(corrected, sk_dut)
sk_worst = max(sk_worst, w)
chk.ok("Correct1Port vs scikit-rf apply_cal", w < 1e-11, "worst rel %.3g" % w)
print("scikit-rf 1-port agreement: worst relative error %.3g" % sk_worst)

# ---- 2-port (12-term) -----------------------------------------------------------------------

coefs = {
    "forward directivity": cplx(0.1), "reverse directivity": cplx(0.1),
    "forward source match": cplx(0.2), "reverse source match": cplx(0.2),
    "forward load match": cplx(0.2), "reverse load match": cplx(0.2),
    "forward reflection tracking": 0.9 * delay(0.4e-9) + cplx(0.05),
    "reverse reflection tracking": 0.85 * delay(0.5e-9) + cplx(0.05),
    "forward transmission tracking": 0.8 * delay(0.45e-9) + cplx(0.05),
    "reverse transmission tracking": 0.82 * delay(0.47e-9) + cplx(0.05),
    "forward isolation": cplx(1e-3), "reverse isolation": cplx(1e-3),
}
S = np.empty((F, 2, 2), complex)
S[:, 0, 0], S[:, 1, 1] = cplx(0.7), cplx(0.7)
S[:, 1, 0] = 0.9 * delay(0.8e-9) + cplx(0.05)
S[:, 0, 1] = S[:, 1, 0] * (1 + cplx(0.05))  # nearly reciprocal
sk12 = skrf.TwelveTerm.from_coefs(freq, coefs)
Mm = sk12.embed(skrf.Network(frequency=freq, s=S)).s

# Independent forward model of the same 12 terms.
k = coefs
det = S[:, 0, 0] * S[:, 1, 1] - S[:, 0, 1] * S[:, 1, 0]
d1 = 1 - k["forward source match"] * S[:, 0, 0] - k["forward load match"] * S[:, 1, 1] \
    + k["forward source match"] * k["forward load match"] * det
d2 = 1 - k["reverse load match"] * S[:, 0, 0] - k["reverse source match"] * S[:, 1, 1] \
    + k["reverse source match"] * k["reverse load match"] * det
fwd = np.empty_like(S)
fwd[:, 0, 0] = k["forward directivity"] + k["forward reflection tracking"] * (
    S[:, 0, 0] - k["forward load match"] * det) / d1
fwd[:, 1, 0] = k["forward isolation"] + k["forward transmission tracking"] * S[:, 1, 0] / d1
fwd[:, 1, 1] = k["reverse directivity"] + k["reverse reflection tracking"] * (
    S[:, 1, 1] - k["reverse load match"] * det) / d2
fwd[:, 0, 1] = k["reverse isolation"] + k["reverse transmission tracking"] * S[:, 0, 1] / d2
chk.close("12-term synthesis: scikit-rf embed vs numpy forward model", Mm, fwd, rtol=1e-14)

# Matrix arrays in the order 11, 12, 21, 22.
T = [k["forward reflection tracking"], k["reverse transmission tracking"],
     k["forward transmission tracking"], k["reverse reflection tracking"]]
E = [k["forward source match"], k["reverse load match"], k["forward load match"],
     k["reverse source match"]]
X = [k["forward directivity"], k["reverse isolation"], k["forward isolation"],
     k["reverse directivity"]]
M = [Mm[:, 0, 0], Mm[:, 0, 1], Mm[:, 1, 0], Mm[:, 1, 1]]
ins = [np.ascontiguousarray(a) for a in T + E + X + M]
outs = [np.full(F, np.nan + 0j) for _ in range(4)]
n = dsp.Correct2Port(*(ptr(a) for a in ins), *(ptr(o) for o in outs), 0, F)
chk.ok("Correct2Port returns the point count", n == F, str(n))
ours2 = np.stack(outs, axis=1).reshape(F, 2, 2)
chk.close("2-port DUT recovered", ours2, S, rtol=1e-12)

sk_cor = sk12.apply_cal(skrf.Network(frequency=freq, s=Mm)).s
w2 = worst_rel(ours2, sk_cor)
chk.ok("Correct2Port vs scikit-rf TwelveTerm apply_cal", w2 < 1e-11, "worst rel %.3g" % w2)
print("scikit-rf 2-port agreement: worst relative error %.3g" % w2)

N = np.stack([(M[i] - X[i]) / T[i] for i in range(4)], axis=1).reshape(F, 2, 2)
En = np.stack(E, axis=1).reshape(F, 2, 2)
matrix_form = N @ np.linalg.inv(np.eye(2) + En * N)
chk.close("Correct2Port vs numpy N (I + E o N)^-1", ours2, matrix_form, rtol=1e-13)
N11, N12, N21, N22 = (N[:, 0, 0], N[:, 0, 1], N[:, 1, 0], N[:, 1, 1])
E11, E12, E21, E22 = E
dt = (1 + N11 * E11) * (1 + N22 * E22) - N12 * N21 * E12 * E21
closed = np.stack([(N11 * (1 + N22 * E22) - E21 * N21 * N12) / dt,
                   N12 * (1 + N11 * (E11 - E12)) / dt,
                   N21 * (1 + N22 * (E22 - E21)) / dt,
                   (N22 * (1 + N11 * E11) - E12 * N21 * N12) / dt], axis=1).reshape(F, 2, 2)
chk.close("Correct2Port vs the closed form", ours2, closed, rtol=1e-13)

# A sub-range touches nothing outside it; null outputs are skipped.
part = [np.full(F, 7 + 7j) for _ in range(4)]
dsp.Correct2Port(*(ptr(a) for a in ins), ptr(part[0]), None, ptr(part[2]), None, 100, 150)
inside = np.stack([part[0][100:150], part[2][100:150]], axis=1)
chk.close("Correct2Port sub-range", inside, ours2[100:150].reshape(-1, 4)[:, [0, 2]],
          rtol=1e-15)
chk.ok("Correct2Port writes only its range",
       np.all(part[0][:100] == 7 + 7j) and np.all(part[0][150:] == 7 + 7j)
       and np.all(part[1] == 7 + 7j))

# ---- invert and MatrixMult ------------------------------------------------------------------

inv_worst = 0.0
for size in range(1, 9):
    for trial in range(20):
        a = rng.normal(size=(size, size)) + 1j * rng.normal(size=(size, size))
        z = np.ascontiguousarray(a.copy())
        r = dsp.invert(ptr(z), size)
        want = np.linalg.inv(a)
        err = float(np.max(np.abs(z - want)) / np.max(np.abs(want)))
        if np.linalg.cond(a) < 1e6:
            inv_worst = max(inv_worst, err / np.linalg.cond(a))
            if r != 1 or err > 1e-15 * np.linalg.cond(a) * size:
                chk.ok("invert n=%d trial %d" % (size, trial), False, "r=%d err=%.3g" % (r, err))
    # Singular: a row that is a combination of two others, or a zero column.
    if size >= 2:
        for kind in ("combination", "zero column"):
            a = rng.normal(size=(size, size)) + 1j * rng.normal(size=(size, size))
            if kind == "zero column":
                a[:, rng.integers(size)] = 0
            else:
                a[-1] = a[0] * (0.5 - 0.25j) + (a[1] if size > 2 else 0)
            z = np.ascontiguousarray(a.copy())
            r = dsp.invert(ptr(z), size)
            chk.ok("invert n=%d singular (%s)" % (size, kind),
                   r == 0 and np.array_equal(z, a), "r=%d" % r)
chk.ok("invert n=1..8 vs numpy.linalg.inv", inv_worst < 1e-15,
       "worst error / condition number %.3g" % inv_worst)

mm_ok = True
for rows in range(1, 9):
    for inner in range(0, rows + 1):
        for cols in (1, 2, 5):
            a = np.ascontiguousarray(rng.normal(size=(rows, inner))
                                     + 1j * rng.normal(size=(rows, inner)))
            b = np.ascontiguousarray(rng.normal(size=(inner, cols))
                                     + 1j * rng.normal(size=(inner, cols)))
            out = np.zeros(rows * cols, complex)
            r = dsp.MatrixMult(ptr(a), ptr(b), ptr(out), rows, inner, cols)
            got = out.reshape(cols, rows).T  # column by column
            if r != rows * cols or not np.allclose(got, a @ b, rtol=1e-14, atol=1e-14):
                mm_ok = False
                print("MatrixMult %dx%d * %dx%d: r=%d" % (rows, inner, inner, cols, r))
chk.ok("MatrixMult rows x inner x cols (1..8) vs numpy, column-by-column output", mm_ok)
a = np.ascontiguousarray(np.ones((2, 3), complex))
b = np.ascontiguousarray(np.ones((3, 1), complex))
out = np.full(6, 5 + 5j)
chk.ok("MatrixMult rows < inner gives -1 untouched",
       dsp.MatrixMult(ptr(a), ptr(b), ptr(out), 2, 3, 1) == -1 and np.all(out == 5 + 5j))

chk.done()
