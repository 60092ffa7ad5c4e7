"""The processing of one acquisition written in numpy, timed for bench_ostrel_sweep.

Usage: numpy_sweep.py L N n bins_per_bucket buckets_per_step
Prints the best time per acquisition in seconds (timeit, best of 7): window, centred zero
padding, rotation, FFT, rotation, the kept bins as power in dB, a peak detector over the
step's buckets and the append to the trace.
"""
import sys
import timeit

import numpy as np


def main():
    length, big_n, kept = (int(a) for a in sys.argv[1:4])
    per_bucket, per_step = float(sys.argv[4]), float(sys.argv[5])
    rng = np.random.default_rng(3)
    x = (rng.standard_normal(length) + 1j * rng.standard_normal(length)) * 1e-3
    window = np.kaiser(length, 11.0)
    gain = window.mean() * length / big_n
    front = (big_n - length) // 2
    start = big_n // 2 - kept // 2
    count = max(1, int(per_step))
    centre = kept // 2
    edges = np.floor(centre + (np.arange(count) - count / 2) * per_bucket).astype(int)
    edges = np.clip(edges, 0, kept - 1)
    trace = np.zeros(4096)

    def acquisition():
        z = np.zeros(big_n, dtype=complex)
        z[front:front + length] = x * window
        spectrum = np.fft.fftshift(np.fft.fft(np.fft.ifftshift(z))) / big_n
        bins = spectrum[start:start + kept]
        db = 10.0 * np.log10(np.maximum((bins.real ** 2 + bins.imag ** 2) / gain ** 2, 1e-17))
        buckets = np.maximum.reduceat(db, edges)
        trace[:count] = buckets

    acquisition()
    t = timeit.Timer(acquisition)
    n, _ = t.autorange()
    print(min(t.repeat(7, n)) / n)


if __name__ == "__main__":
    main()
