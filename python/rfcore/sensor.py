"""The USB power-sensor link (morvane): SCPI commands as str, answers as str.

    with Sensor() as s:          # RF_USB_BACKEND=sim:sensor runs without hardware
        print(s.query("*IDN?"))

Opening reads the sensor registrations of the registry store (RF_REGISTRY) and waits up to
5 s for the sensor; failures raise rfcore.Error with the status code and its text."""
import numpy as np

from . import Error
from ._ffi import load
from ._links import Link, text_of, utf16

ffi, lib = load("morvane")

STATUS = {
    0: "the sensor is attached",
    1: "the registry store or its key \\Drivers\\USB\\LoadClients cannot be read",
    0x20000015: "no sensor attached within 5 s (the link stays open: one plugged in later "
                "attaches)",
    0x2000000F: "the sensor left again before it could be used",
    0x2000001B: "RF_SENSOR_VENDOR_ID or RF_USB_BACKEND is not valid",
    0x20000005: "insufficient resources",
}


def status_text(code):
    """The text of a qelInitLib status."""
    return STATUS.get(code, "USB kit status 0x%08X" % (code & 0xFFFFFFFF))


class Sensor(Link):
    """The power-sensor link. Sensor() opens it (qelInitLib); close() or a with block closes
    it. wait=False keeps a link whose sensor has not attached yet (status 0x20000015) open."""

    _lib = lib

    def __init__(self, wait=True):
        rc = lib.qelInitLib()
        self.status = rc
        if rc != 0 and not (rc == 0x20000015 and not wait):
            lib.qelCloseLib()
            raise Error("qelInitLib", rc, status_text(rc))

    @property
    def connected(self):
        return lib.isPwrSensorConnected() == 1

    def command(self, text):
        """Sends a SCPI command; a query (text with '?') returns its answer, else ""."""
        cmd = utf16(text)
        if cmd.size * 2 > 4096:
            raise ValueError("command too long")
        answer = np.zeros(1002, dtype=np.uint16)
        rc = lib.exeScpiCmd(ffi.cast("uint16_t *", ffi.from_buffer(cmd)),
                            ffi.cast("uint16_t *", ffi.from_buffer(answer)))
        if rc != 1:
            raise Error("exeScpiCmd", rc, "the transfer of %r failed" % text)
        return text_of(answer)

    query = command
    write = command
