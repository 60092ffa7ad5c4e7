"""Command-line tests of dspvec: every subcommand's main path, its help, and its errors.

Usage: test_dspvec.py PATH_TO_DSPVEC
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

TOOL = sys.argv[1]
failures = 0
checks = 0


def ok(name, cond, detail=""):
    global failures, checks
    checks += 1
    if not cond:
        failures += 1
    print("%s %s %s" % ("ok  " if cond else "FAIL", name, detail))
    return cond


# What a sanitizer prints when the tool, built with one, finds a fault. In that build every
# invocation is checked for it: a fault on an error path would otherwise pass for the error.
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error: ")


def run(*args, stdin=b""):
    p = subprocess.run([TOOL] + [str(a) for a in args], input=stdin, capture_output=True,
                       timeout=60)
    err = p.stderr.decode(errors="replace")
    if SANITIZER_REPORT.search(err):
        ok("sanitizer report: dspvec %s" % " ".join(str(a) for a in args)[:60], False, err[:2000])
    return p.returncode, p.stdout, err


def parse_text(data):
    """Parses the tool's text output (one or more vectors) into (header dict, values) pairs."""
    vectors = []
    for line in data.decode().splitlines():
        if line.startswith("#DSP ASCII"):
            vectors.append([{}, []])
        elif line.startswith("#DSP "):
            key, value = line[5:].split(" = ")
            vectors[-1][0][key] = value
        elif line.strip():
            vectors[-1][1].append([float(t) for t in line.split()])
    out = []
    for head, rows in vectors:
        arr = np.array(rows).reshape(-1, 2 if head["complex"] == "1" else 1)
        values = arr[:, 0] + 1j * arr[:, 1] if arr.shape[1] == 2 else arr[:, 0]
        out.append((head, values))
    return out


def binary(values, delta=1.0, order="<"):
    values = np.asarray(values)
    cplx = np.iscomplexobj(values)
    flat = np.column_stack([values.real, values.imag]).ravel() if cplx else values
    head = struct.pack(order + "IIiid", 0xEB0330BE, 1032, values.size, int(cplx), delta)
    return head + np.asarray(flat, dtype=order + "f8").tobytes()


tmp = tempfile.mkdtemp(prefix="dspvec_")


def path(name):
    return os.path.join(tmp, name)


# ---- help and usage ------------------------------------------------------------------------
rc, out, _ = run("--help")
ok("--help", rc == 0 and b"commands:" in out)
commands = [line.split()[0] for line in out.decode().split("commands:")[1].split("\n\n")[0]
            .strip().splitlines()]
ok("commands listed", len(commands) >= 4, str(commands))
for cmd in commands:
    rc, out, err = run(cmd, "--help")
    ok("%s --help" % cmd, rc == 0 and out.startswith(b"usage: dspvec " + cmd.encode()), err)
    rc2, out2, _ = run("help", cmd)
    ok("help %s" % cmd, rc2 == 0 and out2 == out)
for args, name in (((), "no command"), (("frobnicate",), "unknown command"),
                   (("convert", "--bogus"), "unknown option"),
                   (("generate", "cos", "-n", "12x"), "bad number"),
                   (("generate", "cos", "-t", "xml"), "bad form"),
                   (("generate",), "missing kind"),
                   (("generate", "noise", "--dist", "poisson"), "unknown law"),
                   (("generate", "noise", "--dist", "laplace", "--complex"), "real-only law"),
                   (("resample", "-"), "missing ratio"),
                   (("resample", "-r", "-2", "-"), "negative ratio"),
                   (("interpolate", "a"), "missing operands")):
    rc, out, err = run(*args)
    ok("usage error: %s" % name, rc == 2 and err.startswith("dspvec: ") and not out, err.strip())

# ---- generate ------------------------------------------------------------------------------
n = np.arange(64)
for kind, extra, want in (
        ("cexp", [], 0.5 * np.exp(1j * (2 * np.pi * 3e3 * 1e-4 * n + 0.25))),
        ("cos", [], 0.5 * np.cos(2 * np.pi * 3e3 * 1e-4 * n + 0.25)),
        ("cos", ["--complex"], 0.5 * np.cos(2 * np.pi * 3e3 * 1e-4 * n + 0.25) + 0j)):
    rc, out, err = run("generate", kind, "-n", 64, "-d", "1e-4", "-f", "3e3", "-a", 0.5, "-p",
                       0.25, "-t", "text", *extra)
    (head, got), = parse_text(out)
    ok("generate %s %s" % (kind, extra), rc == 0 and head["points"] == "64" and
       float(head["delta"]) == 1e-4 and got.dtype == want.dtype and
       np.max(np.abs(got - want)) < 1e-12, err)

rc, out, err = run("generate", "line", "-n", 5, "-d", 0.5, "--slope", 2, "--offset", 1,
                   "-t", "text")
(head, got), = parse_text(out)
ok("generate line", rc == 0 and list(got) == [1, 2, 3, 4, 5] and head["delta"] == "0.5", err)
for law, cplx, mean, std in (("uniform", False, 0.0, 2 / np.sqrt(3)), ("gauss", False, 0.0, 2.0),
                             ("gauss", True, 0.0, 2 * np.sqrt(2)),
                             ("exponential", False, 2.0, 2.0), ("laplace", False, 0.0,
                                                                2 * np.sqrt(2))):
    extra = ["--complex"] if cplx else []
    # Seeded, so the statistics below are those of one fixed draw and cannot fail by chance.
    rc, out, err = run("generate", "noise", "--dist", law, "-a", 2, "-n", 20000, "--seed", 7,
                       "-t", "text", *extra)
    (head, got), = parse_text(out)
    ok("generate noise %s%s: amplitude-scaled law" % (law, " complex" if cplx else ""),
       rc == 0 and got.size == 20000 and np.iscomplexobj(got) == cplx and
       abs(np.mean(got) - mean) < 0.06 and abs(np.std(got) / std - 1) < 0.03,
       "mean %.3f std %.3f" % (abs(np.mean(got)), np.std(got)))

# ---- resample ------------------------------------------------------------------------------
# A tone well inside the pass band: the settled output is the tone at the new rate (amplitude
# within the filters' droop, delay within half an output sample of the first input), with the
# spacing multiplied by the ratio.
for ratio, cplx in ((3, False), (1.5, True), (7.3, False)):
    f = 0.04  # cycles per output sample
    rc, sig, err = run("generate", "cexp" if cplx else "cos", "-n", 8000, "-d", 1e-3, "-f",
                       f / ratio / 1e-3)
    rc, out, err = run("resample", "-r", ratio, "-t", "text", "-", stdin=sig)
    (head, got), = parse_text(out)
    k = np.arange(got.size)[40:-40]
    y = got[40:-40]
    # Least-squares fit of a*cos + b*sin (real) or c*exp (complex): amplitude and phase lag.
    if cplx:
        c = np.mean(y * np.exp(-2j * np.pi * f * k))
    else:
        basis = np.column_stack([np.cos(2 * np.pi * f * k), np.sin(2 * np.pi * f * k)])
        (a, b), *_ = np.linalg.lstsq(basis, y, rcond=None)
        c = a - 1j * b
    delay = -np.angle(c) / (2 * np.pi * f)
    fit = (c * np.exp(2j * np.pi * f * k)) if cplx else np.real(c * np.exp(2j * np.pi * f * k))
    resid = np.sqrt(np.mean(np.abs(y - fit) ** 2))
    ok("resample by %g%s" % (ratio, " complex" if cplx else ""),
       rc == 0 and abs(float(head["delta"]) - 1e-3 * ratio) < 1e-15 and
       got.size > 8000 / ratio - 80 and np.iscomplexobj(got) == cplx and
       abs(delay) < 0.5 and abs(abs(c) - 1) < 0.005 and resid < 1e-3,
       "points %d, delay %.3f, amplitude %.5f, residual %.2g" % (got.size, delay, abs(c), resid))
rc, out, err = run("resample", "-r", 2, "-", stdin=b"not a vector\n")
ok("resample: malformed input", rc == 1 and "not a valid vector" in err, err.strip())

# ---- convert -------------------------------------------------------------------------------
rng = np.random.default_rng(3)
z = rng.normal(size=50) + 1j * rng.normal(size=50)
with open(path("z.bin"), "wb") as f:
    f.write(binary(z, 0.125))
with open(path("z_be.bin"), "wb") as f:
    f.write(binary(z, 0.125, ">"))

rc, out, err = run("convert", "-t", "binary", path("z_be.bin"))
ok("foreign byte order to native, bit exact", rc == 0 and out == binary(z, 0.125), err)
rc, text, err = run("convert", "-t", "text", path("z.bin"))
(head, got), = parse_text(text)
ok("binary to text", rc == 0 and head == {"points": "50", "complex": "1", "type": "8",
                                          "delta": "0.125"} and
   np.max(np.abs(got - z) / np.abs(z)) < 1e-15, err)
rc, back, err = run("convert", "-", stdin=text)
ok("text from standard input back to binary", rc == 0 and len(back) == len(binary(z)) and
   np.allclose(np.frombuffer(back[24:], "<f8"), np.column_stack([z.real, z.imag]).ravel(),
               rtol=1e-15, atol=0), err)
rc, out, err = run("convert", "-t", "summary", path("z.bin"))
ok("summary", rc == 0 and out.startswith(b"[50/0.125] ") and out.endswith(b" ...\n") and
   out.count(b",") == 32, out[:60])
rc, out, err = run("convert", "-t", "summary", "--no-header", path("z.bin"))
ok("summary without header", rc == 0 and not out.startswith(b"["))
rc, out, err = run("convert", "-t", "text", "--header-only", path("z.bin"))
ok("text header only", rc == 0 and out.count(b"\n") == 5)

# Several vectors in and out, from several files.
rc, out, err = run("convert", "-t", "text", path("z.bin"), "-", path("z_be.bin"),
                   stdin=b"1 2 3\n")
parsed = parse_text(out)
ok("several files, several vectors", rc == 0 and len(parsed) == 3 and
   list(parsed[1][1]) == [1, 2, 3], err)
rc, out, err = run("convert", "-o", path("copy.bin"), path("z.bin"))
ok("-o writes the file", rc == 0 and not out and
   open(path("copy.bin"), "rb").read() == binary(z, 0.125), err)

# ---- input and output errors ---------------------------------------------------------------
good = binary(np.arange(10.0))
for name, data, message in (
        ("malformed text", b"1 2 three\n", "vector 1: not a valid vector"),
        ("truncated binary", good[:-3], "vector 1: not a valid vector"),
        ("truncated header", good[:10], "vector 1: not a valid vector"),
        ("second vector bad", good + b"\xbe\x30\x03\xeb\x02\x04", "vector 2: not a valid"),
        ("declared count beyond data", b"#DSP points = 2000000000\n1 2\n", "vector 1")):
    with open(path("bad"), "wb") as f:
        f.write(data)
    rc, out, err = run("convert", "-t", "text", path("bad"))
    ok("input error: %s" % name, rc == 1 and message in err and not out, err.strip())
rc, out, err = run("convert", path("does-not-exist"))
ok("unreadable file", rc == 1 and "cannot open" in err and "No such file" in err, err.strip())
rc, out, err = run("convert", "-t", "text", tmp)
ok("directory as input", rc == 1 and err.startswith("dspvec: "), err.strip())
if os.path.exists("/dev/full"):
    rc, out, err = run("convert", "-o", "/dev/full", path("z.bin"))
    ok("write error", rc == 1 and "write error" in err, err.strip())
rc, out, err = run("convert", "-o", os.path.join(tmp, "no", "such", "dir"), path("z.bin"))
ok("uncreatable output", rc == 1 and "cannot create" in err, err.strip())

# ---- interpolate ---------------------------------------------------------------------------
x = np.cumsum(rng.uniform(0.1, 1.0, 20))
y = np.sin(x)
xi = np.linspace(x[0] - 1, x[-1] + 1, 57)
for name, values in (("x", x), ("y", y), ("xi", xi)):
    with open(path(name), "wb") as f:
        f.write(binary(values))
rc, out, err = run("interpolate", "--hold", "-t", "text", path("x"), path("y"), path("xi"))
(head, got), = parse_text(out)
ok("interpolate linear --hold vs numpy.interp", rc == 0 and
   np.max(np.abs(got - np.interp(xi, x, y))) < 1e-15, err)
rc, out, err = run("interpolate", "-m", "spline", "--start", "natural", "--end", "first=0.5",
                   "-t", "text", path("x"), path("y"), path("xi"))
(head, got), = parse_text(out)
try:
    from scipy.interpolate import CubicSpline
    want = CubicSpline(x, y, bc_type=("natural", (1, 0.5)))(xi)
    ok("interpolate spline vs scipy", rc == 0 and np.max(np.abs(got - want)) < 1e-12, err)
except ImportError:
    ok("interpolate spline ran", rc == 0, err)
rc, out, err = run("interpolate", "-m", "spline", path("x"), path("x"), path("z.bin"))
ok("interpolate rejects complex", rc == 1 and "real" in err, err.strip())
rc, out, err = run("interpolate", "--start", "clamped", path("x"), path("y"), path("xi"))
ok("interpolate bad end condition", rc == 2 and "end condition" in err, err.strip())

# ---- average -------------------------------------------------------------------------------
traces = [rng.uniform(1, 2, 16) for _ in range(5)]
stream = b"".join(binary(t) for t in traces)
for mode, want in (("mean", np.mean(traces, axis=0)), ("max", np.max(traces, axis=0)),
                   ("min", np.min(traces, axis=0)),
                   ("harmonic", len(traces) / np.sum(1 / np.array(traces), axis=0)),
                   ("geometric", np.exp(np.mean(np.log(traces), axis=0))),
                   ("last", traces[-1])):
    rc, out, err = run("average", "-m", mode, "-t", "text", "-", stdin=stream)
    (head, got), = parse_text(out)
    ok("average %s" % mode, rc == 0 and np.max(np.abs(got - want) / want) < 1e-14, err)
rc, out, err = run("average", "-", stdin=binary(np.ones(3)) + binary(np.ones(4)))
ok("average of unequal lengths", rc == 1 and "vector 2" in err, err.strip())

# ---- stats ---------------------------------------------------------------------------------
r = rng.normal(2.0, 3.0, 1001)
with open(path("r.bin"), "wb") as f:
    f.write(binary(r, 0.5) + binary(z))
rc, out, err = run("stats", "-p", 17, path("r.bin"))
blocks = out.decode().split("vector ")[1:]
ok("stats: one block per vector", rc == 0 and len(blocks) == 2 and
   blocks[0].startswith("1: 1001 real points, delta 0.5") and
   blocks[1].startswith("2: 50 complex points"), err)


def stat(block, name):
    for line in block.splitlines()[1:]:
        key, _, value = line.strip().rpartition("  ")
        if key.strip() == name:
            return value.strip()
    return None


centred = r - r.mean()
for name, want in (("mean", r.mean()), ("rms", np.sqrt(np.mean(r * r))), ("min", r.min()),
                   ("max", r.max()), ("median", np.median(r)), ("stddev", r.std()),
                   ("sample stddev", r.std(ddof=1)),
                   ("skewness", np.mean(centred ** 3) / np.mean(centred ** 2) ** 1.5),
                   ("excess kurtosis", np.mean(centred ** 4) / np.mean(centred ** 2) ** 2 - 3)):
    got = float(stat(blocks[0], name))
    ok("stats %s" % name, abs(got - want) <= 1e-12 * max(1.0, abs(want)), "%r vs %r" % (got, want))
peak = stat(blocks[0], "peak")
ok("stats peak", peak is not None and float(peak.split()[0]) == r.max() and
   int(peak.split()[-1]) == int(np.argmax(r)), str(peak))
mean_c = stat(blocks[1], "mean").split(",")
ok("stats complex mean", abs(complex(float(mean_c[0]), float(mean_c[1])) - z.mean()) < 1e-15)
ok("stats complex has no skewness", stat(blocks[1], "skewness") is None)
rc, out, err = run("stats", stdin=b"#DSP points = 3\n1 2\n")
ok("stats of a short vector", rc == 1 and "vector 1" in err, err.strip())

# ---- spectrum ------------------------------------------------------------------------------
# A cosine of amplitude 2 exactly on bin 100 of 1024, and one between bins for the flat top.
for freq, window, tol in ((100 / 1024, "Hann", 1e-9), (100.37 / 1024, "Flattop", 2e-3)):
    rc, sig, err = run("generate", "cos", "-n", 1024, "-d", 0.5, "-f", freq / 0.5, "-a", 2)
    rc, out, err = run("spectrum", "-w", window, "--mag", "-t", "text", "-", stdin=sig)
    (head, mag), = parse_text(out)
    ok("spectrum %s: one-sided bins and spacing" % window, rc == 0 and mag.size == 513 and
       abs(float(head["delta"]) - 1 / (1024 * 0.5)) < 1e-15, err)
    ok("spectrum %s: peak amplitude" % window, abs(mag.max() - 2) < tol and
       int(np.argmax(mag)) == round(freq * 1024), "%.12g at %d" % (mag.max(), np.argmax(mag)))
    rc, out, err = run("spectrum", "-w", window, "--db", "-t", "text", "-", stdin=sig)
    (head, db), = parse_text(out)
    ok("spectrum %s: --db is 20 log10 of --mag" % window,
       rc == 0 and np.max(np.abs(db - 20 * np.log10(np.maximum(mag, 1e-300)))[mag > 1e-10]) < 1e-9)
rc, sig, err = run("generate", "cexp", "-n", 1000, "-f", 0.25)
rc, out, err = run("spectrum", "-w", 0, "-t", "text", "-", stdin=sig)
(head, bins), = parse_text(out)
ok("spectrum of a complex block: two-sided, padded, centred",
   rc == 0 and bins.size == 1024 and int(np.argmax(np.abs(bins))) == 512 + 256, err)
rc, out, err = run("spectrum", "--list-windows")
ok("spectrum --list-windows", rc == 0 and b" 9  Flattop" in out and out.count(b"\n") == 25)
rc, out, err = run("spectrum", "-w", "Hanning", path("r.bin"))
ok("spectrum: unknown window", rc == 2 and "unknown window" in err, err.strip())
rc, out, err = run("spectrum", "-f", 0, path("r.bin"))
ok("spectrum: bad fraction", rc == 2 and "fraction" in err, err.strip())

shutil.rmtree(tmp, ignore_errors=True)
print("%d checks, %d failed" % (checks, failures))
sys.exit(1 if failures else 0)
