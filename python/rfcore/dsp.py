"""The dsp library on numpy arrays.

Conventions are the library's: forward transforms divide by N and inverse ones do not; windows
are normalised to unit mean unless asked otherwise; complex samples are complex128 (the
library's interleaved re, im). Every failing call raises rfcore.Error with the call's name and
return code.

Besides the named functions below, every export whose arguments are vectors and numbers is
available under its C name as a function on arrays:
  - dspi_NAME(x, ...): the in-place operation on a copy of x, returned
    (dspi_sqrt(x), dspi_db(x, 20.0), dspi_dft(x, 1), ...);
  - dspc_NAME(n, ..., complex=False, delta=1.0): a generated vector of n samples;
  - any other (dspu_, dsps_, dspb_, dspbs_, dsph_, dspd_, dsp_interp ...): the input vectors
    and numbers in the C order, the output vectors returned (one: an array; several: a
    tuple; a one-point statistic: a number). An output may be given by keyword, as a Vector,
    to keep its contents between calls (a filter's state, an average's accumulator).
Pass as_vector=True to get Vector objects (with their spacing) instead of arrays. The raw
cffi objects are `ffi` and `lib`.
"""
import re

import numpy as np

from . import Error
from ._ffi import declarations, load, _find, _folders, _paths

ffi, lib = load("dsp")

_F64 = np.dtype(np.float64)
_C128 = np.dtype(np.complex128)


def _check(call, rc):
    if rc < 0:
        raise Error(call, rc)
    return rc


class Vector:
    """A dsp_vector: real or complex samples with a spacing `delta`.

    Vector(array) borrows a 1-D, C-contiguous, writeable float64 or complex128 array without
    copying: the library reads and writes the array's memory in place until an operation needs
    more room, and then moves the samples into storage of its own (the array keeps its last
    contents). Any other array (or copy=True) is copied into storage the vector owns. The
    storage the library obtains is released with the Vector."""

    def __init__(self, data=None, delta=1.0, complex=None, copy=False):
        self._v = ffi.new("dsp_vector *")
        lib.dsp_init(self._v)
        self._v.delta = delta
        self._keep = None
        if data is None:
            if complex:
                self._v.complex = 1
            return
        a = np.asarray(data)
        if a.ndim != 1:
            raise ValueError("a Vector holds a 1-D array, not shape %s" % (a.shape,))
        cplx = np.iscomplexobj(a) if complex is None else bool(complex)
        dtype = _C128 if cplx else _F64
        self._v.points = a.size
        self._v.complex = 1 if cplx else 0
        if (not copy and a.dtype == dtype and a.flags.c_contiguous and a.flags.writeable
                and a.size > 0):
            buf = ffi.from_buffer(a)
            self._v.data = ffi.cast("double *", buf)
            self._v.allocated = 0
            self._keep = (a, buf)
        else:
            _check("dsp_alloc", lib.dsp_alloc(self._v))
            if a.size:
                np.frombuffer(ffi.buffer(self._v.data, a.size * dtype.itemsize),
                              dtype)[:] = a.astype(dtype)

    def __del__(self):
        v = getattr(self, "_v", None)
        if v is not None:
            lib.dsp_destroy(v)

    @property
    def ptr(self):
        """The dsp_vector * of this vector, for calls through `lib`."""
        return self._v

    @property
    def points(self):
        return self._v.points

    @property
    def complex(self):
        return self._v.complex != 0

    @property
    def delta(self):
        return self._v.delta

    @delta.setter
    def delta(self, value):
        self._v.delta = value

    @property
    def borrowed(self):
        """True while the samples live in the numpy array the vector was made from."""
        return (self._keep is not None and self._v.allocated <= 0 and
                self._v.data == ffi.cast("double *", self._keep[1]))

    def __len__(self):
        return max(self._v.points, 0)

    def array(self, copy=True):
        """The samples as a numpy array (float64 or complex128). copy=False returns the
        borrowed array itself (a view of the first `points` samples) while it is borrowed."""
        n = max(self._v.points, 0)
        dtype = _C128 if self.complex else _F64
        if not copy and self.borrowed:
            return self._keep[0][:n]
        if n == 0 or self._v.data == ffi.NULL:
            return np.zeros(0, dtype)
        return np.frombuffer(ffi.buffer(self._v.data, n * dtype.itemsize), dtype).copy()

    def __array__(self, dtype=None):
        a = self.array()
        return a if dtype is None else a.astype(dtype)

    def __repr__(self):
        return "Vector(%d %s points, delta %g)" % (self.points, "complex" if self.complex
                                                    else "real", self.delta)


def _vector(x, copy=False):
    if isinstance(x, Vector):
        return x
    return Vector(x, copy=copy)


def _owned_copy(x):
    """A Vector the library may change: a copy of x's samples and spacing."""
    if isinstance(x, Vector):
        out = Vector(delta=x.delta)
        _check("dsp_copy", lib.dsp_copy(out.ptr, x.ptr))
        return out
    return Vector(x, copy=True)


def _result(v, as_vector, scalar=False):
    if as_vector:
        return v
    a = v.array()
    if scalar and a.size == 1:
        return a[0].item()
    return a


# ---- the exports as functions on arrays ------------------------------------------------------

_SCALARS = ("int", "unsigned", "unsigned int", "double", "float", "char")


def _parameters(decl):
    """[(kind, name)] of a parameter list: 'in', 'out' or 'scalar'; None when a parameter is
    of another type."""
    params = []
    decl = decl.strip()
    if decl in ("", "void"):
        return params
    for p in decl.split(","):
        p = " ".join(p.split())
        m = re.match(r"^(const\s+)?dsp_vector\s*\*\s*(\w+)$", p)
        if m:
            params.append(("in" if m.group(1) else "out", m.group(2)))
            continue
        m = re.match(r"^(?:const\s+)?([a-z ]+?)\s+(\w+)$", p)
        if m and m.group(1) in _SCALARS:
            params.append(("scalar", m.group(2)))
            continue
        return None
    return params


def _make(name, params):
    func = getattr(lib, name)
    inplace = name.startswith("dspi_")
    generator = name.startswith("dspc_")
    statistic = name.startswith(("dsps_", "dspbs_"))
    outs = [n for k, n in params if k == "out"]
    if inplace or generator:
        outs = outs[1:]

    def wrapper(*args, as_vector=False, complex=False, delta=1.0, **given):
        values = list(args)
        call, results = [], []
        alive = []  # the Vectors behind the pointers, until the call returns
        first = None
        if generator:
            if not values:
                raise TypeError("%s needs the number of points" % name)
            first = Vector(delta=delta, complex=complex)
            first.ptr.points = int(values.pop(0))
        for i, (kind, pname) in enumerate(params):
            if i == 0 and (inplace or generator):
                if inplace:
                    if not values:
                        raise TypeError("%s needs a vector" % name)
                    first = _owned_copy(values.pop(0))
                call.append(first.ptr)
            elif kind == "out":
                v = given.pop(pname, None)
                v = v if isinstance(v, Vector) else Vector()
                results.append(v)
                call.append(v.ptr)
            else:
                if not values:
                    if pname in given:
                        values.append(given.pop(pname))
                    else:
                        raise TypeError("%s: missing argument %r" % (name, pname))
                value = values.pop(0)
                if kind == "in":
                    value = _vector(value)
                    alive.append(value)
                    value = value.ptr
                call.append(value)
        if values or given:
            raise TypeError("%s: unexpected arguments %r %r" % (name, values, list(given)))
        rc = _check(name, func(*call))
        del alive
        if first is not None and not results:
            return _result(first, as_vector)
        if not results:
            return rc
        out = [_result(v, as_vector, statistic) for v in results]
        return out[0] if len(out) == 1 else tuple(out)

    wrapper.__name__ = name
    wrapper.__doc__ = "%s(%s) on arrays (see dsp.h)." % (
        name, ", ".join(n for _, n in params))
    return wrapper


def _declare_exports():
    header = _find("dsp.h", _folders("RFCORE_INCLUDEDIR", _paths.INCLUDEDIRS), "header")
    with open(header, encoding="utf-8") as f:
        text = declarations(f.read(), "DSP_API")
    made = {}
    for m in re.finditer(r"\bint\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        name, decl = m.group(1), m.group(2)
        if not name.startswith("dsp") or name in ("dsp_init", "dsp_destroy", "dsp_alloc",
                                                   "dsp_realloc"):
            continue
        params = _parameters(decl)
        if params is None or not any(k != "scalar" for k, _ in params):
            continue
        if name.startswith(("dspi_", "dspc_")) and params[0][0] != "out":
            continue
        made[name] = _make(name, params)
    return made


globals().update(_declare_exports())


# ---- transforms ------------------------------------------------------------------------------

def fft(x, inverse=False):
    """The transform of any length: forward X[k] = (1/N) sum x[n] e^(-j 2 pi k n / N), inverse
    without the division (so ifft(fft(x)) == x). Returns complex128."""
    v = _owned_copy(x)
    _check("dspi_dft", lib.dspi_dft(v.ptr, 1 if inverse else 0))
    return v.array()


def ifft(x):
    return fft(x, inverse=True)


def rfft(x):
    """The one-sided forward transform of a real array (floor(N/2) + 1 bins, divided by N)."""
    v = _owned_copy(np.asarray(x, dtype=np.float64) if not isinstance(x, Vector) else x)
    _check("dspi_rdft", lib.dspi_rdft(v.ptr))
    return v.array()


def irfft(X, odd=False):
    """The real signal of a one-sided spectrum (2P - 2 samples, or 2P - 1 with odd=True)."""
    v = _owned_copy(np.asarray(X, dtype=np.complex128) if not isinstance(X, Vector) else X)
    _check("dspi_irdft", lib.dspi_irdft(v.ptr, 1 if odd else 0))
    return v.array()


# ---- windows ---------------------------------------------------------------------------------

_NORMS = {"mean": 0, "rms": 1, "peak": 2}


def window_id(name):
    """The identifier (0 ... 24) of a window name (any case) or number."""
    if isinstance(name, (int, np.integer)):
        if not 0 <= int(name) <= 24:
            raise ValueError("window identifiers run from 0 to 24, not %d" % name)
        return int(name)
    out = ffi.new("int *")
    if lib.dsp_window_from_str(name.encode(), out) != 0:
        raise ValueError("unknown window %r (see rfcore.dsp.window_names())" % name)
    return out[0]


def window_names():
    """{identifier: canonical name} of the named windows."""
    names = {}
    buf = ffi.new("char[32]")
    for i in range(25):
        if lib.dsp_window_to_str(i, buf, 32) == 0:
            names[i] = ffi.string(buf).decode()
    return names


def window(name, n, norm="mean", symmetric=False):
    """The window `name` of n points in natural order (centre at n // 2), normalised to unit
    mean (norm="mean", so that a windowed tone keeps its amplitude), unit rms ("rms") or unit
    peak ("peak"); periodic unless symmetric (Kaiser, Gaussian, sinc-power, Tukey only)."""
    flags = _NORMS[norm] | 0x20 | (0x04 if symmetric else 0)
    v = Vector(np.ones(int(n)), copy=True)
    _check("dspi_window", lib.dspi_window(v.ptr, window_id(name), flags))
    return v.array()


def window_enbw(name, n):
    """The equivalent noise bandwidth of the window, in bins."""
    out = ffi.new("double *")
    _check("dsp_window_enbw", lib.dsp_window_enbw(out, window_id(name), int(n)))
    return out[0]


def spectrum(x, nfft=0, fraction=1.0, window="Hann", flags=0, as_vector=False):
    """dsph_fft: the windowed, zero-padded spectrum (one-sided and doubled for a real x unless
    flags has DSPH_TWO_SIDED, 0x02; complex x gives the centred two-sided spectrum)."""
    out, v = Vector(), _vector(x)
    _check("dsph_fft", lib.dsph_fft(v.ptr, out.ptr, int(nfft), float(fraction),
                                    window_id(window), int(flags)))
    return _result(out, as_vector)


# ---- generators, filters and resampling ------------------------------------------------------

_LAWS = {"uniform": 0, "gauss": 1, "exponential": 2, "laplace": 3}


def seed(value):
    """Seeds the library's random source (dsp_srand): what rand and shuffles draw next depends
    on value alone."""
    _check("dsp_srand", lib.dsp_srand(int(value) & 0xFFFFFFFF))


def rand(n, law="uniform", complex=False):
    """n random samples of law uniform, gauss, exponential or laplace (dspc_rand)."""
    v = Vector(complex=complex)
    v.ptr.points = int(n)
    _check("dspc_rand", lib.dspc_rand(v.ptr, _LAWS[law]))
    return v.array()


def fir_design(kind, n, p1, p2=0.0):
    """An FIR impulse response of n taps (dspc_fir: kind 0 band-pass, 1 band-stop, 2 high-pass,
    3 low-pass, ...; p1, p2 in cycles per sample)."""
    v = Vector()
    v.ptr.points = int(n)
    _check("dspc_fir", lib.dspc_fir(v.ptr, int(kind), float(p1), float(p2)))
    return v.array()


def lfilter(coef, x, state=None):
    """x filtered by the FIR coefficients (dspd_fir). A Vector state carries the filter memory
    from one call to the next."""
    out = Vector()
    st = state if state is not None else Vector()
    v, c = _vector(x), _vector(coef)
    _check("dspd_fir", lib.dspd_fir(v.ptr, out.ptr, c.ptr, st.ptr))
    return out.array()


class Resampler:
    """The multi-stage resampler: ratio input samples per output sample. Each call continues
    the signal of the call before (call reset() to start from rest)."""

    def __init__(self, ratio, complex=False, force=False):
        self._coef = ffi.new("dsph_rsmp_coef *")
        self._state = ffi.new("dsph_rsmp_state *")
        lib.dsph_rsmp_coef_init(self._coef)
        lib.dsph_rsmp_state_init(self._state)
        self.ratio = float(ratio)
        _check("dsph_rsmp_coef_alloc", lib.dsph_rsmp_coef_alloc(self._coef, 0))
        _check("dsph_rsmp_coef_setup",
               lib.dsph_rsmp_coef_setup(self._coef, self.ratio, 1 if force else 0, 0))
        _check("dsph_rsmp_state_alloc",
               lib.dsph_rsmp_state_alloc(self._coef, self._state, 1 if complex else 0))
        self.reset()
        self._work = Vector()

    def reset(self):
        _check("dsph_rsmp_state_reset", lib.dsph_rsmp_state_reset(self._coef, self._state))

    def __call__(self, x):
        v = _vector(x)
        out = Vector()
        out.ptr.points = int(np.ceil(len(v) / self.ratio)) + 2
        _check("dsph_rsmp", lib.dsph_rsmp(v.ptr, out.ptr, self._work.ptr, self._coef,
                                          self._state))
        return out.array()

    def __del__(self):
        if getattr(self, "_state", None) is not None:
            lib.dsph_rsmp_state_destroy(self._state)
            lib.dsph_rsmp_coef_destroy(self._coef)


def resample(x, ratio):
    """x resampled by ratio input samples per output sample, from rest (first output aligned
    with the first input)."""
    return Resampler(ratio, complex=np.iscomplexobj(x))(x)


# ---- statistics and roots --------------------------------------------------------------------

def _stat(name, x):
    out = Vector()
    v = _vector(x)
    _check(name, getattr(lib, name)(v.ptr, out.ptr))
    return _result(out, False, True)


def mean(x):
    return _stat("dsps_mean", x)


def rms(x):
    return _stat("dsps_rms", x)


def median(x):
    return _stat("dsps_median", x)


def std(x, ddof=0):
    return _stat("dsps_samp_stddev" if ddof else "dsps_pop_stddev", x)


def var(x, ddof=0):
    return _stat("dsps_samp_var" if ddof else "dsps_pop_var", x)


def roots(coef):
    """The roots of the polynomial c0 + c1 x + ... + cn x^n of degree 1 to 5 (coefficients
    lowest first), in closed form refined by Newton's method, as a complex array
    (dsps_proots)."""
    out = Vector()
    c = _vector(np.asarray(coef, dtype=float))
    _check("dsps_proots", lib.dsps_proots(c.ptr, out.ptr))
    return out.array().astype(np.complex128)


def polyval(coef, x):
    """The polynomial (coefficients lowest first) at x (dsps_peval)."""
    out = Vector()
    c = _vector(np.asarray(coef, dtype=float))
    _check("dsps_peval", lib.dsps_peval(c.ptr, out.ptr, float(x)))
    return _result(out, False, True)


# ---- vector files ----------------------------------------------------------------------------

def read_vectors(path):
    """Every vector of a dsp vector file (binary of either byte order, or text) as Vectors."""
    f = lib.dspf_fopen(str(path).encode(), b"rb")
    if f == ffi.NULL:
        raise OSError("cannot open %s" % path)
    out = []
    try:
        while True:
            v = Vector()
            rc = lib.dspf_fread(v.ptr, f)
            if rc == 0:
                break
            if rc != 1:
                raise Error("dspf_fread", rc, "%s: vector %d is not a valid vector" % (
                    path, len(out) + 1))
            out.append(v)
    finally:
        lib.dspf_fclose(f)
    return out


def write_vectors(path, vectors, form="binary"):
    """Writes arrays or Vectors to a dsp vector file: form binary, text or summary."""
    flags = {"binary": 0, "text": 1, "summary": 2}[form]
    f = lib.dspf_fopen(str(path).encode(), b"wb")
    if f == ffi.NULL:
        raise OSError("cannot create %s" % path)
    try:
        for x in vectors:
            v = _vector(x)
            _check("dspf_fwrite2", lib.dspf_fwrite2(v.ptr, f, flags))
    finally:
        lib.dspf_fclose(f)


# ---- network-analyzer correction -------------------------------------------------------------

def _complex_in(z, n=None):
    a = np.ascontiguousarray(z, dtype=np.complex128)
    if n is not None and a.size < n:
        raise ValueError("an array of %d points is shorter than %d" % (a.size, n))
    return a, ffi.from_buffer("dsp_complex[]", a)


def correct_1port(e00, es, er, measured):
    """The corrected reflection (e.g. S11) of a 1-port measurement from the directivity e00,
    source match es and reflection tracking er terms, point by point (Correct1Port)."""
    m, pm = _complex_in(measured)
    n = m.size
    keep = [_complex_in(t, n) for t in (e00, es, er)]
    out = np.empty(n, np.complex128)
    _check("Correct1Port", lib.Correct1Port(keep[0][1], keep[1][1], keep[2][1], pm,
                                            ffi.from_buffer("dsp_complex[]", out), 0, n))
    return out


def compute_1port_terms(measured, actual):
    """The 1-port error terms (e00, es, er) from three standards: measured is a sequence of
    the three measured reflections, actual their known reflections (Compute1PortTerms)."""
    m = [np.array(t, dtype=np.complex128, copy=True) for t in measured]
    n = m[0].size
    g = [_complex_in(t, n) for t in actual]
    lib.Compute1PortTerms(*[ffi.from_buffer("dsp_complex[]", t) for t in m],
                          *[t[1] for t in g], 0, n)
    return tuple(m)


def matrix_mult(a, b):
    """The product of two complex matrices (MatrixMult; a needs at least as many rows as
    columns)."""
    a = np.ascontiguousarray(a, dtype=np.complex128)
    b = np.ascontiguousarray(b, dtype=np.complex128)
    if a.ndim != 2 or b.ndim != 2 or a.shape[1] != b.shape[0]:
        raise ValueError("shapes %s and %s do not multiply" % (a.shape, b.shape))
    # The library writes the product column by column.
    out = np.empty((b.shape[1], a.shape[0]), np.complex128)
    _check("MatrixMult", lib.MatrixMult(ffi.from_buffer("dsp_complex[]", a),
                                        ffi.from_buffer("dsp_complex[]", b),
                                        ffi.from_buffer("dsp_complex[]", out),
                                        a.shape[0], a.shape[1], b.shape[1]))
    return out.T.copy()
