"""rfsweep's SoapySDR path without hardware: the rfsim module (loaded through
SOAPY_SDR_PLUGIN_PATH) presents a receiver of tones at absolute frequencies plus noise; the
tool sets its rate, tunes it step by step and reads the records with readStream."""
import unittest

from rfsweep_test import level_at, parse_csv, run, soapy_env

DEVICE = "soapy:driver=rfsim,tones=100.3e6:-20/101.1e6:-45,noise=-80"


def sweep(device, *args):
    return run("--source", device, *args, env=soapy_env())


class Soapy(unittest.TestCase):
    def test_tones_at_their_points_and_levels(self):
        # 4 MHz at 2.5 MS/s: several LO steps, each a retune of the device.
        for rate, rbw in (("2.5M", "10k"), ("2.048M", "5k"), ("1M", "20k")):
            with self.subTest(rate=rate, rbw=rbw):
                rc, out, err = sweep(DEVICE, "-f", "98.5M:102.5M", "--rbw", rbw, "--rate", rate)
                self.assertEqual(rc, 0, err)
                (f, v), = parse_csv(out)
                for hz, db in ((100.3e6, -20.0), (101.1e6, -45.0)):
                    level, at = level_at(f, v, hz)
                    self.assertEqual(at, hz)
                    self.assertAlmostEqual(level, db, delta=0.05)
                self.assertEqual(f[int(v.argmax())], 100.3e6)

    def test_an_overflow_or_a_time_out_is_read_again(self):
        for fault in ("overflow_at=3", "timeout_at=4", "overflow_at=2/5/9"):
            with self.subTest(fault=fault):
                rc, out, err = sweep(DEVICE + "," + fault, "-f", "99M:102M", "--rbw", "10k")
                self.assertEqual(rc, 0, err)
                self.assertIn("reading the record again", err)
                self.assertRegex(err, r"\d overflow\(s\) and \d time-out\(s\)")
                (f, v), = parse_csv(out)
                self.assertAlmostEqual(level_at(f, v, 100.3e6)[0], -20.0, delta=0.05)

    def test_failures_exit_1_with_the_drivers_text(self):
        for device, args, message in (
                (DEVICE + ",timeout_from=3", [], "readStream failed twice: TIMEOUT"),
                (DEVICE + ",overflow_at=4/5", [], "readStream failed twice: OVERFLOW"),
                ("soapy:driver=nosuchdevice", [], "no SoapySDR device"),
                ("soapy:driver=rfsim,serial=other", [], "no device with serial other"),
                ("soapy:driver=rfsim,tones=1M", [], "bad tone"),
                (DEVICE, ["--rate", "10M"], "refuses the sample rate 10M"),
                (DEVICE, ["-f", "1.7G:1.8G"], "lies beyond what soapy:")):
            with self.subTest(device=device, args=args):
                rc, out, err = sweep(device, "-f", "99M:102M", "--rbw", "10k", *args)
                self.assertEqual(rc, 1, err)
                self.assertEqual(out, "")
                self.assertRegex(err, r"^(rfsweep: [^\n]+\n)+$")
                self.assertIn(message, err.splitlines()[-1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
