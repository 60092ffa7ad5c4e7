"""rfcore.dsp against numpy and scipy: transforms, windows, spectra, filters, resampling,
statistics, roots, vector files and the 1-port correction; the Vector's borrowing and the
errors raised."""
import numpy as np
import pytest
import scipy.signal

import rfcore
import rfcore.dsp as dsp

rng = np.random.default_rng(5)


@pytest.mark.parametrize("n", [1, 2, 5, 8, 12, 1000, 1024])
def test_fft_any_length_divides_by_n(n):
    x = rng.normal(size=n) + 1j * rng.normal(size=n)
    np.testing.assert_allclose(dsp.fft(x), np.fft.fft(x) / n, rtol=1e-12, atol=1e-14)
    np.testing.assert_allclose(dsp.fft(x, inverse=True), np.fft.ifft(x) * n, rtol=1e-12,
                               atol=1e-12)
    np.testing.assert_allclose(dsp.ifft(dsp.fft(x)), x, rtol=1e-12, atol=1e-14)
    r = x.real
    np.testing.assert_allclose(dsp.rfft(r), np.fft.rfft(r) / n, rtol=1e-12, atol=1e-14)


def test_irfft_and_the_generic_exports():
    x = rng.normal(size=12)
    np.testing.assert_allclose(dsp.irfft(dsp.rfft(x)), x, atol=1e-13)
    np.testing.assert_allclose(dsp.irfft(dsp.rfft(x[:11]), odd=True), x[:11], atol=1e-13)
    # In-place exports on a copy; the input stays as it was.
    y = np.abs(x)
    np.testing.assert_allclose(dsp.dspi_sqrt(y), np.sqrt(y), rtol=1e-15)
    np.testing.assert_allclose(dsp.dspi_db(y, 20.0), 20 * np.log10(y), rtol=1e-13)
    assert np.all(y == np.abs(x))
    # Binary, statistic and generator shapes.
    np.testing.assert_array_equal(dsp.dspb_mul(x, y), x * y)
    assert dsp.dsps_mean(x) == pytest.approx(np.mean(x), rel=1e-14)
    np.testing.assert_allclose(dsp.dspc_line(4, 2.0, 1.0, delta=0.5), [1, 2, 3, 4])
    v = dsp.dspc_cexp(8, 0.125, 0.0, complex=True, as_vector=True)
    assert isinstance(v, dsp.Vector) and v.complex and v.points == 8
    np.testing.assert_allclose(v.array(), np.exp(2j * np.pi * 0.125 * np.arange(8)),
                               atol=1e-15)


@pytest.mark.parametrize("name, scipy_name", [("Hann", "hann"), ("Hamming", "hamming"),
                                              ("Blackman", "blackman"),
                                              ("Bartlett", None), ("Flattop", None)])
def test_windows(name, scipy_name):
    n = 64
    w = dsp.window(name, n)
    assert w.mean() == pytest.approx(1.0 if name != "Flattop" else 0.9996403, rel=1e-12)
    if scipy_name:
        ref = scipy.signal.get_window(scipy_name, n)
        np.testing.assert_allclose(dsp.window(name, n, norm="peak"), ref, atol=1e-14)
    rms = dsp.window(name, n, norm="rms")
    assert np.sqrt(np.mean(rms ** 2)) == pytest.approx(1.0, rel=1e-12)
    assert dsp.window_enbw(name, n) == pytest.approx(
        np.mean(w ** 2) / np.mean(w) ** 2 * (1.0 if name != "Flattop" else 0.9996403 ** 2),
        rel=1e-9)
    assert dsp.window_names()[dsp.window_id(name.lower())] == name


def test_spectrum_scaling():
    n = 1000
    t = np.arange(n)
    real = dsp.spectrum(2.0 * np.cos(2 * np.pi * 100 / 1024 * t), window="Flattop")
    assert real.size == 513 and abs(np.abs(real).max() - 2.0) < 2e-3
    cplx = dsp.spectrum(np.exp(2j * np.pi * 0.25 * t), window="Flattop", flags=0x02)
    assert cplx.size == 1024 and np.argmax(np.abs(cplx)) == 512 + 256
    assert abs(np.abs(cplx).max() - 1.0) < 2e-3


def test_fir_and_lfilter_against_scipy():
    h = dsp.fir_design(3, 31, 0.1)  # the unwindowed sinc low-pass, fc in cycles per sample
    np.testing.assert_allclose(h, scipy.signal.firwin(31, 0.2, window="boxcar", scale=False),
                               atol=1e-15)
    x = rng.normal(size=500)
    np.testing.assert_allclose(dsp.lfilter(h, x), scipy.signal.lfilter(h, 1.0, x), atol=1e-12)
    # A state carries the memory across blocks.
    state = dsp.Vector()
    y = np.concatenate([dsp.lfilter(h, x[:200], state), dsp.lfilter(h, x[200:], state)])
    np.testing.assert_allclose(y, scipy.signal.lfilter(h, 1.0, x), atol=1e-12)


def test_resample_keeps_a_tone():
    ratio, f = 3.0, 0.04
    x = np.cos(2 * np.pi * f / ratio * np.arange(9000))
    y = dsp.resample(x, ratio)
    k = np.arange(y.size)[50:-50]
    fit = np.linalg.lstsq(np.column_stack([np.cos(2 * np.pi * f * k), np.sin(2 * np.pi * f * k)]),
                          y[50:-50], rcond=None)[0]
    assert abs(np.hypot(*fit) - 1) < 0.005 and abs(y.size - 3000) < 60


def test_statistics_and_roots():
    x = rng.normal(2, 3, 1001)
    assert dsp.mean(x) == pytest.approx(np.mean(x), rel=1e-13)
    assert dsp.rms(x) == pytest.approx(np.sqrt(np.mean(x * x)), rel=1e-13)
    assert dsp.median(x) == np.median(x)
    assert dsp.std(x) == pytest.approx(np.std(x), rel=1e-12)
    assert dsp.std(x, ddof=1) == pytest.approx(np.std(x, ddof=1), rel=1e-12)
    coef = [6.0, -5.0, -2.0, 1.0]  # (x - 1)(x + 2)(x - 3), lowest power first
    np.testing.assert_allclose(np.sort_complex(dsp.roots(coef)),
                               np.sort_complex(np.roots(coef[::-1])), atol=1e-12)
    assert dsp.polyval(coef, 2.5) == pytest.approx(np.polyval(coef[::-1], 2.5))


def test_seed_and_rand():
    dsp.seed(9)
    a = dsp.rand(5, "gauss")
    dsp.seed(9)
    assert np.array_equal(dsp.rand(5, "gauss"), a)
    z = dsp.rand(20000, "uniform", complex=True)
    assert np.all(np.abs(z) < 1) and abs(np.mean(np.abs(z) ** 2) - 0.5) < 0.01


def test_vector_borrows_then_owns():
    a = np.arange(4.0)
    v = dsp.Vector(a)
    assert v.borrowed and v.points == 4 and not v.complex
    dsp.lib.dspi_scale(v.ptr, 2.0)  # in place: the numpy array itself changes
    np.testing.assert_array_equal(a, [0, 2, 4, 6])
    assert v.array(copy=False) is not None and v.borrowed
    dsp.lib.dspi_rtoc(v.ptr)  # needs twice the room: the library takes the samples over
    assert not v.borrowed and v.complex
    np.testing.assert_array_equal(v.array(), [0, 2, 4, 6])
    np.testing.assert_array_equal(a, [0, 2, 4, 6])
    z = np.array([1 + 2j, 3 - 4j])
    assert dsp.Vector(z).borrowed  # complex128 is the library's interleaved layout
    owned = dsp.Vector(np.arange(3, dtype=np.float32))
    assert not owned.borrowed and owned.array().dtype == np.float64
    with pytest.raises(ValueError):
        dsp.Vector(np.zeros((2, 2)))


def test_errors_carry_the_return_code():
    with pytest.raises(rfcore.Error) as e:
        dsp.dspi_fft(np.zeros(3), 0)  # not a power of two
    assert e.value.code == -1 and e.value.call == "dspi_fft"
    with pytest.raises(rfcore.Error):
        dsp.rfft(dsp.Vector(np.zeros(4, complex)))
    with pytest.raises(ValueError):
        dsp.window("Hanning", 8)


def test_vector_files(tmp_path):
    z = rng.normal(size=7) + 1j * rng.normal(size=7)
    path = tmp_path / "v.bin"
    dsp.write_vectors(path, [z, dsp.Vector(np.arange(3.0), delta=0.5)])
    back = dsp.read_vectors(path)
    assert len(back) == 2 and back[1].delta == 0.5
    np.testing.assert_array_equal(back[0].array(), z)
    (tmp_path / "bad").write_text("1 2 x\n")
    with pytest.raises(rfcore.Error):
        dsp.read_vectors(tmp_path / "bad")


def test_one_port_correction_recovers_the_dut():
    n = 16
    e00, es, er = (rng.normal(size=n) * 0.1 + 1j * rng.normal(size=n) * 0.1 for _ in range(3))
    er = er + 1.0
    def measure(g):
        return e00 + er * g / (1 - es * g)
    standards = [np.full(n, -1.0 + 0j), np.full(n, 1.0 + 0j), np.zeros(n, complex)]
    terms = dsp.compute_1port_terms([measure(g) for g in standards], standards)
    np.testing.assert_allclose(terms[0], e00, atol=1e-12)
    dut = 0.3 * np.exp(1j * np.linspace(0, 3, n))
    np.testing.assert_allclose(dsp.correct_1port(*terms, measure(dut)), dut, atol=1e-12)
    a = rng.normal(size=(3, 2)) + 1j * rng.normal(size=(3, 2))
    b = rng.normal(size=(2, 4)) + 1j * rng.normal(size=(2, 4))
    np.testing.assert_allclose(dsp.matrix_mult(a, b), a @ b, atol=1e-14)
