"""A numpy model of the sweep planner, written from its rules, and the table of plans it
gives for a set of settings. test_directive.cpp plans every row with FFTDirective and
compares.

    /usr/bin/python3 ostrel/tests/plan_model.py > ostrel/tests/plan_table.txt

The window figures come from numpy/scipy windows measured the way the planner's table does
(256 points, zero-padded centred to 16384, power normalised to its peak, first sample below
the level, linear interpolation), not from the library.
"""
import math
import sys

import numpy as np
from scipy.signal import windows

TABLE_N = 256
MEASURE_N = 16384


def table_window(index):
    n = TABLE_N
    if index == 0:
        return np.ones(n)
    if index == 2:
        return windows.hann(n, sym=False)
    if index == 6:
        c = 3.5 * 1.4142136 / n
        return np.exp(-(((np.arange(n) - n / 2) * c) ** 2))
    if index == 12:
        w = windows.kaiser(n, np.pi * 3.5, sym=False)
        return w / w.max()
    raise ValueError(index)


def width_at(w, level):
    n = len(w)
    z = np.zeros(MEASURE_N, dtype=complex)
    front = (MEASURE_N - n) // 2
    z[front:front + n] = w
    p = np.abs(np.fft.fft(z)) ** 2
    p /= p.max()
    t = 10 ** (-level / 10)
    below = np.flatnonzero(p < t)
    if below.size == 0 or below[0] == 0:
        return 0.0
    i = int(below[0])
    r = (i - 1) + (p[i - 1] - t) / (p[i - 1] - p[i])
    return 2 * r * n / MEASURE_N


C3 = {i: width_at(table_window(i), 3.01) for i in (0, 2, 6, 12)}

INT_MAX = 2 ** 31 - 1
MAX_POINTS = 2 ** 20  # the most trace points and LO steps a plan has
MAX_STEPS = 2 ** 20


def plan(s):
    """The plan of settings s (a dict); returns a dict of the planned figures."""
    misc = s.get("misc", {})

    def isset(i):
        return i in misc and misc[i] >= 0.0

    adjusted = False
    sr = s["sampleRate"]
    fs = sr if (sr > 0.0 and math.isfinite(sr)) else 2500000.0
    up = s["usablePercent"]
    usable = fs * (up * 0.01 if up > 0.0 else 0.408)
    points = max(s["points"], 10)
    if points > MAX_POINTS:
        points = MAX_POINTS
        adjusted = True
    bsp = s["span"] / (points - 1)
    total = points * bsp
    wi = s["windowIndex"]
    if not 0 <= wi <= 12:
        wi = 12
        adjusted = True
    c = C3[wi]
    max_record = s["maxRecord"]
    max_length = max_record if max_record > 0 else 1000000
    averages, dwell = s["averages"], s["dwellCount"]

    def length_for(bw):
        with np.errstate(all="ignore"):
            v = np.trunc(np.float64(fs) * (np.float64(c) / np.float64(bw)) + 0.5)
        return -1.0 if np.isnan(v) else float(v)

    rbw = s["rbw"]
    length = length_for(rbw) + (1.0 if isset(3) else 0.0)
    shape = 3.5
    if length < 5:
        for _ in range(4400):
            rbw *= 0.5
            length = length_for(rbw)
            if length >= 5:
                break
        if length < 5:
            length = 5.0
            rbw = fs * c / length
        adjusted = True
    elif length > max_length:
        for _ in range(4400):
            rbw *= 2.0
            length = length_for(rbw)
            if length <= max_length:
                break
        if length > max_length:
            length = float(max_length)
            rbw = fs * c / length
        if averages > 1 or dwell > 1:
            averages = dwell = 1
        adjusted = True
    elif not isset(4):
        ratio = (length / fs) / (c / rbw)
        if ratio > 1.002 or ratio < 0.998:
            shape += (ratio * c - c) * 4.11522633744856
    wl = int(length)
    two_lo = bool(s["twoLo"]) and max_length // 2 >= wl

    target = wl if (adjusted or isset(12)) else math.trunc(wl * 1.2)
    fft = 2
    while (fft < 32 or fft < target) and fft < 2 ** 30:
        fft *= 2
    if fft < target:
        adjusted = True
    if isset(13):
        for _ in range(min(4, int(math.floor(misc[13] + 0.5)))):
            if fft < 2 ** 30:
                fft *= 2
    bw = fs / fft

    # LO steps
    steps = 1.0
    guard = False
    if total > usable:
        guard = not isset(15)
        width = usable - (2 * bw if guard else 0.0)
        if not width > 0:
            width = usable
            guard = False
            adjusted = True
        steps = math.ceil(total / width)
        if s["oddSteps"] and steps % 2 == 0:
            steps += 1
        cap = min(max(1.0, math.floor(total * 0.001)), MAX_STEPS)
        if steps > cap:
            steps = cap
            adjusted = True
    steps = float(steps)
    width0 = total / steps
    ratio = 1.0
    if guard:
        h = width0 / bw * 0.5
        if h - math.floor(h) > 0.01:
            aligned = (math.floor(h) + 1 + 0.01) * bw * 2
            if aligned <= usable:
                while (aligned - width0) * steps * 0.5 > aligned and steps >= 3:
                    steps -= 2
                    width0 = total / steps
                ratio = aligned / width0
    step_width = ratio * width0
    first = step_width * 0.5 - total * ratio * 0.5
    if s["detector"] == 4 and rbw < bsp * 0.355:
        first += bsp * 0.5

    # Bins kept
    lock_peaks = not isset(7)
    lock_render = lock_peaks and not isset(8)
    lock_edges = lock_peaks and not isset(9) and rbw >= bsp * 0.5
    width = 4 * bw + step_width
    if lock_peaks:
        width += (fft / wl) * 2 * bw * 2
    if width > fs:
        width = fs
        adjusted = True
    k = math.ceil(width / bw)
    kept = k + 1 if k % 2 == 0 else k + 2
    if k < 0:
        kept = 1
        adjusted = True
    elif kept > fft - 1:
        kept = fft - 1
        adjusted = True

    return dict(windowLength=wl, fftLength=fft, binWidth=bw, steps=int(steps),
                stepWidth=step_width, firstStepOffset=first, binsKept=kept,
                shapeParameter=shape, rbw=rbw, adjusted=int(adjusted), averages=averages,
                dwellCount=dwell, twoLo=int(two_lo), lockPeaks=int(lock_peaks),
                lockRender=int(lock_render), lockEdges=int(lock_edges),
                usableBandwidth=usable, bucketSpacing=bsp, totalSpan=total)


STARTUP = dict(span=5e6, rbw=50e3, points=137, sampleRate=2.5e6, usablePercent=40.8,
               oddSteps=0, averages=1, dwellCount=1, twoLo=0, detector=0, windowIndex=12,
               maxRecord=0, misc={7: 1.0})


def case(name, **changes):
    s = dict(STARTUP)
    s["misc"] = dict(STARTUP["misc"])
    s.update(changes)
    return name, s


def cases():
    c3 = C3[12]
    yield case("startup")
    yield case("rbw_1k", rbw=1e3)
    # 2 MHz needs 2 samples: halved once to 1 MHz (5 samples)
    yield case("halving", rbw=2e6)
    # 3000 samples against a limit of 1000: doubled twice, averaging off
    yield case("doubling", rbw=2.5e6 * c3 / 3000, maxRecord=1000, averages=4, dwellCount=3)
    yield case("fft_32_at_27", rbw=2.5e6 * c3 / 27)
    yield case("fft_64_at_28", rbw=2.5e6 * c3 / 28)
    yield case("misc13_9", misc={7: 1.0, 13: 9.0})
    yield case("misc13_2", misc={7: 1.0, 13: 2.2})
    # 5 kHz over 1 kHz of usable band: 6 steps capped at 5
    yield case("cap_5", span=5000 * 136 / 137, usablePercent=0.04, rbw=1e3)
    yield case("cap_1", span=1500 * 136 / 137, usablePercent=0.04, rbw=1e3)
    yield case("odd_steps", span=3.5e6, oddSteps=1)
    yield case("even_steps", span=3.5e6)
    yield case("one_step", span=1e6)
    yield case("usable_0", usablePercent=0.0)
    yield case("normal_narrow", detector=4, rbw=1e3, span=20e6, points=601)
    yield case("normal_wide", detector=4)
    yield case("no_guard", misc={7: 1.0, 15: 0.0})
    yield case("misc3", misc={7: 1.0, 3: 0.0})
    yield case("misc4", misc={7: 1.0, 4: 0.0})
    yield case("misc12", misc={7: 1.0, 12: 0.0})
    yield case("locks_on", misc={})
    yield case("locks_no_render_edges", misc={8: 0.0, 9: 0.0})
    yield case("two_lo", twoLo=1)
    yield case("two_lo_limit", twoLo=1, maxRecord=150)
    # The guard eats the usable band: planned without it
    yield case("guard_fallback", usablePercent=4.0, rbw=1e6)
    yield case("hann", windowIndex=2)
    yield case("gaussian", windowIndex=6, rbw=10e3)
    yield case("uniform", windowIndex=0, rbw=3e3)
    yield case("bad_index", windowIndex=13)
    yield case("wide_span", span=3e9, rbw=30e3, points=2001)
    yield case("bad_rbw_0", rbw=0.0)
    yield case("bad_rbw_neg", rbw=-5.0)
    yield case("bad_rbw_nan", rbw=float("nan"))
    yield case("bad_rbw_inf", rbw=float("inf"))
    yield case("bad_rbw_tiny", rbw=1e-300)
    yield case("bad_rbw_huge", rbw=1e300)
    yield case("bad_rate_nan", sampleRate=float("nan"))
    yield case("few_points", points=3)
    # More points, and a span needing more steps, than a plan has: capped and adjusted
    yield case("most_points", points=2 ** 20 + 1)
    yield case("span_1e300", span=1e300)
    yield case("span_1e300_odd", span=1e300, oddSteps=1)
    rng = np.random.default_rng(20260511)
    for i in range(40):
        misc = {}
        for m in (3, 4, 7, 8, 9, 12, 15):
            if rng.random() < 0.2:
                misc[m] = 0.0
        if rng.random() < 0.2:
            misc[13] = float(rng.integers(0, 6))
        yield case("random_%02d" % i,
                   span=float(10 ** rng.uniform(3, 9.5)),
                   rbw=float(10 ** rng.uniform(1, 6.5)),
                   points=int(rng.integers(5, 2100)),
                   sampleRate=float(rng.choice([0.0, 1e6, 2.5e6, 10e6, 40e6])),
                   usablePercent=float(rng.uniform(5, 95)),
                   oddSteps=int(rng.integers(0, 2)),
                   averages=int(rng.integers(1, 4)),
                   dwellCount=int(rng.integers(1, 4)),
                   twoLo=int(rng.integers(0, 2)),
                   detector=int(rng.integers(0, 5)),
                   windowIndex=int(rng.choice([0, 2, 6, 12])),
                   maxRecord=int(rng.choice([0, 1000, 20000, 300000])),
                   misc=misc)


SETTING_KEYS = ("span", "rbw", "points", "sampleRate", "usablePercent", "oddSteps", "averages",
                "dwellCount", "twoLo", "detector", "windowIndex", "maxRecord")
RESULT_KEYS = ("windowLength", "fftLength", "binWidth", "steps", "stepWidth",
               "firstStepOffset", "binsKept", "shapeParameter", "rbw", "adjusted", "averages",
               "dwellCount", "twoLo", "lockPeaks", "lockRender", "lockEdges",
               "usableBandwidth", "bucketSpacing", "totalSpan")


def fmt(v):
    return repr(float(v)) if isinstance(v, float) else str(v)


def main():
    out = sys.stdout
    out.write("# Generated by plan_model.py: name, then settings, misc parameters (m<i>), '|',\n")
    out.write("# the planned figures. Doubles in repr form.\n")
    for name, s in cases():
        r = plan(s)
        fields = [name] + ["%s=%s" % (k, fmt(s[k])) for k in SETTING_KEYS]
        fields += ["m%d=%s" % (i, fmt(v)) for i, v in sorted(s["misc"].items())]
        fields.append("|")
        fields += ["%s=%s" % (k, fmt(r[k])) for k in RESULT_KEYS]
        out.write(" ".join(fields) + "\n")


if __name__ == "__main__":
    main()
