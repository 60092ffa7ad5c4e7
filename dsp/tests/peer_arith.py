"""Element-wise operations of dsp against numpy/scipy on random inputs of odd and even
lengths: binary arithmetic of every kind pair, logarithms and decibels, roots, exponentials,
unwrapping, polynomial products, sorting, the sinusoid generator and I0."""
import numpy as np
import scipy.special

from rfpeer import Checker, Vec, call, dsp, header, random_values, rng

chk = Checker()
gen = rng()
LENGTHS = (1, 7, 64, 1023)
KINDS = ((False, False), (True, False), (False, True), (True, True))


def binary(name, a, b):
    va, vb, r = Vec(a), Vec(b), Vec()
    assert call(getattr(dsp, name), va, vb, r) == 0, name
    return r.array()


# Binary arithmetic: numpy promotes a real operand facing a complex one exactly as dsp does.
for n in LENGTHS:
    for ac, bc in KINDS:
        a = random_values(gen, n, ac)
        b = random_values(gen, n, bc)
        tag = "n=%d a%s b%s" % (n, "c" if ac else "r", "c" if bc else "r")
        chk.close("mul " + tag, binary("dspb_mul", a, b), a * b, rtol=1e-15)
        chk.close("conj_mul " + tag, binary("dspb_conj_mul", a, b), a * np.conj(b), rtol=1e-15)
        chk.close("div " + tag, binary("dspb_div", a, b), a / b, rtol=1e-15)
        chk.close("sub " + tag, binary("dspb_sub", a, b), a - b, rtol=1e-15)

# Unequal lengths: the shorter operand counts as zero-padded.
a, b = random_values(gen, 5, True), random_values(gen, 9)
chk.close("add 5+9", binary("dspb_add", a, b), np.concatenate([a, np.zeros(4)]) + b, rtol=1e-15)

# Logarithms, decibels, roots and exponentials (positive reals; complex anywhere).
for n in LENGTHS:
    x = np.abs(random_values(gen, n, scale=100.0)) + 1e-3
    z = random_values(gen, n, True, scale=100.0)
    for f in (10.0, 20.0):
        v = Vec(x)
        call(dsp.dspi_db, v, f)
        chk.close("db%g real n=%d" % (f, n), v.array(), f * np.log10(x), rtol=1e-15)
        v = Vec(z)
        call(dsp.dspi_db, v, f)
        chk.close("db%g complex n=%d" % (f, n), v.array(), f * np.log10(z), rtol=1e-15)
    for name, ref in (("dspi_log", np.log), ("dspi_log10", np.log10), ("dspi_sqrt", np.sqrt),
                      ("dspi_exp", np.exp), ("dspi_recip", np.reciprocal),
                      ("dspi_square", np.square)):
        for data in (x, z):
            arg = data / 50.0 if name == "dspi_exp" else data
            v = Vec(arg)
            assert call(getattr(dsp, name), v) == 0
            kind = "complex" if np.iscomplexobj(arg) else "real"
            chk.close("%s %s n=%d" % (name, kind, n), v.array(), ref(arg), rtol=1e-15)

# Unwrapping agrees with numpy.unwrap when the first sample lies in (-pi, pi) and no step is
# exactly pi (numpy keeps the first sample as it is; dsp brings it into [-pi, pi]).
for n in LENGTHS:
    walk = np.cumsum(gen.uniform(-3.0, 3.0, n))
    wrapped = np.angle(np.exp(1j * walk))
    v = Vec(wrapped)
    assert dsp.dspi_unwrap(v.ref) == 0
    chk.close("unwrap n=%d" % n, v.array(), np.unwrap(wrapped), rtol=1e-14)

# Polynomial products: full linear convolution.
for na, nb in ((1, 1), (3, 5), (17, 4), (64, 33)):
    for ac, bc in KINDS:
        a = random_values(gen, na, ac)
        b = random_values(gen, nb, bc)
        tag = "%dx%d a%s b%s" % (na, nb, "c" if ac else "r", "c" if bc else "r")
        chk.close("pmul " + tag, binary("dspb_pmul", a, b), np.convolve(a, b), rtol=1e-14)

# Dot products of equal lengths, no conjugation.
for n in LENGTHS:
    for ac, bc in KINDS:
        a = random_values(gen, n, ac)
        b = random_values(gen, n, bc)
        chk.close("dot n=%d" % n, binary("dspbs_dot", a, b), np.array([np.sum(a * b)]),
                  rtol=1e-13)

# Sorting: reals exactly as numpy; complex by |z|^2, then real part, then imaginary part.
for n in LENGTHS:
    x = np.round(random_values(gen, n), 1)  # repeated values
    v = Vec(x)
    dsp.dspi_sort(v.ref)
    chk.equal("sort real n=%d" % n, v.array(), np.sort(x))
    z = np.round(random_values(gen, n, True), 0)  # repeated magnitudes
    v = Vec(z)
    dsp.dspi_sort(v.ref)
    order = np.lexsort((z.imag, z.real, z.real ** 2 + z.imag ** 2))
    chk.equal("sort complex n=%d" % n, v.array(), z[order])

# The sinusoid generator against the closed form, across many 256-sample blocks.
n, delta, freq, amp, phase = 5000, 1.0 / 48000.0, 1234.5, 0.75, -1.1
v = Vec(np.zeros(n, dtype=complex), delta)
call(dsp.dspi_addcos, v, header("dsp").DSP_ADDCOS_CEXP, freq, amp, phase)
k = np.arange(n)
chk.close("addcos cexp", v.array(), amp * np.exp(1j * (k * delta * freq * 2 * np.pi + phase)),
          rtol=1e-13)

# I0 on both sides of the series/asymptotic split at 20, up to ln(1e100).
x = np.concatenate([np.linspace(-230.0, 230.0, 4001), [19.999999, 20.0, 20.000001]])
v = Vec(x)
dsp.dspi_besi0(v.ref)
chk.max_rel("besi0", v.array(), scipy.special.i0(x), 5e-15)

chk.done()
