"""Times numpy.roots on the polynomials of bench_dsp_poly (degrees 10, 20, 40), built from the
same 32-bit linear congruential generator, so the figures can stand beside the benchmark's.

    /usr/bin/python3 bench/numpy_roots.py

Each figure is the median over 9 repetitions of the mean time of 2000 calls.
"""
import timeit

import numpy as np


def coefficients(degree):
    """Ascending coefficients in (-1, 1), bit-identical to bench_dsp_poly.cpp."""
    x = (12345 + degree) & 0xFFFFFFFF
    c = []
    for _ in range(degree + 1):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        c.append(x / 4294967296.0 * 2.0 - 1.0)
    return np.array(c)


def main():
    print("numpy %s" % np.__version__)
    for degree in (10, 20, 40):
        highest_first = coefficients(degree)[::-1].copy()
        np.roots(highest_first)  # warm up
        runs = timeit.repeat(lambda: np.roots(highest_first), number=2000, repeat=9)
        per_call = sorted(runs)[len(runs) // 2] / 2000
        print("numpy.roots degree %2d: %8.2f us" % (degree, per_call * 1e6))


if __name__ == "__main__":
    main()
