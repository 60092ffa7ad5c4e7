"""What the Python tests of rfsweep share: running the tool, reading its outputs, and the
folder of the build (RFSWEEP, RFSIM_DIR and RF_TEST_OUT come from CTest's environment)."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import numpy as np

TOOL = os.environ.get("RFSWEEP", "rfsweep")
RFSIM_DIR = os.environ.get("RFSIM_DIR", "")
OUT_DIR = os.environ.get("RF_TEST_OUT", tempfile.gettempdir())


def soapy_env():
    """The environment that loads the rfsim module and no installed one."""
    env = dict(os.environ)
    env["SOAPY_SDR_PLUGIN_PATH"] = RFSIM_DIR
    env["SOAPY_SDR_ROOT"] = "/nonexistent"
    return env


def run(*args, env=None, timeout=120):
    """Runs the tool to its end: (exit status, standard output text, standard error text)."""
    p = subprocess.run([TOOL] + [str(a) for a in args], capture_output=True, timeout=timeout,
                       env=env)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def parse_csv(text):
    """The sweeps of the csv layout: a list of (frequencies, levels) arrays."""
    lines = text.splitlines()
    assert lines[0] == "frequency_hz,level_db", lines[0]
    sweeps = []
    for line in lines[1:]:
        if line.startswith("# sweep "):
            sweeps.append([])
        else:
            f, v = line.split(",")
            sweeps[-1].append((float(f), float(v)))
    return [(np.array([r[0] for r in s]), np.array([r[1] for r in s])) for s in sweeps]


def level_at(freqs, levels, hz):
    """The level of the point nearest hz, and that point's frequency."""
    i = int(np.argmin(np.abs(freqs - hz)))
    return levels[i], freqs[i]


class Running:
    """The tool running in the background, with its standard error read up to a line."""

    def __init__(self, *args, env=None):
        self.proc = subprocess.Popen([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.err = b""

    def wait_for_stderr(self, text, timeout=30):
        deadline = time.time() + timeout
        os.set_blocking(self.proc.stderr.fileno(), False)
        while time.time() < deadline:
            chunk = self.proc.stderr.read()
            if chunk:
                self.err += chunk
            if text.encode() in self.err:
                return self.err.decode()
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError("no %r on standard error: %r" % (text, self.err.decode()))

    def url(self):
        """The live view's address, from the line the tool writes."""
        err = self.wait_for_stderr("live view at ")
        return err.split("live view at ")[1].split()[0]

    def interrupt(self, timeout=30):
        """SIGINT, then the exit status (the process is killed if it hangs)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()


def fresh_dir(name):
    d = tempfile.mkdtemp(prefix="rfsweep_%s_" % name)
    return d, lambda: shutil.rmtree(d, ignore_errors=True)


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line]
