"""The live view in a real browser: headless Chromium (driven by chromedriver) loads the page
from rfsweep --serve, waits for two sweeps and the test reads the DOM: the trace's points, the
highest marker's frequency and level, the plan figures, and that nothing came from elsewhere.
The screenshot is kept as live_view.png in the test's build folder.

Exits 77 (skipped) only when Chromium, chromedriver or Selenium is not installed."""
import os
import shutil
import sys
import tempfile
import unittest

from rfsweep_test import OUT_DIR, Running

TONE_HZ, TONE_DB = 100.25e6, -20.0


def find(name, setting):
    return os.environ.get(setting) or shutil.which(name)


CHROMIUM = find("chromium", "RF_CHROMIUM")
CHROMEDRIVER = find("chromedriver", "RF_CHROMEDRIVER")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None


class Browser(unittest.TestCase):
    def setUp(self):
        self.tool = Running("-f", "99M:101M", "--rbw", "10k", "--tone", "%r:%r" % (TONE_HZ,
                                                                                   TONE_DB),
                            "--tone", "99.5M:-45", "--sweeps", "0", "--serve", "127.0.0.1:0")
        self.addCleanup(self.tool.close)
        self.url = self.tool.url()
        profile = tempfile.mkdtemp(prefix="rfsweep_chromium_")
        self.addCleanup(shutil.rmtree, profile, True)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1400,900", "--user-data-dir=" + profile):
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to start as root without
        self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER),
                                       options=options)
        self.addCleanup(self.driver.quit)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)

    def test_live_view_shows_sweeps_markers_and_plan(self):
        d = self.driver
        d.get(self.url)
        WebDriverWait(d, 30).until(
            lambda d: int(d.find_element(By.TAG_NAME, "body").get_attribute("data-sweeps")) >= 2)
        # One snapshot of the DOM (the page redraws it at every sweep).
        page = d.execute_script("""
            const trace = document.getElementById('trace');
            const text = id => document.getElementById(id).textContent;
            return {
              points: trace.dataset.points, sweep: Number(trace.dataset.sweep),
              markers: [...document.querySelectorAll('#markers tbody tr')].map(tr => ({
                hz: Number(tr.dataset.hz), cells: [...tr.cells].map(td => td.textContent)})),
              plan: {points: text('plan-points'), rbw: text('plan-rbw'),
                     steps: text('plan-lo-steps'), range: text('plan-range')}};""")
        self.assertEqual(page["points"], "201")
        self.assertGreaterEqual(page["sweep"], 2)
        markers = page["markers"]
        self.assertEqual(len(markers), 2)  # the two tones; noise gets none
        self.assertEqual(markers[0]["hz"], TONE_HZ)
        self.assertEqual(markers[0]["cells"][:2], ["1", "100.250000"])
        self.assertAlmostEqual(float(markers[0]["cells"][2]), TONE_DB, delta=0.05)
        self.assertEqual(markers[1]["hz"], 99.5e6)
        self.assertEqual(page["plan"]["points"], "201")
        self.assertEqual(page["plan"]["rbw"], "10.000 kHz")
        self.assertEqual(page["plan"]["range"], "99.000000 – 101.000000 MHz")
        self.assertRegex(page["plan"]["steps"], r"^\d+$")
        # The trace was drawn: the canvas holds the trace colour somewhere.
        drawn = d.execute_script(
            "const c = document.getElementById('trace').getContext('2d');"
            "const p = c.getImageData(0, 0, arguments[0], arguments[1]).data;"
            "for (let i = 0; i < p.length; i += 4)"
            "  if (p[i] === 0x4f && p[i + 1] === 0xc3 && p[i + 2] === 0xf7) return true;"
            "return false;", 1100, 440)
        self.assertTrue(drawn)
        # Page, script and style came from the tool, and nothing else was fetched.
        resources = d.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertTrue(all(r.startswith(self.url) for r in resources), resources)
        self.assertTrue(any(r.endswith("/app.js") for r in resources), resources)
        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

        # The screenshot once the waterfall holds some history.
        WebDriverWait(d, 30).until(
            lambda d: int(d.find_element(By.TAG_NAME, "body").get_attribute("data-sweeps")) >= 60)
        os.makedirs(OUT_DIR, exist_ok=True)
        shot = os.path.join(OUT_DIR, "live_view.png")
        self.assertTrue(d.save_screenshot(shot))
        print("screenshot:", shot)
        self.assertEqual(self.tool.interrupt(), 0)


if __name__ == "__main__":
    missing = [name for name, there in (("chromium", CHROMIUM), ("chromedriver", CHROMEDRIVER),
                                        ("python3-selenium", webdriver)) if not there]
    if missing:
        print("SKIP: the browser test needs %s (scripts/setup.sh installs them)" %
              ", ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
