"""rfcore.sensor and rfcore.board on the simulated USB bench: str commands and answers, the
status codes and texts of the failures."""
import numpy as np
import pytest

import rfcore


@pytest.fixture
def sensor_bench(tmp_path, monkeypatch):
    registry = tmp_path / "registry"
    registry.write_text("[Drivers\\USB\\LoadClients\\4617_4097]\n")
    monkeypatch.setenv("RF_REGISTRY", str(registry))
    monkeypatch.setenv("RF_USB_BACKEND", "sim:sensor")


def test_sensor_commands(sensor_bench):
    import rfcore.sensor as sensor
    with sensor.Sensor() as s:
        assert s.connected
        assert s.query("*IDN?") == "RFCORE,SIM-PWR,000001,1.00"
        assert s.write("UNIT:POW W") == ""
        assert s.query("UNIT:POW?") == "W"
        assert float(s.query("MEAS:POW?")) > 0
        assert s.query("SYST:ERR?") == '0,"No error"'
        # Text beyond ASCII travels as UTF-8 on the wire: the sensor refuses the header.
        assert s.write("SYST:PRÉS") == ""
        assert s.query("SYST:ERR?").startswith("-113")


def test_sensor_failures(tmp_path, monkeypatch):
    import rfcore.sensor as sensor
    monkeypatch.setenv("RF_REGISTRY", str(tmp_path / "missing"))
    monkeypatch.setenv("RF_USB_BACKEND", "sim:sensor")
    with pytest.raises(rfcore.Error) as e:
        sensor.Sensor()
    assert e.value.code == 1 and "registry" in str(e.value)
    monkeypatch.setenv("RF_USB_BACKEND", "no-such-backend")
    (tmp_path / "missing").write_text("[Drivers\\USB\\LoadClients\\4617_4097]\n")
    with pytest.raises(rfcore.Error) as e:
        sensor.Sensor()
    assert e.value.code == 0x2000001B and "RF_USB_BACKEND" in e.value.text


def test_board_registers_and_fifo(monkeypatch):
    import rfcore.board as board
    monkeypatch.setenv("RF_USB_BACKEND", "sim:board")
    with board.Board() as b:
        assert b.ready
        assert b.revision() == "1.04.02"
        b.write(0x40, 0x12345678)
        assert b.read(0x40) == 0x12345678
        words = b.fifo(16)
        assert words.dtype == np.int32 and words.size == 16
        b.write_multiple([1, 2, 3])
        with pytest.raises(rfcore.Error) as e:
            b.fifo(5000)
        assert e.value.code == 50 and "4096" in e.value.text
    monkeypatch.setenv("RF_USB_BACKEND", "bogus")
    with pytest.raises(rfcore.Error) as e:
        board.Board()
    assert e.value.code == 59
