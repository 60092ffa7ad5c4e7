"""Times the network-analyzer corrections written with numpy, vectorised over the frequency points
as scikit-rf applies them, for bench_dsp_vna (which runs this script in the same run and prints
the figures beside its own). Output: one line per correction, "<name> <seconds per call>", the
best of several repeats.

    python3 numpy_vna.py [points]
"""
import sys
import timeit
import warnings

import numpy as np

points = int(sys.argv[1]) if len(sys.argv) > 1 else 10001
rng = np.random.default_rng(1)


def cplx(r):
    return r * rng.uniform(0.2, 1, points) * np.exp(2j * np.pi * rng.uniform(0, 1, points))


ed, es, er, m = cplx(0.1), cplx(0.2), 0.9 + cplx(0.1), cplx(0.9)


def correct_1port():
    d = m - ed
    return d / (d * es + er)


# Twelve terms and four measurements; the correction is scikit-rf's TwelveTerm.apply_cal.
Edf, Esf, Erf, Etf, Elf, Eif = cplx(0.1), cplx(0.2), 0.9 + cplx(0.1), 0.8 + cplx(0.1), \
    cplx(0.2), cplx(1e-3)
Edr, Esr, Err, Etr, Elr, Eir = cplx(0.1), cplx(0.2), 0.9 + cplx(0.1), 0.8 + cplx(0.1), \
    cplx(0.2), cplx(1e-3)
s11, s12, s21, s22 = cplx(0.7), cplx(0.9), cplx(0.9), cplx(0.7)


def correct_2port():
    out = np.empty((points, 2, 2), complex)
    D = (1 + (s11 - Edf) / (Erf) * Esf) * (1 + (s22 - Edr) / (Err) * Esr) - \
        ((s21 - Eif) / (Etf)) * ((s12 - Eir) / (Etr)) * Elf * Elr
    out[:, 0, 0] = (((s11 - Edf) / (Erf)) * (1 + (s22 - Edr) / (Err) * Esr) -
                    Elf * ((s21 - Eif) / (Etf)) * (s12 - Eir) / (Etr)) / D
    out[:, 1, 1] = (((s22 - Edr) / (Err)) * (1 + (s11 - Edf) / (Erf) * Esf) -
                    Elr * ((s21 - Eif) / (Etf)) * (s12 - Eir) / (Etr)) / D
    out[:, 1, 0] = (((s21 - Eif) / (Etf)) * (1 + ((s22 - Edr) / (Err)) * (Esr - Elf))) / D
    out[:, 0, 1] = (((s12 - Eir) / (Etr)) * (1 + ((s11 - Edf) / (Erf)) * (Esf - Elr))) / D
    return out


def best(fn):
    t = timeit.Timer(fn)
    n, _ = t.autorange()
    return min(t.repeat(repeat=7, number=n)) / n


print("numpy_correct1port %.9g" % best(correct_1port))
print("numpy_correct2port %.9g" % best(correct_2port))

# scikit-rf itself, Network objects included, for reference.
try:
    warnings.filterwarnings("ignore")
    import skrf

    freq = skrf.Frequency(1, 2, points, "ghz")
    coefs = {"forward directivity": Edf, "forward source match": Esf,
             "forward reflection tracking": Erf, "forward transmission tracking": Etf,
             "forward load match": Elf, "forward isolation": Eif,
             "reverse directivity": Edr, "reverse source match": Esr,
             "reverse reflection tracking": Err, "reverse transmission tracking": Etr,
             "reverse load match": Elr, "reverse isolation": Eir}
    cal = skrf.TwelveTerm.from_coefs(freq, coefs)
    meas = skrf.Network(frequency=freq, s=np.stack([s11, s12, s21, s22], 1).reshape(-1, 2, 2))
    cal.apply_cal(meas)
    print("skrf_twelveterm_apply_cal %.9g" % best(lambda: cal.apply_cal(meas)))
except Exception as e:  # the numpy figures stand on their own
    print("# scikit-rf not timed: %s" % e, file=sys.stderr)
