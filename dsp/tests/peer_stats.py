"""Statistics against numpy and scipy.stats on random data of odd, even and block-boundary
lengths, real and complex."""
import numpy as np
from scipy import stats

from rfpeer import Checker, Vec, call, dsp

chk = Checker()
rng = np.random.default_rng(20240604)


def scalar(name, x, *extra):
    out = Vec()
    rc = call(getattr(dsp, name), Vec(x), out, *extra)
    if rc != 0:
        chk.ok("%s rc" % name, False, "rc=%d" % rc)
    return out.array()


LENGTHS = (1, 2, 7, 64, 1001, 2048, 2049, 5000)

for n in LENGTHS:
    x = rng.normal(3.0, 2.0, n)
    z = rng.normal(size=n) + 1j * rng.normal(size=n)
    pos = rng.uniform(0.1, 10.0, n)
    tag = "n=%d" % n
    chk.close("sum " + tag, scalar("dsps_sum", x), [np.sum(x)], rtol=1e-13)
    chk.close("mean " + tag, scalar("dsps_mean", x), [np.mean(x)], rtol=1e-13)
    chk.close("mean complex " + tag, scalar("dsps_mean", z), [np.mean(z)], rtol=1e-12)
    chk.close("magsq " + tag, scalar("dsps_magsq_sum", z), [np.sum(np.abs(z) ** 2)],
              rtol=1e-13)
    chk.close("rms " + tag, scalar("dsps_rms", x), [np.sqrt(np.mean(x ** 2))], rtol=1e-13)
    chk.close("min " + tag, scalar("dsps_min", x), [np.min(x)], rtol=0)
    chk.close("max " + tag, scalar("dsps_max", x), [np.max(x)], rtol=0)
    k = np.argmax(np.abs(z) ** 2)
    chk.close("max complex " + tag, scalar("dsps_max", z), [z[k]], rtol=0)
    chk.close("median " + tag, scalar("dsps_median", x), [np.median(x)], rtol=0)
    chk.close("gmean " + tag, scalar("dsps_gmean", pos), [stats.gmean(pos)], rtol=1e-12)
    chk.close("hmean " + tag, scalar("dsps_hmean", pos), [stats.hmean(pos)], rtol=1e-12)
    chk.close("pop_var " + tag, scalar("dsps_pop_var", x), [np.var(x)], rtol=1e-12, atol=1e-15)
    chk.close("pop_var complex " + tag, scalar("dsps_pop_var", z), [np.var(z)], rtol=1e-12,
              atol=1e-15)
    if n > 1:
        chk.close("samp_var " + tag, scalar("dsps_samp_var", x), [np.var(x, ddof=1)],
                  rtol=1e-12)
        chk.close("samp_stddev " + tag, scalar("dsps_samp_stddev", x), [np.std(x, ddof=1)],
                  rtol=1e-12)
        chk.close("pop_stddev " + tag, scalar("dsps_pop_stddev", x), [np.std(x)], rtol=1e-12)
    if n > 2:
        chk.close("skew " + tag, scalar("dsps_skew", x), [stats.skew(x)], rtol=1e-10)
        chk.close("excess " + tag, scalar("dsps_excess", x),
                  [stats.kurtosis(x, fisher=True, bias=True)], rtol=1e-10)

# Skewed and heavy-tailed data, offset far from zero (the shift keeps the moments accurate).
for name, data in (("lognormal", rng.lognormal(0.0, 0.8, 3001)),
                   ("offset", 1e6 + rng.exponential(1.0, 3001)),
                   ("student", rng.standard_t(5, 4000))):
    chk.close("skew " + name, scalar("dsps_skew", data), [stats.skew(data)], rtol=1e-8)
    chk.close("excess " + name, scalar("dsps_excess", data), [stats.kurtosis(data)],
              rtol=1e-8)
    chk.close("pop_var " + name, scalar("dsps_pop_var", data), [np.var(data)], rtol=1e-10)

# Complex geometric mean: the principal N-th root of the product.
z = rng.uniform(0.5, 2.0, 9) * np.exp(1j * rng.uniform(-0.3, 0.3, 9))
prod = np.prod(z)
want = np.abs(prod) ** (1.0 / 9) * np.exp(1j * np.angle(prod) / 9)
chk.close("gmean complex", scalar("dsps_gmean", z), [want], rtol=1e-13)
chk.close("hmean complex", scalar("dsps_hmean", z), [9 / np.sum(1 / z)], rtol=1e-13)

# Histogram: the right edge of the last bin counts, as in numpy.
for n, lo, width, bins in ((1000, -3.0, 0.25, 24), (4097, 0.0, 1.0, 5), (10, 2.0, 0.5, 1)):
    x = rng.normal(0.0, 1.5, n)
    if bins == 5:
        x = rng.integers(0, 6, n).astype(float)  # values on the bin edges, 5 the last edge
    got = scalar("dsps_hist", x, float(lo), float(width), bins)
    want, _ = np.histogram(x, bins=bins, range=(lo, lo + width * bins))
    chk.close("hist n=%d bins=%d" % (n, bins), got, want.astype(float), rtol=0)
z = rng.normal(size=500) + 1j * rng.normal(size=500)
want, _ = np.histogram(np.abs(z), bins=10, range=(0.0, 3.0))
chk.close("hist complex", scalar("dsps_hist", z, 0.0, 0.3, 10), want.astype(float), rtol=0)

# Regression against scipy.stats.linregress, with the figures it reports.
for n, dx in ((5, 1.0), (200, 0.25), (3001, 1e-3)):
    xs = np.arange(n) * dx
    y = 1.5 - 0.7 * xs + rng.normal(0.0, 0.3, n)
    v = Vec(y, delta=dx)
    out = Vec()
    chk.ok("regres2 rc n=%d" % n, call(dsp.dsps_lin_regres2, v, out) == 0)
    r = out.array()
    lr = stats.linregress(xs, y)
    tag = " n=%d" % n
    chk.close("slope" + tag, r[0:1], [lr.slope], rtol=1e-11)
    chk.close("intercept" + tag, r[1:2], [lr.intercept], rtol=1e-11)
    chk.close("r" + tag, r[19:20], [lr.rvalue], rtol=1e-11)
    chk.close("slope stderr" + tag, np.sqrt(r[3:4]), [lr.stderr], rtol=1e-10)
    chk.close("intercept stderr" + tag, np.sqrt(r[4:5]), [lr.intercept_stderr], rtol=1e-10)
    resid = y - (lr.slope * xs + lr.intercept)
    chk.close("residual var" + tag, r[2:3], [np.sum(resid ** 2) / (n - 2)], rtol=1e-9)
    cov = np.cov(xs, y)
    chk.close("sample cov" + tag, r[16:19], [cov[0, 0], cov[1, 1], cov[0, 1]], rtol=1e-11)
    chk.close("means" + tag, r[14:16], [xs.mean(), y.mean()], rtol=1e-12)
    lrx = stats.linregress(y, xs)
    chk.close("x on y" + tag, r[7:9], [lrx.slope, lrx.intercept], rtol=1e-10)
    chk.close("x on y stderr" + tag, np.sqrt(r[10:12]), [lrx.stderr, lrx.intercept_stderr],
              rtol=1e-9)
    short = Vec()
    call(dsp.dsps_lin_regres, v, short)
    chk.close("lin_regres" + tag, short.array(), r[0:2], rtol=0)

# Complex points (x, y) = (re, im).
px = rng.uniform(-5, 5, 300)
py = 2.0 * px + 4.0 + rng.normal(0, 0.1, 300)
lr = stats.linregress(px, py)
got = scalar("dsps_lin_regres2", px + 1j * py)
chk.close("complex points", got[[0, 1, 19]], [lr.slope, lr.intercept, lr.rvalue], rtol=1e-11)

chk.done()
