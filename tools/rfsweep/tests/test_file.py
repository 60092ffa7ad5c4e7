"""rfsweep's file source: captures written by numpy (raw I/Q in three encodings and SigMF) are
swept inside their band, record after record, and refused with one line when they cannot be."""
import json
import os
import unittest

import numpy as np

from rfsweep_test import fresh_dir, level_at, parse_csv, run

RATE, CENTRE = 2.5e6, 100e6


def capture(seconds, tones, seed=1, noise=1e-4):
    """Complex samples at RATE: (offset Hz, dB, from s, to s) tones plus Gaussian noise."""
    n = int(RATE * seconds)
    t = np.arange(n) / RATE
    rng = np.random.default_rng(seed)
    x = noise * (rng.normal(size=n) + 1j * rng.normal(size=n)) / np.sqrt(2)
    for offset, db, t0, t1 in tones:
        on = (t >= t0) & (t < t1)
        x += on * 10 ** (db / 20) * np.exp(1j * (2 * np.pi * offset * t + rng.uniform(0, 6.28)))
    return x


def interleaved(x, scale, dtype, offset=0.0):
    v = np.stack([x.real, x.imag], 1).ravel() * scale + offset
    if np.issubdtype(np.dtype(dtype), np.integer):
        info = np.iinfo(dtype)
        v = np.clip(np.round(v), info.min, info.max)
    return v.astype(dtype)


class FileSource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir, cls.cleanup = fresh_dir("file")
        cls.x = capture(0.2, [(300e3, -20.0, 0, 1), (-700e3, -45.0, 0, 1)])

    @classmethod
    def tearDownClass(cls):
        cls.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def sigmf(self, name, datatype, data, rate=RATE):
        data.tofile(self.path(name + ".sigmf-data"))
        meta = {"global": {"core:datatype": datatype, "core:version": "1.0.0"},
                "captures": [{"core:sample_start": 0, "core:frequency": CENTRE}],
                "annotations": []}
        if rate:
            meta["global"]["core:sample_rate"] = rate
        with open(self.path(name + ".sigmf-meta"), "w") as f:
            json.dump(meta, f)
        return self.path(name + ".sigmf-meta")

    def test_tones_at_their_points_and_levels_in_every_encoding(self):
        x = self.x
        raw = [("cap.cf32", x.astype(np.complex64)),
               ("cap.cs16", interleaved(x, 32768, "<i2")),
               ("cap.cs8", interleaved(x, 128, "i1"))]
        sources = []
        for name, data in raw:
            data.tofile(self.path(name))
            sources.append(["--source", "file:" + self.path(name), "--rate", "2.5M",
                            "--center", "100M"])
        sources.append(["--source", "file:" + self.sigmf("ci16", "ci16_le",
                                                         interleaved(x, 32768, "<i2"))])
        sources.append(["--source", "file:" + self.sigmf("cf32", "cf32_le",
                                                         x.astype(np.complex64))])
        for src in sources:
            with self.subTest(source=src[1]):
                rc, out, err = run(*src, "-f", "99.2M:100.8M", "--rbw", "10k")
                self.assertEqual(rc, 0, err)
                (f, v), = parse_csv(out)
                # 8-bit samples carry the -45 dB tone with their quantisation noise.
                tolerance = 0.3 if src[1].endswith(".cs8") else 0.05
                for hz, db in ((100.3e6, -20.0), (99.3e6, -45.0)):
                    level, at = level_at(f, v, hz)
                    self.assertEqual(at, hz)
                    self.assertAlmostEqual(level, db, delta=tolerance)

    def test_sweeps_run_over_successive_parts_of_the_capture(self):
        # One tone in the first half, another in the second: early sweeps see the first.
        x = capture(0.4, [(200e3, -20.0, 0, 0.2), (-400e3, -20.0, 0.2, 1)])
        path = self.sigmf("halves", "cf32_le", x.astype(np.complex64))
        rc, out, err = run("--source", "file:" + path, "-f", "99.5M:100.5M", "--rbw", "5k",
                           "--sweeps", "0")
        self.assertEqual(rc, 0, err)
        sweeps = parse_csv(out)
        self.assertGreater(len(sweeps), 10)
        first, last = sweeps[0], sweeps[-1]
        self.assertAlmostEqual(level_at(*first, 100.2e6)[0], -20.0, delta=0.05)
        self.assertLess(level_at(*first, 99.6e6)[0], -60.0)
        self.assertAlmostEqual(level_at(*last, 99.6e6)[0], -20.0, delta=0.05)
        self.assertLess(level_at(*last, 100.2e6)[0], -60.0)

    def test_default_range_is_the_middle_of_the_band(self):
        path = self.sigmf("plain", "cf32_le", self.x.astype(np.complex64))
        rc, out, err = run("--source", "file:" + path, "--points", "201")
        self.assertEqual(rc, 0, err)
        (f, _), = parse_csv(out)
        self.assertEqual((f[0], f[-1]), (99e6, 101e6))

    def test_refusals_exit_1_with_one_line_and_no_output(self):
        self.x[:1000].astype(np.complex64).tofile(self.path("short.cf32"))
        with open(self.path("trunc.cf32"), "wb") as f:
            f.write(self.x[:5000].astype(np.complex64).tobytes()[:-3])
        real = self.sigmf("real", "rf32_le", self.x.real.astype(np.float32))
        norate = self.sigmf("norate", "cf32_le", self.x.astype(np.complex64), rate=None)
        cf32 = self.sigmf("band", "cf32_le", self.x.astype(np.complex64))
        raw = ["--rate", "2.5M", "--center", "100M"]
        out = self.path("out.csv")
        for args, message in (
                (["file:" + self.path("trunc.cf32")] + raw, "truncated capture"),
                (["file:" + self.path("short.cf32")] + raw, "ended before the first sweep"),
                (["file:" + self.path("short.cf32"), "--rate", "2.5M"], "--rate and --center"),
                (["file:" + real], "real samples"),
                (["file:" + norate], "no sample rate"),
                (["file:" + self.path("none.cf32")] + raw, "cannot read"),
                (["file:" + cf32, "-f", "98M:100M"], "lies beyond what file:"),
                (["file:" + cf32, "-f", "98.8M:101.2M"], "beyond the captured band")):
            with self.subTest(args=args):
                rc, stdout, err = run("--source", *args, "-o", out)
                self.assertEqual(rc, 1, err)
                self.assertRegex(err, r"^rfsweep: [^\n]+\n$")
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(verbosity=2)
