"""The FFT sweep sequencer (ostrel) driven from Python.

    plan = Sweep(span=5e6, rbw=50e3, points=401, detector="peak", centre=100e6)
    source = SimulatedSource([(-1e6, -20.0), (0.4e6, -45.0)], noise_db=-80, seed=1)
    for levels in plan.traces(source, count=3):
        print(plan.frequencies[levels.argmax()], levels.max())

The sequencer asks for the LO to be tuned and for records to be acquired; a source answers
with the I/Q record at an LO offset (Hz from the span centre): any callable
source(lo, n, rate) returning n complex samples will do, the simulated one included here is a
set of tones plus complex Gaussian noise. There is one sequencer per process: one open Sweep
at a time (close() or a with block ends it)."""
import numpy as np

from . import Error
from ._ffi import load

ffi, lib = load("ostrel")

# The detector and averaging-scale names, in the order of their codes in ostrel.h.
DETECTORS = ("peak", "sample", "negpeak", "average", "normal")
SCALES = ("db", "power", "voltage")
assert [DETECTORS.index(n) for n in DETECTORS] == [
    lib.OSTREL_DETECTOR_PEAK, lib.OSTREL_DETECTOR_SAMPLE, lib.OSTREL_DETECTOR_NEGATIVE_PEAK,
    lib.OSTREL_DETECTOR_AVERAGE, lib.OSTREL_DETECTOR_NORMAL]
assert [SCALES.index(n) for n in SCALES] == [
    lib.OSTREL_SCALE_DB, lib.OSTREL_SCALE_POWER, lib.OSTREL_SCALE_VOLTAGE]


def _flag(on):
    return b"\x01" if on else b"\x00"


class SimulatedSource:
    """Complex tones (offset from the span centre in Hz, level in dB of the complex amplitude)
    with random phases, plus complex Gaussian noise of noise_db total power; reproducible for a
    given seed. Tones farther than half the sample rate from the LO are filtered out, as the
    anti-alias filter of the receiver would."""

    def __init__(self, tones=(), noise_db=-60.0, seed=None):
        self.tones = [(float(f), float(level)) for f, level in tones]
        self.noise = np.sqrt(10.0 ** (noise_db / 10.0) / 2.0)
        self.rng = np.random.default_rng(seed)

    def __call__(self, lo, n, rate):
        t = np.arange(n) / rate
        x = self.noise * (self.rng.standard_normal(n) + 1j * self.rng.standard_normal(n))
        for offset, level in self.tones:
            d = offset - lo
            if abs(d) < 0.5 * rate:
                phase = self.rng.uniform(0, 2 * np.pi)
                x += 10.0 ** (level / 20.0) * np.exp(1j * (2 * np.pi * d * t + phase))
        return x


class Sweep:
    """The sequencer with its settings: span and rbw (Hz), points, detector (peak, sample,
    negpeak, average, normal), scale of averaging (db, power, voltage), sample_rate (Hz),
    averages and dwell (acquisitions averaged and taken per step), usable_percent, two_lo,
    odd_steps, if_compensate, and the centre frequency (Hz) that frequencies are given about.
    max_record: the longest record the source delivers at once (0: no limit)."""

    _open = None

    def __init__(self, span=5e6, rbw=50e3, points=137, detector="peak", scale="power",
                 sample_rate=2.5e6, averages=1, dwell=None, usable_percent=40.8, two_lo=False,
                 odd_steps=False, if_compensate=False, centre=0.0, max_record=0):
        if Sweep._open is not None:
            raise RuntimeError("one sequencer per process: close the other Sweep first")
        if detector not in DETECTORS:
            raise ValueError("detector %r is not one of %s" % (detector, ", ".join(DETECTORS)))
        if scale not in SCALES:
            raise ValueError("scale %r is not one of %s" % (scale, ", ".join(SCALES)))
        if lib.startupSA(int(max_record)) == ffi.NULL:
            raise Error("startupSA", 0, "the sequencer cannot be allocated")
        Sweep._open = self
        self.centre = float(centre)
        self.span = float(span)
        self.points = max(int(points), 10)
        adjusted = ffi.new("char *")
        rc = lib.updateSeqMo(float(span), float(rbw), int(points), DETECTORS.index(detector),
                             SCALES.index(scale), float(sample_rate),
                             int(dwell if dwell is not None else averages), int(averages),
                             float(usable_percent), _flag(if_compensate), _flag(odd_steps),
                             _flag(two_lo), adjusted)
        if rc != 0:
            self.close()
            raise Error("updateSeqMo", rc, "the settings were not applied")
        self.adjusted = adjusted[0] != b"\0"
        self.settings = dict(span=span, rbw=rbw, points=points, detector=detector,
                             scale=scale, sample_rate=sample_rate, averages=averages,
                             dwell=dwell, two_lo=two_lo)

    @property
    def steps(self):
        """The number of LO steps of the plan."""
        n = ffi.new("int *")
        return lib.diagCheckConfig(n)

    @property
    def frequencies(self):
        """The trace points' frequencies in Hz."""
        k = np.arange(self.points)
        return self.centre + (k - (self.points - 1) / 2.0) * (self.span / (self.points - 1))

    def trace(self, source):
        """One sweep over source: the levels (dB) of the trace points, float32."""
        trace = ffi.new("float[]", self.points)
        ident = ffi.new("int *")
        v1, v2 = ffi.new("double *"), ffi.new("double *")
        v3 = ffi.new("intptr_t *")
        flag, adjusted = ffi.new("char *"), ffi.new("char *")
        info = ffi.new("AcqInfo *")
        lo1 = lo2 = rate = 0.0
        length, two, begun = 0, False, False
        keep = []
        for _ in range(10000000):
            if lib.clickSeqMo(-1, adjusted) != 2:
                break
            code = lib.todoSeqMo(ident, v1, v2, v3, flag)
            if code == 1 and begun:
                break
            begun = True
            if code == 2:
                lo1, lo2, two = v1[0], v2[0], flag[0] != b"\0"
            elif code == 3:
                rate, length = v1[0], int(v3[0])
            elif code == 5:
                a = np.ascontiguousarray(source(lo1, length, rate), dtype=np.complex128)
                b = (np.ascontiguousarray(source(lo2, length, rate), dtype=np.complex128)
                     if two else None)
                if a.size < length or (b is not None and b.size < length):
                    raise ValueError("the source gave fewer than %d samples" % length)
                info.hasB = 1 if two else 0
                keep = [a, b]
                lib.depositAcquisition(ffi.cast("double *", ffi.from_buffer(a)), info,
                                       ffi.cast("double *", ffi.from_buffer(b))
                                       if b is not None else ffi.NULL)
            elif code == 6:
                lib.getNewTraceData(trace)
            if lib.clickSeqMo(ident[0], adjusted) == 3:
                del keep
                return np.frombuffer(ffi.buffer(trace), np.float32).copy()
        raise Error("clickSeqMo", 0, "the sweep ended before its trace was complete")

    def traces(self, source, count=None):
        """A generator of the traces of successive sweeps (count of them, or without end)."""
        n = 0
        while count is None or n < count:
            yield self.trace(source)
            n += 1

    def close(self):
        """Ends the sequencer (terminateSA)."""
        if Sweep._open is self:
            lib.terminateSA()
            Sweep._open = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def bins_to_buckets(bins, buckets, bin_spacing, bucket_spacing, detector="peak",
                    scale="db"):
    """processBinsToBuckets: bins (dB) spaced bin_spacing Hz into `buckets` trace points
    spaced bucket_spacing Hz, with the detector."""
    b = np.array(bins, dtype=np.float64, copy=True)
    out = np.zeros(int(buckets))
    lib.processBinsToBuckets(b.size, ffi.cast("double *", ffi.from_buffer(b)), out.size,
                             ffi.cast("double *", ffi.from_buffer(out)), float(bin_spacing),
                             float(bucket_spacing), DETECTORS.index(detector),
                             SCALES.index(scale))
    return out
