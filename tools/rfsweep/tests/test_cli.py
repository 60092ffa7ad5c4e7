"""rfsweep's command line on the sim source: levels, the four layouts, spans joined into one
trace, streaming and interruption, IF responses, the PNG plot and bad input."""
import os
import re
import signal
import subprocess
import time
import unittest

import numpy as np

from rfsweep_test import (TOOL, Running, fresh_dir, json_lines, level_at, parse_csv,
                          run, soapy_env)


class Usage(unittest.TestCase):
    def test_help_and_version(self):
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("Usage: rfsweep"))
        for option in ("--frequency", "--serve", "--format", "--if-response", "--source"):
            self.assertIn(option, out)
        rc, out, _ = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"^rfsweep \d+\.\d+\.\d+\n")

    def test_bad_command_lines_exit_2_with_one_line(self):
        for args in (["-f", "108M:88M"], ["-f", "nan:1M"], ["-f", "-1M:1M"],
                     ["-f", "1M:2M", "--detector", "loud"], ["--rbw", "10k"],
                     ["-f", "1M:2M", "--bogus"], ["-f", "1M:2M", "--window", "flattop"],
                     ["--center", "1M", "--span", "4M"], ["-f", "1M:2M", "--rbw", "1e-6"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2, err)
                self.assertEqual(out, "")
                self.assertRegex(err, r"^rfsweep: [^\n]+\n$")

    def test_unwritable_outputs_exit_1_before_sweeping(self):
        d, done = fresh_dir("outputs")
        self.addCleanup(done)
        for args in (["-o", os.path.join(d, "no", "such.csv")], ["-o", d],
                     ["--png", os.path.join(d, "no", "such.png")]):
            with self.subTest(args=args):
                rc, out, err = run("-f", "99M:101M", *args)
                self.assertEqual(rc, 1, err)
                self.assertRegex(err, r"^rfsweep: cannot write [^\n]+\n$")
        self.assertEqual(os.listdir(d), [])


class Levels(unittest.TestCase):
    """A complex tone of amplitude A reads 20 log10 A at its trace point (peak detector)."""

    def test_tone_on_a_point_reads_its_level(self):
        for rbw, points, hz in (("1k", 2001, 100.3e6), ("10k", 201, 99.51e6),
                                ("100k", 21, 100.7e6), ("30k", 2001, 100.002e6)):
            for db in (-6.0, -20.0, -47.5):
                with self.subTest(rbw=rbw, points=points, db=db):
                    rc, out, err = run("-f", "99M:101M", "--rbw", rbw, "--points", points,
                                       "--tone", "%r:%r" % (hz, db), "--noise", -140)
                    self.assertEqual(rc, 0, err)
                    (f, v), = parse_csv(out)
                    level, at = level_at(f, v, hz)
                    self.assertAlmostEqual(at, hz, delta=1e-3)
                    self.assertAlmostEqual(level, db, delta=0.05)
                    self.assertEqual(int(np.argmax(v)), int(np.argmin(np.abs(f - hz))))

    def test_tone_between_points_within_the_scallop_loss(self):
        # Half a point off the grid, the peak detector still catches it on one of the two
        # neighbours, no more than the window's scallop loss below.
        rc, out, err = run("-f", "99M:101M", "--rbw", "10k", "--tone", "100.005M:-20",
                           "--noise", -140)
        self.assertEqual(rc, 0, err)
        (f, v), = parse_csv(out)
        near = v[np.abs(f - 100.005e6) <= 10e3]
        self.assertLessEqual(near.max(), -20.0 + 0.05)
        self.assertGreaterEqual(near.max(), -20.0 - 1.5)

    def test_every_detector_and_dwell_fills_the_trace(self):
        for args in (["--detector", "sample"], ["--detector", "negpeak"],
                     ["--detector", "average", "--average-scale", "db"],
                     ["--detector", "normal", "--averages", "2", "--dwell", "3"],
                     ["--averages", "3", "--average-scale", "voltage"]):
            with self.subTest(args=args):
                rc, out, err = run("-f", "99M:101M", "--rbw", "10k", "--tone", "100.3M:-20",
                                   *args)
                self.assertEqual(rc, 0, err)
                (f, v), = parse_csv(out)
                self.assertEqual(len(v), 201)
                self.assertTrue(np.all(np.isfinite(v)))
                # Detectors other than the peak may read lower at the tone, never higher.
                level = level_at(f, v, 100.3e6)[0]
                self.assertLessEqual(level, -20.0 + 0.05)
                self.assertGreaterEqual(level, -20.0 - 6.0)

    def test_an_adjusted_plan_is_reported(self):
        rc, out, err = run("-f", "90M:110M", "--rbw", "3M", "--points", "11")
        self.assertEqual(rc, 0, err)
        self.assertIn("adjusted the plan", err)


class Layouts(unittest.TestCase):
    """The four layouts of the same sweeps, over a range swept as several spans."""

    ARGS = ["-f", "95M:105M", "--rbw", "10k", "--span-points", "300", "--sweeps", "2",
            "--tone", "99.99M:-30", "--tone", "100.2M:-25"]

    @classmethod
    def setUpClass(cls):
        cls.out = {}
        for fmt in ("csv", "rtl_power", "hackrf_sweep", "json-lines"):
            rc, out, err = run(*cls.ARGS, "--format", fmt)
            assert rc == 0, err
            cls.out[fmt] = out
        cls.sweeps = parse_csv(cls.out["csv"])

    def test_csv_grid_has_no_gap_or_duplicate(self):
        self.assertEqual(len(self.sweeps), 2)
        for f, v in self.sweeps:
            self.assertEqual(len(f), 1001)
            self.assertEqual(f[0], 95e6)
            self.assertEqual(f[-1], 105e6)
            self.assertTrue(np.all(np.diff(f) == 10e3))
            self.assertAlmostEqual(level_at(f, v, 99.99e6)[0], -30.0, delta=0.05)
            self.assertAlmostEqual(level_at(f, v, 100.2e6)[0], -25.0, delta=0.05)
        self.assertRegex(self.out["csv"].splitlines()[1],
                         r"^# sweep 1, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

    def check_rows(self, fmt, time_pattern):
        rows = [line.split(", ") for line in self.out[fmt].splitlines()]
        self.assertEqual(len(rows), 2 * 4)  # 1001 points as four spans, two sweeps
        for sweep in range(2):
            part = rows[4 * sweep:4 * sweep + 4]
            values, low = [], float(part[0][2])
            for r in part:
                self.assertRegex(r[0], r"^\d{4}-\d\d-\d\d$")
                self.assertRegex(r[1], time_pattern)
                lo, hi, step, n = float(r[2]), float(r[3]), float(r[4]), len(r) - 6
                self.assertEqual(lo, low)  # each row starts where the previous one ended
                self.assertEqual(step, 10e3)
                self.assertEqual(hi - lo, n * step)
                self.assertGreater(int(r[5]), 0)
                values += [float(x) for x in r[6:]]
                low = hi
            f, v = self.sweeps[sweep]
            self.assertEqual(float(part[0][2]) + 0.5 * 10e3, f[0])
            np.testing.assert_array_equal(np.array(values), v)

    def test_rtl_power_rows(self):
        self.check_rows("rtl_power", r"^\d\d:\d\d:\d\d$")

    def test_hackrf_sweep_rows(self):
        self.check_rows("hackrf_sweep", r"^\d\d:\d\d:\d\d\.\d{6}$")

    def test_json_lines(self):
        objects = json_lines(self.out["json-lines"])
        self.assertEqual([o["sweep"] for o in objects], [1, 2])
        for o, (f, v) in zip(objects, self.sweeps):
            self.assertEqual((o["start_hz"], o["step_hz"], o["points"]), (95e6, 10e3, 1001))
            self.assertEqual((o["rbw_hz"], o["detector"]), (10e3, "peak"))
            np.testing.assert_array_equal(np.array(o["levels_db"]), v)

    def test_spans_join_like_one_plan(self):
        # Spans of 251, 250, 250 and 250 points: tones on the last point of the first span and
        # on the first points of the third and fourth read as they do in one plan.
        tones = [(97.50e6, -20.0), (100.01e6, -22.0), (102.51e6, -26.0)]
        args = self.ARGS[:4] + sum((["--tone", "%r:%r" % t] for t in tones), [])
        traces = []
        for points in ("300", "16384"):
            rc, out, err = run(*args, "--span-points", points)
            self.assertEqual(rc, 0, err)
            (f, v), = parse_csv(out)
            traces.append((f, v))
            for hz, db in tones:
                self.assertAlmostEqual(level_at(f, v, hz)[0], db, delta=0.05, msg=points)
        np.testing.assert_array_equal(traces[0][0], traces[1][0])


class Streaming(unittest.TestCase):
    def test_readme_example_through_head(self):
        p = subprocess.run(["bash", "-o", "pipefail", "-c",
                            "'%s' -f 95M:105M --rbw 10k -o - | head" % TOOL],
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.decode().splitlines()
        self.assertEqual(lines[0], "frequency_hz,level_db")
        self.assertEqual(len(lines), 10)
        self.assertTrue(lines[2].startswith("95000000,"))

    def test_a_closed_pipe_ends_an_endless_run_quietly(self):
        p = subprocess.Popen([TOOL, "-f", "95M:105M", "--sweeps", "0"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.assertEqual(p.stdout.readline(), b"frequency_hz,level_db\n")
        p.stdout.close()
        self.assertEqual(p.wait(timeout=30), 0)
        self.assertEqual(p.stderr.read(), b"")
        p.stderr.close()

    def test_rows_are_flushed_per_sweep_and_sigint_ends_cleanly(self):
        d, done = fresh_dir("stream")
        self.addCleanup(done)
        path = os.path.join(d, "rows.csv")
        r = Running("-f", "95M:105M", "--rbw", "1k", "--sweeps", "0", "-o", path)
        self.addCleanup(r.close)
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(path) and open(path).read().count("# sweep") >= 2:
                break
            time.sleep(0.05)
        # While it runs, every sweep before the one being written is whole (a reader may catch
        # the last one mid-write: a regular file gives no atomicity to concurrent reads).
        text = open(path).read()
        self.assertGreaterEqual(text.count("# sweep"), 2)
        before_last = text[:text.rindex("# sweep")]
        self.assertEqual((before_last.count("\n") - 1) % 10002, 0)
        self.assertEqual(r.interrupt(), 0)
        sweeps = parse_csv(open(path).read())
        self.assertTrue(all(len(f) == 10001 for f, _ in sweeps))

    def test_time_limit(self):
        t0 = time.time()
        rc, out, err = run("-f", "95M:105M", "--time", "0.3", "-o", "-")
        self.assertEqual(rc, 0, err)
        self.assertLess(time.time() - t0, 20)
        self.assertGreaterEqual(len(parse_csv(out)), 1)


class NothingHalfWritten(unittest.TestCase):
    def test_failures_before_the_first_sweep_leave_the_output_alone(self):
        d, done = fresh_dir("half")
        self.addCleanup(done)
        old, new = os.path.join(d, "old.csv"), os.path.join(d, "new.csv")
        with open(old, "w") as f:
            f.write("keep\n")
        busy = Running("-f", "99M:101M", "--serve", "127.0.0.1:0", "--sweeps", "0", "-o",
                       os.devnull)
        self.addCleanup(busy.close)
        port = busy.url().rsplit(":", 1)[1].strip("/")
        for args in (["--source", "soapy:driver=nosuchdevice"],
                     ["--source", "soapy:driver=rfsim", "-f", "1M:2M"],
                     ["--serve", "127.0.0.1:" + port]):
            for out in (old, new):
                with self.subTest(args=args, out=out):
                    rc, _, err = run("-f", "99M:101M", *args, "-o", out, env=soapy_env())
                    self.assertEqual(rc, 1, err)
                    self.assertRegex(err, r"^rfsweep: [^\n]+\n$")
        self.assertEqual(open(old).read(), "keep\n")
        self.assertFalse(os.path.exists(new))
        self.assertEqual(busy.interrupt(), 0)


class IfResponse(unittest.TestCase):
    def sweep(self, text):
        d, done = fresh_dir("if")
        self.addCleanup(done)
        path = os.path.join(d, "if.txt")
        with open(path, "w") as f:
            f.write(text)
        rc, out, err = run("-f", "99M:101M", "--rbw", "10k", "--tone", "100.3M:-20",
                           "--tone", "99.3M:-30", "--if-response", path, "--noise", -140)
        self.assertEqual(rc, 0, err)
        (f, v), = parse_csv(out)
        return level_at(f, v, 100.3e6)[0], level_at(f, v, 99.3e6)[0]

    def test_planted_gains_are_removed(self):
        flat = lambda db, n: " ".join([str(db)] * n)
        # The receiver's gain of +3 dB everywhere and +2 dB more in 100 ... 101 MHz.
        a, b = self.sweep("dif 100k %s\n" % flat(3, 31))
        self.assertAlmostEqual(a, -23.0, delta=0.05)
        self.assertAlmostEqual(b, -33.0, delta=0.05)
        a, b = self.sweep("dif 100k %s\naif 100M 101M 100k %s\n" % (flat(3, 31), flat(2, 61)))
        self.assertAlmostEqual(a, -25.0, delta=0.05)
        self.assertAlmostEqual(b, -33.0, delta=0.05)

    def test_a_bad_file_exits_1_naming_the_line(self):
        d, done = fresh_dir("ifbad")
        self.addCleanup(done)
        path = os.path.join(d, "bad.txt")
        with open(path, "w") as f:
            f.write("dif 100k 0 0 0\nripple 1 2\n")
        for p, message in ((path, "line 2: unknown 'ripple'"), (path + ".none", "cannot read")):
            rc, _, err = run("-f", "99M:101M", "--if-response", p)
            self.assertEqual(rc, 1)
            self.assertIn(message, err)


class Png(unittest.TestCase):
    def test_plot_of_the_last_and_the_held_trace(self):
        d, done = fresh_dir("png")
        self.addCleanup(done)
        for extra in ([], ["--png-max-hold"]):
            path = os.path.join(d, "trace.png")
            rc, out, err = run("-f", "99M:101M", "--sweeps", 3, "--png", path, *extra)
            self.assertEqual(rc, 0, err)
            self.assertEqual(out, "")  # --png alone writes no rows
            data = open(path, "rb").read()
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(int.from_bytes(data[16:20], "big"), 960)
            self.assertEqual(os.listdir(d), ["trace.png"])  # no temporary left


if __name__ == "__main__":
    unittest.main(verbosity=2)
