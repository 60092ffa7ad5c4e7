"""Splines and linear interpolation against scipy.interpolate.CubicSpline and numpy.interp."""
import numpy as np
from scipy.interpolate import CubicSpline

from rfpeer import Checker, Vec, call, dsp, header

H = header("dsp")
NOT_A_KNOT, FIRST, SECOND, NATURAL = (H.DSP_SPLINE_NOT_A_KNOT, H.DSP_SPLINE_FIRST,
                                      H.DSP_SPLINE_SECOND, H.DSP_SPLINE_NATURAL)
SPLINE, LINEAR, HOLD = H.DSP_INTERP_SPLINE, H.DSP_INTERP_LINEAR, H.DSP_INTERP_HOLD

chk = Checker()
rng = np.random.default_rng(7)


def table(n):
    x = np.cumsum(rng.uniform(0.05, 2.0, n)) - 3.0
    return x, np.sin(x) * 3 + rng.normal(0, 0.3, n)


def queries(x, outside=0.5, count=301):
    return np.linspace(x[0] - outside, x[-1] + outside, count)


# bc_type of scipy for each end condition (end value v).
def scipy_bc(kind, v):
    return {NOT_A_KNOT: "not-a-knot", FIRST: (1, v), SECOND: (2, v), NATURAL: "natural"}[kind]


for n in (4, 5, 7, 33, 200):
    x, y = table(n)
    t = queries(x)
    for ks in (NOT_A_KNOT, FIRST, SECOND, NATURAL):
        for ke in (NOT_A_KNOT, FIRST, SECOND, NATURAL):
            vs, ve = 0.7, -1.3
            ref = CubicSpline(x, y, bc_type=(scipy_bc(ks, vs), scipy_bc(ke, ve)))
            xv, yv, m, out = Vec(x), Vec(y), Vec(), Vec()
            rc = call(dsp.dspb_cspline_2d, xv, yv, m, vs, ve, ks, ke)
            if not chk.ok("cspline_2d n=%d ends %d/%d" % (n, ks, ke), rc == 0, "rc=%d" % rc):
                continue
            scale = np.max(np.abs(ref(x, 2))) + 1.0
            chk.close("second derivatives n=%d ends %d/%d" % (n, ks, ke), m.array(), ref(x, 2),
                      rtol=1e-11, atol=1e-11 * scale)
            rc = call(dsp.dsp_cspline, xv, yv, m, Vec(t), out)
            chk.close("spline n=%d ends %d/%d" % (n, ks, ke), out.array(), ref(t), rtol=1e-12)
    # The implicit spline of a null m is not-a-knot.
    out = Vec()
    call(dsp.dsp_interp, Vec(x), Vec(y), None, Vec(t), out, SPLINE)
    chk.close("null m n=%d" % n, out.array(), CubicSpline(x, y)(t), rtol=1e-12)

    # numpy.interp holds the end values outside the table: our hold flag.
    lin = Vec()
    call(dsp.dsp_interp, Vec(x), Vec(y), None, Vec(t), lin, LINEAR | HOLD)
    chk.close("linear n=%d" % n, lin.array(), np.interp(t, x, y), rtol=1e-14)
    inside = t[(t >= x[0]) & (t <= x[-1])]
    lin = Vec()
    call(dsp.dsp_interp, Vec(x), Vec(y), None, Vec(inside), lin, LINEAR)
    chk.close("linear inside n=%d" % n, lin.array(), np.interp(inside, x, y), rtol=1e-14)

chk.done()
