"""A numpy model of the bins-to-buckets detectors, written from their descriptions: one array
of dB bins into one array of buckets, bucket i centred on bin position i x (x = bins per
bucket). peer_bucket.py compares it with processBinsToBuckets; the bucket benchmark times it.
"""
import numpy as np

THRESHOLD = 0.38  # dB: a rise or a fall for the normal detector


def ranges(p, x, lb, ub):
    """Bin ranges of buckets centred at p: lo, hi (as floats) and whether they are usable."""
    lo = np.maximum(np.ceil(p - x / 2), np.ceil(lb))
    hi = np.minimum(np.floor(p + x / 2), np.floor(ub))
    return lo, hi, (hi > lb) & (lo < ub)


def parabola(y, k):
    """Vertex value of the parabola through y[k-1], y[k], y[k+1]."""
    a = y[k]
    b = y[k - 1] - y[k + 1]
    c = 2 * (y[k - 1] + y[k + 1]) - 4 * a
    with np.errstate(divide="ignore", invalid="ignore"):
        off = np.where(c != 0, b / np.where(c != 0, c, 1), 0.0)
    return a - b * off / 4


def range_peaks(y, lo, hi, minimum=False):
    """Largest (smallest) bin of each range, the first on ties, refined by a parabola when
    strictly inside the range."""
    lo = lo.astype(int)
    hi = hi.astype(int)
    width = int((hi - lo).max()) + 1
    idx = lo[:, None] + np.arange(width)
    inside = idx <= hi[:, None]
    fill = np.inf if minimum else -np.inf
    vals = np.where(inside, y[np.minimum(idx, len(y) - 1)], fill)
    k = lo + (np.argmin(vals, axis=1) if minimum else np.argmax(vals, axis=1))
    out = y[k].copy()
    strict = (k > lo) & (k < hi)
    out[strict] = parabola(y, k[strict])
    return out


def peak(y, p, x, lb, ub, minimum=False):
    lo, hi, usable = ranges(p, x, lb, ub)
    out = np.full(len(p), y[len(y) // 2])
    if usable.any():
        out[usable] = range_peaks(y, lo[usable], hi[usable], minimum)
    return out


def cubic(y, p):
    """Catmull-Rom through the bins, indices clamped to the vector."""
    n = len(y)
    k = np.clip(np.trunc(p), 0, n - 1).astype(int)
    t = p - k

    def at(i):
        return y[np.clip(i, 0, n - 1)]

    m0 = at(k)
    m1 = (at(k + 1) - at(k - 1)) * 0.5
    a3 = (at(k + 2) - at(k)) * 0.5 + 2 * at(k) + m1 - 2 * at(k + 1)
    a2 = at(k + 1) - a3 - m1 - at(k)
    return a3 * t * t * t + a2 * t * t + m1 * t + m0


def average(y, p, x, lb, ub, scale):
    """Bins weighted by their overlap with the bucket, on the dB (0), power (1) or voltage (2)
    scale; only the bins of the vector take part."""
    n = len(y)
    f = 20.0 if scale == 2 else 10.0
    v = 10 ** (y / f) if scale in (1, 2) else y
    a = np.maximum(lb, p - x / 2)
    b = np.minimum(ub, p + x / 2)
    j0 = np.floor(a + 0.5)
    j1 = np.floor(b + 0.5)
    width = int((j1 - j0).max()) + 1
    j = j0[:, None] + np.arange(width)
    w = np.minimum(b[:, None], j + 0.5) - np.maximum(a[:, None], j - 0.5)
    take = (j <= j1[:, None]) & (j >= 0) & (j <= n - 1)
    w = np.where(take, w, 0.0)
    total = w.sum(axis=1)
    s = (w * v[np.clip(j, 0, n - 1).astype(int)]).sum(axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        out = np.where(total > 0, s / np.where(total > 0, total, 1), s)
    if scale in (1, 2):
        out = f * np.log10(np.maximum(out, 1e-100))
    return out


def normal(y, p, x, lb, ub):
    """Peak per bucket; an odd bucket over which the bins rose and fell by more than the
    threshold shows the lowest bin seen until both happened and hands its peak to the next
    bucket, which shows the larger of its own peak and that one."""
    lo, hi, usable = ranges(p, x, lb, ub)
    out = np.empty(len(p))
    carried = None
    for i in range(len(p)):
        a, b = int(lo[i]), int(hi[i])
        first = y[a] if usable[i] else y[len(y) // 2]
        run_max = carried if carried is not None else first
        run_min = first
        rose = fell = False
        if i % 2 == 1 and usable[i]:
            for v in y[a:b + 1]:
                if rose and fell:
                    break
                fell = fell or v < run_max - THRESHOLD
                rose = rose or v > run_min + THRESHOLD
                run_max = max(run_max, v)
                run_min = min(run_min, v)
        if usable[i]:
            top = range_peaks(y, lo[i:i + 1], hi[i:i + 1])[0]
            top = top if carried is None else max(top, carried)
        else:
            top = carried if carried is not None else y[len(y) // 2]
        carried = None
        if i % 2 == 1 and rose and fell:
            out[i] = run_min
            carried = top
        else:
            out[i] = top
    return out


def bins_to_buckets(bins, n_buckets, bin_spacing, bucket_spacing, detector, scale=0):
    """The computed buckets (the first min(last + 1, n_buckets)); the rest are noise."""
    y = np.asarray(bins, dtype=float)
    n = len(y)
    x = bucket_spacing / bin_spacing
    last = int(np.floor((n - 1) * bin_spacing / bucket_spacing))
    m = min(last + 1, n_buckets)
    p = np.arange(m) * x
    lb, ub = 0.0, n - 1e-10
    if detector in (0, 2) and x > 3:
        return peak(y, p, x, lb, ub, minimum=detector == 2)
    if detector == 4 and x > 3:
        return normal(y, p, x, lb, ub)
    if detector == 3 and x > 1:
        return average(y, p, x, lb, float(n), scale)
    return cubic(y, p)
