"""ctypes harness for cross-checking the libraries against numpy/scipy.

Usage from a peer_*.py script (run by CTest with RF_LIBDIR set to the build's lib/ folder):

    from rfpeer import dsp, Vec, Checker
    chk = Checker()
    v = Vec(np.array([1.0, 2.0]))
    dsp.dspi_sqrt(v.ref)
    chk.close("sqrt", v.array(), np.sqrt([1.0, 2.0]), rtol=1e-15)
    chk.done()        # exits non-zero if any check failed

Helpers: call() converts Python floats/ints and Vec for a C call, declare() gives a function
its C signature, rng()/random_values() make reproducible inputs, Checker.close/max_rel/equal
compare with a relative RMS, a largest relative error or exactly. header(lib) reads the
constants a public header defines (#define and enum values), so that a check names them
instead of retyping their values:

    H = header("dsp")
    call(dsp.dspi_window2, v, H.DSP_WINDOW_HANN, H.DSP_WNORM_PEAK, 0.0)

Vec owns a dsp_vector created and destroyed through the library itself. A Checker that is
created and never reaches done() (the script returned or exited early) fails the run.
"""
import atexit
import ctypes
import os
import re
import sys

import numpy as np

_SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class Constants:
    """The constants of one header as attributes (and items): H.DSP_WINDOW_HANN, H["..."]."""

    def __init__(self, values, path):
        self.__dict__.update(values)
        self._path = path

    def __getitem__(self, name):
        return self.__dict__[name]

    def names(self, prefix=""):
        """The constants whose names start with prefix: the #defines, then the enumerators, each
        in the header's order."""
        return [n for n in self.__dict__ if n.startswith(prefix) and not n.startswith("_")]


def _number(text, known):
    """The value of a #define or enum initializer: a literal, a known name, or an expression of
    those with + - * << >> | & ~ and parentheses. None when it is something else."""
    text = text.strip()
    tokens = re.findall(r"0[xX][0-9a-fA-F]+[uUlL]*|\d+\.\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?|"
                        r"\d+[eE][-+]?\d+|\d+[uUlL]*|[A-Za-z_]\w*|<<|>>|[-+*|&~()]|\S", text)
    expr = []
    for tok in tokens:
        if re.match(r"0[xX]", tok):
            expr.append(str(int(tok.rstrip("uUlL"), 16)))
        elif re.match(r"\d|\.\d", tok):
            expr.append(tok.rstrip("uUlL") if re.fullmatch(r"\d+[uUlL]*", tok) else tok)
        elif re.match(r"[A-Za-z_]", tok):
            if tok not in known:
                return None
            expr.append(repr(known[tok]))
        elif tok in ("<<", ">>", "+", "-", "*", "|", "&", "~", "(", ")"):
            expr.append(tok)
        else:
            return None
    if not expr:
        return None
    try:
        return eval(" ".join(expr), {"__builtins__": {}}, {})  # only numbers and operators
    except Exception:
        return None


def header(lib):
    """The #define and enum constants of <lib>.h: from RF_INCLUDEDIR when it is set (an
    installed tree), else from the source tree's <lib>/include. Function-like macros, the
    include guard and the export macro are left out."""
    incdir = os.environ.get("RF_INCLUDEDIR")
    path = os.path.join(incdir, lib + ".h") if incdir else \
        os.path.join(_SOURCE_ROOT, lib, "include", lib + ".h")
    with open(path) as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    values = {}
    for m in re.finditer(r"(?m)^\s*#\s*define\s+([A-Za-z_]\w*)[ \t]+([^\n]+)$", text):
        value = _number(m.group(2), values)
        if value is not None:
            values[m.group(1)] = value
    for body in re.findall(r"\benum\b[^{;]*\{([^}]*)\}", text):
        nxt = 0
        for item in body.split(","):
            item = item.strip()
            if not item:
                continue
            name, _, init = item.partition("=")
            name = name.strip()
            value = _number(init, values) if init else nxt
            if value is None:
                raise ValueError("%s: enumerator %s: unreadable value %r" % (path, name, init))
            values[name] = value
            nxt = value + 1
    return Constants(values, path)


def load(name):
    """Loads lib<name>.so from RF_LIBDIR (or build/lib beside the source tree)."""
    libdir = os.environ.get("RF_LIBDIR")
    if not libdir:
        here = os.path.dirname(os.path.abspath(__file__))
        libdir = os.path.join(here, "..", "..", "build", "lib")
    return ctypes.CDLL(os.path.join(libdir, "lib%s.so" % name))


class DspVector(ctypes.Structure):
    _fields_ = [
        ("delta", ctypes.c_double),
        ("data", ctypes.POINTER(ctypes.c_double)),
        ("allocated", ctypes.c_int),
        ("points", ctypes.c_int),
        ("complex", ctypes.c_int),
        ("type", ctypes.c_uint),
    ]


VEC_P = ctypes.POINTER(DspVector)

dsp = load("dsp")
# Every dsp export returns int; the vector arguments are pointers. Callers pass doubles as
# ctypes.c_double (or use call()).
for _name in ("dsp_init", "dsp_destroy", "dsp_alloc"):
    getattr(dsp, _name).argtypes = [VEC_P]
    getattr(dsp, _name).restype = ctypes.c_int


class Vec:
    """A dsp_vector owned by Python, filled from and read back into numpy arrays."""

    def __init__(self, values=None, delta=1.0):
        self.v = DspVector()
        dsp.dsp_init(ctypes.byref(self.v))
        if values is not None:
            self.set(values, delta)

    @property
    def ref(self):
        return ctypes.byref(self.v)

    def set(self, values, delta=1.0):
        arr = np.asarray(values)
        is_complex = np.iscomplexobj(arr)
        self.v.points = arr.size
        self.v.complex = 1 if is_complex else 0
        self.v.delta = delta
        if dsp.dsp_alloc(self.ref) != 0:
            raise MemoryError("dsp_alloc failed")
        if arr.size:
            flat = np.empty(arr.size * (2 if is_complex else 1))
            if is_complex:
                flat[0::2] = arr.real
                flat[1::2] = arr.imag
            else:
                flat[:] = arr
            ctypes.memmove(self.v.data, flat.ctypes.data, flat.nbytes)
        return self

    def array(self):
        n = self.v.points
        if n <= 0:
            return np.zeros(0, dtype=complex if self.v.complex else float)
        count = 2 * n if self.v.complex else n
        flat = np.ctypeslib.as_array(self.v.data, shape=(count,)).copy()
        return flat[0::2] + 1j * flat[1::2] if self.v.complex else flat

    @property
    def delta(self):
        return self.v.delta

    def __del__(self):
        try:
            dsp.dsp_destroy(ctypes.byref(self.v))
        except Exception:
            pass

    def copy(self):
        """A new Vec with the same samples and spacing."""
        return Vec(self.array(), self.v.delta)

    @property
    def is_complex(self):
        return bool(self.v.complex)


def call(fn, *args):
    """Calls a library function, wrapping Python floats as doubles, Python ints as ints and
    Vec as pointers. Returns the function's int result."""
    conv = []
    for a in args:
        if isinstance(a, Vec):
            conv.append(a.ref)
        elif isinstance(a, float):
            conv.append(ctypes.c_double(a))
        elif isinstance(a, bool):
            conv.append(ctypes.c_int(int(a)))
        elif isinstance(a, int):
            conv.append(ctypes.c_int(a))
        else:
            conv.append(a)
    return fn(*conv)


def declare(lib, name, argtypes, restype=ctypes.c_int):
    """Gives a library function its C signature so that ctypes checks every call.
    argtypes may use VEC_P for dsp_vector pointers."""
    fn = getattr(lib, name)
    fn.argtypes = argtypes
    fn.restype = restype
    return fn


def rng(seed=20240501):
    """A reproducible numpy generator: a failing check fails again on the next run."""
    return np.random.default_rng(seed)


def random_values(gen, n, complex_=False, scale=1.0):
    """n normal samples (complex with independent parts when complex_)."""
    if complex_:
        return scale * (gen.standard_normal(n) + 1j * gen.standard_normal(n))
    return scale * gen.standard_normal(n)
_PTR_TYPES = {
    np.dtype(np.float64): ctypes.c_double,
    np.dtype(np.complex128): ctypes.c_double,  # interleaved (re, im), as dsp_complex arrays
    np.dtype(np.float32): ctypes.c_float,
    np.dtype(np.int32): ctypes.c_int,
}


def ptr(arr):
    """Pointer to the first element of a contiguous numpy array, for the raw-array exports.

    float64 and complex128 arrays give double pointers (a complex128 array is the interleaved
    real, imaginary layout of dsp_complex), float32 gives float, int32 gives int. The caller
    keeps the array alive during the call."""
    if arr is None:
        return None
    ctype = _PTR_TYPES.get(arr.dtype)
    if ctype is None or not arr.flags.c_contiguous:
        raise TypeError("need a contiguous float64, complex128, float32 or int32 array")
    return arr.ctypes.data_as(ctypes.POINTER(ctype))


def rel_rms(got, want):
    """Relative RMS error of got against want (absolute when want is all zero)."""
    got = np.asarray(got)
    want = np.asarray(want)
    num = np.sqrt(np.mean(np.abs(got - want) ** 2)) if want.size else 0.0
    den = np.sqrt(np.mean(np.abs(want) ** 2)) if want.size else 0.0
    return num / den if den > 0 else num


class Checker:
    """Collects pass/fail results and prints one line per check. done() ends the run; a
    Checker whose run ends another way (an early return, sys.exit, a check that raised) fails,
    and so does one that made no check."""

    def __init__(self):
        self.failures = 0
        self.count = 0
        self.finished = False
        atexit.register(self._unfinished)

    def _unfinished(self):
        if not self.finished:
            print("FAIL the checks did not reach their end (%d run, %d failed)"
                  % (self.count, self.failures))
            sys.stdout.flush()
            os._exit(1)

    def ok(self, name, cond, detail=""):
        self.count += 1
        if not cond:
            self.failures += 1
        print("%s %s %s" % ("ok  " if cond else "FAIL", name, detail))
        return cond

    def close(self, name, got, want, rtol=1e-12, atol=0.0):
        """Passes when the relative RMS error (or the absolute one, for atol) is small."""
        got = np.asarray(got)
        want = np.asarray(want)
        if got.shape != want.shape:
            return self.ok(name, False, "shape %s != %s" % (got.shape, want.shape))
        err = rel_rms(got, want)
        worst = float(np.max(np.abs(got - want))) if want.size else 0.0
        good = err <= rtol or (atol > 0 and worst <= atol)
        return self.ok(name, good, "rel_rms=%.3g max_abs=%.3g" % (err, worst))

    def equal(self, name, got, want):
        """Passes when the arrays are identical (NaN matching NaN)."""
        got = np.asarray(got)
        want = np.asarray(want)
        if got.shape != want.shape:
            return self.ok(name, False, "shape %s != %s" % (got.shape, want.shape))
        same = np.array_equal(got, want, equal_nan=True)
        detail = "" if same else "first difference at %d" % int(
            np.argmax(~((got == want) | (np.isnan(got) & np.isnan(want)))))
        return self.ok(name, same, detail)

    def max_rel(self, name, got, want, limit):
        """Passes when the largest elementwise relative error is at most limit."""
        got = np.asarray(got)
        want = np.asarray(want)
        if got.shape != want.shape:
            return self.ok(name, False, "shape %s != %s" % (got.shape, want.shape))
        denom = np.maximum(np.abs(want), np.finfo(float).tiny)
        worst = float(np.max(np.abs(got - want) / denom)) if want.size else 0.0
        return self.ok(name, worst <= limit, "max_rel=%.3g (limit %.3g)" % (worst, limit))

    def done(self):
        self.finished = True
        if self.count == 0:
            print("FAIL no check ran")
            sys.exit(1)
        print("%d checks, %d failed" % (self.count, self.failures))
        sys.exit(1 if self.failures else 0)
