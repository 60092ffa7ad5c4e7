"""dspvec's file forms and spectra against numpy and scipy: files that numpy, scipy.io.wavfile
and hand-built SigMF metadata write read back equal, what dspvec writes reads back equal in
numpy/scipy, averaged spectra equal scipy.signal.welch, and bad input is refused with the file
and reason named and nothing left under the output name.

Run with pytest; DSPVEC names the tool (default: dspvec on PATH)."""
import io
import json
import os
import struct
import subprocess
import xml.etree.ElementTree as ET
import zlib

import numpy as np
import pytest
import scipy.io.wavfile
import scipy.signal

TOOL = os.environ.get("DSPVEC", "dspvec")


def run(*args, stdin=b"", ok=True):
    p = subprocess.run([TOOL] + [str(a) for a in args], input=stdin, capture_output=True,
                       timeout=120)
    if ok:
        assert p.returncode == 0, p.stderr.decode()
    return p


def read_npy(path):
    return np.load(path)


def to_npy(args, tmp_path, name="out.npy"):
    """Runs dspvec with -o FILE.npy and loads the result."""
    out = tmp_path / name
    run(*args, "-o", out)
    return np.load(out)


rng = np.random.default_rng(11)
Z = (rng.normal(size=257) + 1j * rng.normal(size=257)) * 0.3


# ---- files from numpy and scipy read back equal ----------------------------------------------

@pytest.mark.parametrize("dtype", ["<f8", "<f4", "<c16", "<c8", "<i2", ">f8", ">c8"])
def test_np_save_reads_back_equal(tmp_path, dtype):
    src = Z if np.dtype(dtype).kind == "c" else Z.real
    if np.dtype(dtype).kind == "i":
        src = np.round(src * 1000)
    a = src.astype(dtype)
    np.save(tmp_path / "a.npy", a)
    got = to_npy(["convert", tmp_path / "a.npy"], tmp_path, "b.npy")
    # float64 / complex128 out: the values numpy saved, widened exactly (int16 unscaled).
    assert got.dtype == (np.complex128 if a.dtype.kind == "c" else np.float64)
    np.testing.assert_array_equal(got, a.astype(got.dtype))


@pytest.mark.parametrize("form, dtype, scale, offset", [
    ("cf32", np.complex64, 1, 0), ("cf64", np.complex128, 1, 0),
    ("cs16", np.int16, 32768, 0), ("cs8", np.int8, 128, 0), ("cu8", np.uint8, 127.5, 127.5)])
def test_tofile_raw_iq(tmp_path, form, dtype, scale, offset):
    if np.dtype(dtype).kind == "c":
        raw = Z.astype(dtype)
        want = raw.astype(np.complex128)
        codes = raw
    else:
        info = np.iinfo(dtype)
        codes = rng.integers(info.min, info.max + 1, size=2 * 100).astype(dtype)
        want = np.empty(codes.size // 2, np.complex128)
        want.real = (codes[0::2] - offset) / scale
        want.imag = (codes[1::2] - offset) / scale
    codes.tofile(tmp_path / "cap.raw")
    got = to_npy(["convert", "--from", form, "--rate", "2.4e6", tmp_path / "cap.raw"], tmp_path)
    np.testing.assert_array_equal(got, want)
    # Written back with the inverse scaling: the same bytes.
    run("convert", tmp_path / "out.npy", "-t", form, "-o", tmp_path / "back.raw")
    assert (tmp_path / "back.raw").read_bytes() == (tmp_path / "cap.raw").read_bytes()


def test_raw_writes_round_and_saturate(tmp_path):
    z = np.array([2.0 - 3j, 0.3 / 128 + 0.7j / 128, -0.999 + 0.5001j])
    np.save(tmp_path / "z.npy", z)
    for form, dtype, scale, offset, lo, hi in (("cs8", np.int8, 128, 0, -128, 127),
                                               ("cu8", np.uint8, 127.5, 127.5, 0, 255),
                                               ("cs16", np.int16, 32768, 0, -32768, 32767)):
        run("convert", tmp_path / "z.npy", "-t", form, "-o", tmp_path / "z.raw")
        got = np.fromfile(tmp_path / "z.raw", dtype)
        flat = np.column_stack([z.real, z.imag]).ravel()
        want = np.clip(np.round(flat * scale + offset), lo, hi)
        np.testing.assert_array_equal(got, want, err_msg=form)


@pytest.mark.parametrize("kind", ["int16 stereo", "float32 mono", "int16 mono"])
def test_scipy_wavfile_reads_back(tmp_path, kind):
    if kind == "int16 stereo":
        data = rng.integers(-32768, 32768, size=(300, 2)).astype(np.int16)
        want = (data[:, 0] + 1j * data[:, 1]) / 32768
    elif kind == "int16 mono":
        data = rng.integers(-32768, 32768, size=300).astype(np.int16)
        want = data / 32768
    else:
        data = rng.normal(size=300).astype(np.float32)
        want = data.astype(np.float64)
    scipy.io.wavfile.write(tmp_path / "a.wav", 48000, data)
    got = to_npy(["convert", tmp_path / "a.wav"], tmp_path)
    np.testing.assert_array_equal(got, want)
    stats = run("stats", tmp_path / "a.wav").stdout.decode()
    assert "rate 48000 Hz" in stats


def test_hand_built_sigmf_reads_back(tmp_path):
    codes = rng.integers(-32768, 32768, size=2 * 64).astype("<i2")
    codes.tofile(tmp_path / "rec.sigmf-data")
    meta = {"global": {"core:datatype": "ci16_le", "core:sample_rate": 2e6,
                       "core:version": "1.0.0", "core:description": "test"},
            "captures": [{"core:sample_start": 0, "core:frequency": 915e6}],
            "annotations": []}
    (tmp_path / "rec.sigmf-meta").write_text(json.dumps(meta))
    want = (codes[0::2] + 1j * codes[1::2]) / 32768
    for name in ("rec.sigmf-meta", "rec.sigmf-data"):
        got = to_npy(["convert", tmp_path / name], tmp_path)
        np.testing.assert_array_equal(got, want)
    stats = run("stats", tmp_path / "rec.sigmf-meta").stdout.decode()
    assert "rate 2000000 Hz, centre 915000000 Hz" in stats


def test_csv_from_numpy(tmp_path):
    np.savetxt(tmp_path / "z.csv", np.column_stack([Z.real, Z.imag]), delimiter=",",
               header="re,im", comments="", fmt="%.17g")
    np.testing.assert_array_equal(to_npy(["convert", tmp_path / "z.csv"], tmp_path), Z)
    np.savetxt(tmp_path / "r.txt", Z.real, header="value", comments="", fmt="%.17g")
    np.testing.assert_array_equal(to_npy(["convert", tmp_path / "r.txt"], tmp_path), Z.real)


def test_headerless_two_columns(tmp_path):
    np.savetxt(tmp_path / "p.txt", np.column_stack([Z.real, Z.imag]), fmt="%.17g")
    p = run("convert", tmp_path / "p.txt", ok=False)
    err = p.stderr.decode()
    assert p.returncode == 1 and str(tmp_path / "p.txt") in err and "re,im" in err
    assert "--from csv" in err
    got = to_npy(["convert", "--from", "csv", tmp_path / "p.txt"], tmp_path)
    np.testing.assert_array_equal(got, Z)


# ---- what dspvec writes reads back equal in numpy/scipy ---------------------------------------

def make_input(tmp_path, values, rate=None, center=None):
    np.save(tmp_path / "in.npy", values)
    args = [tmp_path / "in.npy"]
    if rate:
        args += ["--rate", rate]
    if center:
        args += ["--center", center]
    return args


@pytest.mark.parametrize("form, dtype", [("npy", np.complex128), ("npy:complex64", np.complex64),
                                         ("cf32", np.complex64), ("cf64", np.complex128)])
def test_written_arrays_in_numpy(tmp_path, form, dtype):
    args = make_input(tmp_path, Z)
    run("convert", *args, "-t", form, "-o", tmp_path / "o")
    got = np.load(tmp_path / "o") if form.startswith("npy") else np.fromfile(tmp_path / "o", dtype)
    assert got.dtype == dtype
    np.testing.assert_array_equal(got, Z.astype(dtype))


def test_written_wav_in_scipy(tmp_path):
    z = Z / 2
    args = make_input(tmp_path, z, rate=44100)
    run("convert", *args, "-o", tmp_path / "f.wav")
    rate, data = scipy.io.wavfile.read(tmp_path / "f.wav")
    assert rate == 44100 and data.dtype == np.float32 and data.shape == (z.size, 2)
    np.testing.assert_array_equal(data[:, 0] + 1j * data[:, 1], z.astype(np.complex64))
    run("convert", *args, "-t", "wav:pcm16", "-o", tmp_path / "p.wav")
    rate, data = scipy.io.wavfile.read(tmp_path / "p.wav")
    assert data.dtype == np.int16
    want = np.clip(np.round(np.column_stack([z.real, z.imag]) * 32768), -32768, 32767)
    np.testing.assert_array_equal(data, want)


def test_written_sigmf_in_numpy(tmp_path):
    args = make_input(tmp_path, Z / 2, rate=2.4e6, center=100e6)
    run("convert", *args, "-t", "sigmf:ci16_le", "-o", tmp_path / "rec")
    meta = json.loads((tmp_path / "rec.sigmf-meta").read_text())
    g = meta["global"]
    assert g["core:datatype"] == "ci16_le" and g["core:sample_rate"] == 2.4e6
    assert g["core:version"] == "1.0.0"
    assert meta["captures"][0]["core:frequency"] == 100e6
    codes = np.fromfile(tmp_path / "rec.sigmf-data", "<i2")
    want = np.clip(np.round(np.column_stack([Z.real, Z.imag]).ravel() / 2 * 32768), -32768, 32767)
    np.testing.assert_array_equal(codes, want)


def test_written_csv_in_numpy(tmp_path):
    args = make_input(tmp_path, Z)
    run("convert", *args, "-o", tmp_path / "z.csv")
    a = np.genfromtxt(tmp_path / "z.csv", delimiter=",", names=True)
    assert a.dtype.names == ("re", "im")
    np.testing.assert_array_equal(a["re"] + 1j * a["im"], Z)


# ---- spectra ---------------------------------------------------------------------------------

def spectrum(tmp_path, args, *extra):
    p = run("spectrum", *args, *extra, "-o", tmp_path / "s.csv")
    a = np.genfromtxt(tmp_path / "s.csv", delimiter=",", names=True)
    return a, p.stderr.decode()


def test_tone_levels_two_sided_and_one_sided(tmp_path):
    n, rate, f, amp = 4096, 1e6, 125e3, 0.5
    t = np.arange(n) / rate
    a, report = spectrum(tmp_path, make_input(tmp_path, amp * np.exp(2j * np.pi * f * t),
                                              rate=rate, center=100e6), "--mag")
    k = np.argmax(a["value"])
    assert abs(a["value"][k] - amp) < 1e-12 and a["frequency_hz"][k] == 100e6 + f
    assert "two-sided" in report and "noise bandwidth 366.211 Hz (1.5 bins)" in report
    a, report = spectrum(tmp_path, make_input(tmp_path, amp * np.cos(2 * np.pi * f * t),
                                              rate=rate), "--mag")
    k = np.argmax(a["value"])
    assert abs(a["value"][k] - amp) < 1e-12 and a["frequency_hz"][k] == f
    assert a.size == n // 2 + 1 and "one-sided" in report


@pytest.mark.parametrize("cplx, overlap, average", [(True, 0.5, "mean"), (False, 0.25, "mean"),
                                                    (True, 0.0, "max")])
def test_welch_against_scipy(tmp_path, cplx, overlap, average):
    n, seg, rate = 50000, 1024, 1e5
    x = rng.normal(size=n) + (1j * rng.normal(size=n) if cplx else 0)
    a, report = spectrum(tmp_path, make_input(tmp_path, x, rate=rate), "-n", seg, "--overlap",
                         overlap, "--average", average, "--power")
    hop = int(seg * (1 - overlap))
    count = 1 + (n - seg) // hop
    assert "%d segments of %d samples" % (count, seg) in report
    w = scipy.signal.get_window("hann", seg)
    if average == "mean":
        f, p = scipy.signal.welch(x, fs=rate, window=w, nperseg=seg, noverlap=seg - hop,
                                  detrend=False, scaling="spectrum", return_onesided=not cplx)
    else:
        f, t, s = scipy.signal.spectrogram(x, fs=rate, window=w, nperseg=seg,
                                           noverlap=seg - hop, detrend=False,
                                           scaling="spectrum", return_onesided=not cplx,
                                           mode="psd")
        p = s.max(axis=1)
    if cplx:
        p, f = np.fft.fftshift(p), np.fft.fftshift(f)
        np.testing.assert_allclose(a["value"], p, rtol=1e-10)
    else:
        # One-sided amplitude scaling: interior bins carry twice scipy's folded power.
        np.testing.assert_allclose(a["value"][1:-1], 2 * p[1:-1], rtol=1e-10)
    np.testing.assert_allclose(a["frequency_hz"], f, rtol=0, atol=1e-6)


def test_plots(tmp_path):
    args = make_input(tmp_path, np.exp(2j * np.pi * 0.1 * np.arange(8192)), rate=1e6)
    run("spectrum", *args, "-n", 1024, "--db", "--png", tmp_path / "s.png", "--svg",
        tmp_path / "s.svg", "-o", tmp_path / "s.bin", "-q")
    ET.parse(tmp_path / "s.svg")
    run("waterfall", *args, "-n", 256, "--png", tmp_path / "w.png")
    for name in ("s.png", "w.png"):
        data = (tmp_path / name).read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        width, height = struct.unpack(">II", data[16:24])
        idat, pos = b"", 8
        while pos < len(data):
            (length,) = struct.unpack(">I", data[pos:pos + 4])
            if data[pos + 4:pos + 8] == b"IDAT":
                idat += data[pos + 8:pos + 8 + length]
            pos += 12 + length
        assert len(zlib.decompress(idat)) == height * (width + 1)


def test_seed_reproduces_noise(tmp_path):
    runs = [run("generate", "noise", "--dist", "gauss", "--seed", s, "-n", 64, "-t", "csv").stdout
            for s in (5, 5, 6)]
    assert runs[0] == runs[1] != runs[2]


# ---- bad input -------------------------------------------------------------------------------

def bad_inputs(tmp_path):
    buf = io.BytesIO()
    np.save(buf, np.zeros(4, np.uint32))
    fortran = io.BytesIO()
    np.save(fortran, np.asfortranarray(np.zeros((2, 3))))
    wav8 = io.BytesIO()
    scipy.io.wavfile.write(wav8, 8000, np.zeros(8, np.uint8))
    return [
        ("odd.cs8", b"\x01\x02\x03", [], "not a whole number of I/Q pairs"),
        ("part.cf32", b"\0" * 12, [], "not a whole number of I/Q pairs"),
        ("u32.npy", buf.getvalue(), [], "unsupported .npy dtype '<u4'"),
        ("f.npy", fortran.getvalue(), [], "Fortran order"),
        ("u8.wav", wav8.getvalue(), [], "unsupported WAV encoding"),
        ("m.sigmf-meta", b'{"global": {"core:datatype": "ci16_le"', [], "malformed SigMF metadata"),
        ("n.sigmf-meta", b'{"global": {}}', [], "without core:datatype"),
        ("u.sigmf-meta", b'{"global": {"core:datatype": "ci32_le"}}', [],
         "unsupported SigMF datatype"),
        ("w.npy", b"RIFF\0\0\0\0WAVEfmt ", ["--from", "npy"], "not a .npy file"),
        ("cap.bin", bytes(range(256)), [], "raw I/Q samples need --from"),
    ]


def test_bad_input_exits_1_and_leaves_nothing(tmp_path):
    for name, data, extra, reason in bad_inputs(tmp_path):
        (tmp_path / name).write_bytes(data)
        out = tmp_path / "out" / "x.npy"
        out.parent.mkdir(exist_ok=True)
        p = run("convert", *extra, tmp_path / name, "-o", out, ok=False)
        err = p.stderr.decode()
        assert p.returncode == 1, (name, err)
        assert name in err and reason in err, (name, err)
        assert not list(out.parent.iterdir()), name


def test_failed_write_keeps_the_old_file(tmp_path):
    old = tmp_path / "keep.wav"
    old.write_bytes(b"old")
    # No rate: a WAV file cannot be written; the old file stays whole, no temporary remains.
    args = make_input(tmp_path, np.zeros(4))
    p = run("convert", *args, "-o", old, ok=False)
    assert p.returncode == 1 and "sample rate" in p.stderr.decode()
    assert old.read_bytes() == b"old"
    assert sorted(x.name for x in tmp_path.iterdir()) == ["in.npy", "keep.wav"]


@pytest.mark.parametrize("args, message", [
    (["convert", "-t", "npy", "-o", "x.wav"], "contradicts"),
    (["convert", "--from", "xml"], "unknown form"),
    (["convert", "--rate", "-1"], "--rate"),
    (["spectrum", "--overlap", "1"], "--overlap"),
    (["spectrum", "--average", "median"], "unknown average"),
    (["waterfall", "-"], "--png"),
    (["generate", "cos", "--seed", "1"], "--seed belongs to generate noise")])
def test_usage_errors(args, message):
    p = run(*args, ok=False)
    assert p.returncode == 2 and message in p.stderr.decode(), p.stderr.decode()
