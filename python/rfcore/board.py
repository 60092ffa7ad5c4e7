"""The measurement-board link (tarvik): registers, shared memory and the acquisition FIFO.

    with Board() as b:           # RF_USB_BACKEND=sim:board runs without hardware
        print(b.revision(), b.read(0x100))

Every failing call raises rfcore.Error with the status code and its text."""
import numpy as np

from . import Error
from ._ffi import load
from ._links import Link, text_of

ffi, lib = load("tarvik")

STATUS = {
    lib.TARVIK_OK: "success",
    lib.TARVIK_FIFO_TOO_LARGE: "more than 4096 words, or a negative count, requested",
    lib.TARVIK_FIFO_RECOVERED: "the FIFO read failed and the FIFO was recovered; no data",
    lib.TARVIK_READ_FAILED: "the request or the reply failed",
    lib.TARVIK_NOT_READY: "the board is not attached",
    lib.TARVIK_USB_TIMEOUT: "USB time-out",
    lib.TARVIK_USB_DEVICE_NOT_FOUND: "the device is not found (it left the bus)",
    lib.TARVIK_USB_STALL: "the endpoint stalled",
    lib.TARVIK_USB_OTHER: "USB failure",
}


def status_text(code):
    return STATUS.get(code, "USB kit status 0x%08X" % (code & 0xFFFFFFFF))


def _check(call, rc):
    if rc != 0:
        raise Error(call, rc, status_text(rc))


class Board(Link):
    """The board link. Board() opens it (qelInitLib: finds the board, loads its firmware
    from fw.hex beside the program when it has none); close() or a with block closes it."""

    _lib = lib

    def __init__(self):
        rc = lib.qelInitLib()
        if rc != 0:
            raise Error("qelInitLib", rc, status_text(rc))

    @property
    def ready(self):
        return lib.isMeasHWReady() == 1

    def read(self, address):
        """The 32-bit word at address."""
        value = ffi.new("int *")
        _check("ReadSharedMemAddr", lib.ReadSharedMemAddr(int(address), value))
        return value[0]

    def write(self, address, value):
        _check("WriteSharedMemAddr", lib.WriteSharedMemAddr(int(address), int(value)))

    def write_multiple(self, words):
        w = np.ascontiguousarray(words, dtype=np.int32)
        _check("WriteMultiple", lib.WriteMultiple(ffi.cast("int *", ffi.from_buffer(w)),
                                                  w.size))

    def fifo(self, count):
        """count 32-bit words of acquisition data (0 ... 4096) as an int32 array."""
        out = np.zeros(max(int(count), 1), dtype=np.int32)
        _check("GetFifoData", lib.GetFifoData(int(count),
                                              ffi.cast("int *", ffi.from_buffer(out))))
        return out[:int(count)]

    def revision(self):
        """The board firmware's revision text ("1.04.02")."""
        text = np.zeros(8, dtype=np.uint16)
        _check("ReadCypressRevision",
               lib.ReadCypressRevision(ffi.cast("uint16_t *", ffi.from_buffer(text))))
        return text_of(text[:7])

    def clear(self):
        """Halts and resets the bulk pipes (ClearUSB)."""
        _check("ClearUSB", lib.ClearUSB())
