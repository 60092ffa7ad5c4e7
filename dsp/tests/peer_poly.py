"""Polynomial roots against numpy.roots on random polynomials of degree 1 ... 12: random
coefficients, complex pairs, repeated roots and coefficients spread over many decades.

Every root must have a small backward error |p(r)| / sum |c_k| |r|^k (the residual scaled by
the size of the terms that cancel in it), and the set of roots must match numpy's (or the
exact roots when they are known), which catches lost or duplicated roots."""
import numpy as np

from rfpeer import Checker, Vec, call, dsp, rng

chk = Checker()
gen = rng(20240611)


def backward_error(c, roots):
    """Largest |p(r)| / sum |c_k| |r|^k over the roots (c ascending)."""
    if len(roots) == 0:
        return 0.0
    p = np.polyval(c[::-1], roots)
    s = np.polyval(np.abs(c[::-1]), np.abs(roots))
    return float(np.max(np.abs(p) / np.maximum(s, 1e-300)))


def match_error(got, want):
    """Largest distance between the roots after pairing each wanted root with the nearest
    unpaired one, relative to max(1, |wanted root|)."""
    got = list(got)
    worst = 0.0
    for w in want:
        j = int(np.argmin([abs(g - w) for g in got]))
        worst = max(worst, abs(got[j] - w) / max(1.0, abs(w)))
        got.pop(j)
    return worst


def all_roots(c):
    v = Vec(np.asarray(c, dtype=float))
    rc = dsp.dspi_proots(v.ref)
    return rc, v.array()


def closed_form(c):
    out = Vec()
    rc = call(dsp.dsps_proots, Vec(np.asarray(c, dtype=float)), out)
    return rc, out.array()


def polynomial(kind, degree):
    """(ascending coefficients, exact roots or None, multiplicity)."""
    if kind == "random":
        return gen.standard_normal(degree + 1), None, 1
    if kind == "spread":  # each coefficient scaled by 10^-6 ... 10^6
        return gen.standard_normal(degree + 1) * 10.0 ** gen.uniform(-6, 6, degree + 1), None, 1
    if kind == "pairs":  # complex conjugate pairs and real roots
        h = degree // 2
        z = gen.standard_normal(h) + 1j * gen.standard_normal(h)
        roots = np.concatenate([z, np.conj(z), gen.standard_normal(degree - 2 * h)])
        return np.real(np.poly(roots))[::-1], roots, 1
    # repeated: one root of multiplicity up to 4, the others distinct
    m = min(degree, 2 + degree % 3)
    roots = np.round(gen.uniform(-2, 2, degree), 1)
    roots[:m] = roots[0]
    while len(set(roots[m:]) | {roots[0]}) < degree - m + 1:
        roots[m:] = np.round(gen.uniform(-2, 2, degree - m), 1)
    return np.poly(roots)[::-1], roots, m


KINDS = ("random", "spread", "pairs", "repeated")
# Closed forms near a multiple root are limited by the cancellation inside the formulas.
BACKWARD_LIMIT = {("dsps_proots", "repeated"): 1e-12}
for name, solver, degrees in (("dspi_proots", all_roots, range(1, 13)),
                              ("dsps_proots", closed_form, range(1, 6))):
    for kind in KINDS:
        worst_be, worst_score, fails = 0.0, 0.0, 0
        for degree in degrees:
            for _ in range(40):
                c, exact, m = polynomial(kind, degree)
                rc, r = solver(c)
                if rc != 0 or len(r) != degree:
                    fails += 1
                    continue
                worst_be = max(worst_be, backward_error(c, r))
                if exact is not None:
                    # Against the exact roots: within 100 times the resolution of a root of
                    # multiplicity m (2^(-52/m)) or 10 times numpy's error, whichever is larger
                    # (numpy's error shows how ill-conditioned the roots are).
                    allowed = max(100 * 2.0 ** (-52.0 / m),
                                  10 * match_error(np.roots(c[::-1]), exact))
                    worst_score = max(worst_score, match_error(r, exact) / allowed)
                else:
                    worst_score = max(worst_score, match_error(r, np.roots(c[::-1])) / 1e-6)
        tag = "%s %s" % (name, kind)
        chk.ok(tag + " all found", fails == 0, "failures=%d" % fails)
        limit = BACKWARD_LIMIT.get((name, kind), 1e-14)
        chk.ok(tag + " backward error", worst_be < limit, "worst=%.3g" % worst_be)
        chk.ok(tag + " roots match", worst_score < 1.0, "worst error / allowed=%.3g" % worst_score)

# Single-root solvers: the root found is one of numpy's.
for degree in (3, 5, 7, 9):
    worst_r, worst_c = 0.0, 0.0
    for _ in range(30):
        c = gen.standard_normal(degree + 1)
        want = np.roots(c[::-1])
        real = want[np.abs(want.imag) < 1e-9].real
        out = Vec()
        if call(dsp.dsps_psolve, Vec(c), out, float(gen.uniform(-2, 2))) != 0:
            worst_r = np.inf
        else:
            worst_r = max(worst_r, float(np.min(np.abs(real - out.array()[0]))))
        out = Vec()
        if call(dsp.dsps_pcsolve, Vec(c), out, float(gen.uniform(-2, 2)),
                float(gen.uniform(-2, 2))) != 0:
            worst_c = np.inf
        else:
            z = out.array()[0]
            worst_c = max(worst_c, float(np.min(np.abs(want - z))))
    chk.ok("dsps_psolve degree %d" % degree, worst_r < 1e-9, "worst=%.3g" % worst_r)
    chk.ok("dsps_pcsolve degree %d" % degree, worst_c < 1e-9, "worst=%.3g" % worst_c)

# Coefficients from roots against numpy.poly.
for n in (1, 4, 9):
    z = gen.standard_normal(n) + 1j * gen.standard_normal(n)
    v = Vec(z)
    chk.ok("pztoc rc n=%d" % n, dsp.dspi_pztoc(v.ref) == 0)
    chk.close("pztoc complex n=%d" % n, v.array(), np.poly(z)[::-1], rtol=1e-14)
    x = gen.standard_normal(n)
    v = Vec(x)
    dsp.dspi_pztoc(v.ref)
    chk.close("pztoc real n=%d" % n, v.array(), np.poly(x)[::-1], rtol=1e-14)

chk.done()
