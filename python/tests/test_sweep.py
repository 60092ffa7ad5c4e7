"""rfcore.sweep: a sequencer driven from Python over the simulated source finds its tones at
their levels and frequencies, with each detector and RBW setting it is given."""
import numpy as np
import pytest

import rfcore.sweep as sweep

TONES = [(-1.6e6, -10.0), (0.3e6, -20.0), (1.25e6, -50.0)]


@pytest.mark.parametrize("detector, rbw, points", [("peak", 50e3, 137), ("normal", 20e3, 201),
                                                   ("sample", 50e3, 101)])
def test_tones_found(detector, rbw, points):
    with sweep.Sweep(span=5e6, rbw=rbw, points=points, detector=detector, centre=100e6) as s:
        source = sweep.SimulatedSource(TONES, noise_db=-90, seed=1)
        assert s.steps >= 1
        traces = list(s.traces(source, count=2))
        f = s.frequencies
        assert f.size == points and f[0] == 100e6 - 2.5e6 and f[-1] == 100e6 + 2.5e6
        for levels in traces:
            assert levels.dtype == np.float32 and levels.size == points
            for offset, level in TONES:
                k = int(np.argmin(np.abs(f - 100e6 - offset)))
                near = levels[max(k - 1, 0):k + 2]
                assert abs(near.max() - level) < 1.0, (detector, offset, near)
            assert np.median(levels) < -60


def test_one_sequencer_at_a_time_and_bad_settings():
    with sweep.Sweep(points=50):
        with pytest.raises(RuntimeError):
            sweep.Sweep()
    with pytest.raises(ValueError):
        sweep.Sweep(detector="loud")
    sweep.Sweep(points=20).close()


def test_bins_to_buckets_peak():
    bins = np.full(1000, -80.0)
    bins[500] = -10.0
    out = sweep.bins_to_buckets(bins, 100, 1e3, 10e3, detector="peak")
    assert out.size == 100 and out.max() == pytest.approx(-10.0, abs=1e-9)
    assert int(np.argmax(out)) == 50
