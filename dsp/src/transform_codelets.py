#!/usr/bin/env python3
"""Writes transform_codelets.h: straight-line DFT codelets of the radices the transforms use.

    /usr/bin/python3 dsp/src/transform_codelets.py > dsp/src/transform_codelets.h

A codelet computes y[k] = sum_n x[n] w^(n k), w = e^(-2 pi j / R) (the conjugate roots for the
inverse), on a vector type V whose lanes are independent transforms. It reads its inputs with
ld(n) and hands each output to st(k, y); every load comes before the first store, so a pass may
run in place. The vector layer (transform_vec.h) provides the operations; the codelets are
templates over it, so the portable twin and every vector form run the same operations in the
same order.

Composite radices are split R = R1 x R2 (inner DFTs of R1 points over the inputs n = R2 n1 + n2,
twiddles w^(n2 k1), outer DFTs of R2 points): the split with the fewest operations is taken.
Odd primes pair x[k] with x[R - k]: y[m] = x[0] + sum_k cos(2 pi m k / R) (x[k] + x[R - k])
-/+ j sum_k sin(2 pi m k / R) (x[k] - x[R - k]), as chains of multiply-adds. Factors of -j and
-1 are not multiplied out but carried with a value and folded into the next addition.
"""
import sys
from decimal import Decimal, getcontext

getcontext().prec = 60
PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494459230781640628")

# The radices generated; the plans choose among them (transform_tables.cpp).
RADICES = [2, 3, 4, 5, 7, 8, 11, 13, 16, 32]

# Operation costs of the search for the best split (vector uops on AVX2).
COST = {"add": 1, "sub": 1, "addj": 2, "subj": 2, "mulr": 1, "madd": 1, "cmul": 3, "rot1": 2,
        "rot2": 1, "rot3": 2}


def dsin_cos(num, den):
    """cos and sin of 2 pi num / den to 60 digits."""
    x = 2 * PI * Decimal(num) / Decimal(den)
    # Reduce to [-pi, pi] for the series.
    while x > PI:
        x -= 2 * PI
    while x < -PI:
        x += 2 * PI
    c, s = Decimal(0), Decimal(0)
    term = Decimal(1)
    k = 0
    while True:
        if k % 2 == 0:
            c += term if k % 4 == 0 else -term
        else:
            s += term if k % 4 == 1 else -term
        k += 1
        term = term * x / k
        if abs(term) < Decimal(10) ** -58:
            break
    return c, s


def lit(d):
    f = float(d)
    if f == 0.0:
        return "0.0"
    return repr(f)


def factors(n):
    out, p = [], 2
    while n > 1:
        while n % p == 0:
            out.append(p)
            n //= p
        p += 1
    return out


class Gen:
    """Emits SSA statements. A value is (name, r): the variable times (-j)^r (forward sense)."""

    def __init__(self):
        self.lines = []
        self.count = 0
        self.cost = 0
        self.loaded = {}

    def emit(self, op, expr):
        name = "t%d" % self.count
        self.count += 1
        self.lines.append("const V %s = %s;" % (name, expr))
        self.cost += COST[op]
        return name

    def load(self, n):
        if n not in self.loaded:
            name = "x%d" % n
            self.lines.append("const V %s = ld(%d);" % (name, n))
            self.loaded[n] = (name, 0)
        return self.loaded[n]

    def combine(self, a, b, sign):
        """a + sign b."""
        (va, ra), (vb, rb) = a, b
        d = (rb - ra + (2 if sign < 0 else 0)) % 4
        if d == 0:
            return (self.emit("add", "add(%s, %s)" % (va, vb)), ra)
        if d == 2:
            return (self.emit("sub", "sub(%s, %s)" % (va, vb)), ra)
        if d == 1:  # va - j vb
            return (self.emit("subj", "subj<I>(%s, %s)" % (va, vb)), ra)
        return (self.emit("addj", "addj<I>(%s, %s)" % (va, vb)), ra)

    def plain(self, a):
        """The value with its factor (-j)^r multiplied out."""
        v, r = a
        if r == 0:
            return v
        return self.emit("rot%d" % r, "rot%d<I>(%s)" % (r, v))

    def twiddle(self, a, num, den):
        """a w^(num/den) with w = e^(-2 pi j)."""
        v, r = a
        # Angle in quarter turns: q / (4 den) of a turn.
        q = (4 * num + r * den) % (4 * den)
        quarter, rest = divmod(q, den)
        if rest == 0:
            return (v, quarter)
        c, s = dsin_cos(rest, 4 * den)  # first quadrant: w^rest = c - j s
        return (self.emit("cmul", "cmul<I>(%s, %s, %s)" % (v, lit(c), lit(-s))), quarter)


def dft(g, xs):
    """Symbolic DFT of the values xs; returns the outputs."""
    n = len(xs)
    if n == 1:
        return list(xs)
    if n == 2:
        return [g.combine(xs[0], xs[1], 1), g.combine(xs[0], xs[1], -1)]
    if n == 4:
        t0 = g.combine(xs[0], xs[2], 1)
        t1 = g.combine(xs[0], xs[2], -1)
        t2 = g.combine(xs[1], xs[3], 1)
        t3 = g.combine(xs[1], xs[3], -1)
        v3, r3 = t3
        return [g.combine(t0, t2, 1), g.combine(t1, (v3, (r3 + 1) % 4), 1),
                g.combine(t0, t2, -1), g.combine(t1, (v3, (r3 + 1) % 4), -1)]
    f = factors(n)
    if len(f) == 1:
        return prime_dft(g, xs)
    best = None
    for r1 in range(2, n):
        if n % r1:
            continue
        trial = Gen()
        trial.count = g.count
        ins = [("in%d" % i, 0) for i in range(n)]
        split_dft(trial, ins, r1)
        if best is None or trial.cost < best[0]:
            best = (trial.cost, r1)
    return split_dft(g, xs, best[1])


def split_dft(g, xs, r1):
    n = len(xs)
    r2 = n // r1
    cols = []
    for n2 in range(r2):
        col = dft(g, [xs[r2 * n1 + n2] for n1 in range(r1)])
        cols.append([g.twiddle(col[k1], n2 * k1, n) for k1 in range(r1)])
    out = [None] * n
    for k1 in range(r1):
        row = dft(g, [cols[n2][k1] for n2 in range(r2)])
        for k2 in range(r2):
            out[k1 + r1 * k2] = row[k2]
    return out


def prime_dft(g, xs):
    p = len(xs)
    h = (p - 1) // 2
    x = [(g.plain(v), 0) for v in xs]
    t = [None] + [g.combine(x[k], x[p - k], 1) for k in range(1, h + 1)]
    u = [None] + [g.combine(x[k], x[p - k], -1) for k in range(1, h + 1)]
    y0 = x[0]
    for k in range(1, h + 1):
        y0 = g.combine(y0, t[k], 1)
    out = [None] * p
    out[0] = y0
    for m in range(1, h + 1):
        a = x[0][0]
        b = None
        for k in range(1, h + 1):
            c, s = dsin_cos(m * k, p)
            a = g.emit("madd", "madd(%s, %s, %s)" % (t[k][0], lit(c), a))
            if b is None:
                b = g.emit("mulr", "mulr(%s, %s)" % (u[k][0], lit(s)))
            else:
                b = g.emit("madd", "madd(%s, %s, %s)" % (u[k][0], lit(s), b))
        out[m] = g.combine((a, 0), (b, 1), 1)      # a - j b
        out[p - m] = g.combine((a, 0), (b, 1), -1)  # a + j b
    return out


def codelet(n):
    g = Gen()
    ys = dft(g, [g.load(i) for i in range(n)])
    for k, y in enumerate(ys):
        g.lines.append("st(%d, %s);" % (k, g.plain(y)))
    return g


def main():
    out = sys.stdout
    out.write("// Generated by transform_codelets.py: do not edit.\n")
    out.write("// DFT codelets over the vector layer of transform_vec.h (see the script).\n")
    out.write("// NOLINTBEGIN\n")
    out.write("// clang-format off\n")
    for n in RADICES:
        g = codelet(n)
        out.write("\n// %d points: %d operations (AVX2 cost %d).\n" % (n, g.count, g.cost))
        out.write("struct Dft%d {\n    static constexpr int R = %d;\n" % (n, n))
        out.write("    template <class V, bool I, class Ld, class St>\n")
        out.write("    static DSP_FFT_INLINE void run(const Ld &ld, const St &st)\n    {\n")
        for line in g.lines:
            out.write("        " + line + "\n")
        out.write("    }\n};\n")
    out.write("\n// clang-format on\n// NOLINTEND\n")


if __name__ == "__main__":
    main()
