"""rfcore: the signal-processing and instrument-access libraries from Python.

    rfcore.dsp     vector DSP on numpy arrays (transforms, windows, filters, resamplers,
                   statistics, roots, vector files, network-analyzer correction)
    rfcore.sweep   the FFT sweep sequencer driven over a simulated (or any) I/Q source
    rfcore.sensor  the USB power-sensor link (SCPI)
    rfcore.board   the measurement-board link (registers, shared memory, FIFO)

The submodules load their shared library on first import, through cffi in ABI mode from the
installed headers."""

__version__ = "2.0.5"


class Error(Exception):
    """A library call failed. `call` names it and `code` is the code it returned."""

    def __init__(self, call, code, text=None):
        self.call = call
        self.code = code
        self.text = text
        message = "%s returned %s" % (call, code)
        if text:
            message += ": " + text
        super().__init__(message)


__all__ = ["Error", "dsp", "sweep", "sensor", "board"]


def __getattr__(name):
    if name in ("dsp", "sweep", "sensor", "board"):
        import importlib
        return importlib.import_module("rfcore." + name)
    raise AttributeError("module 'rfcore' has no attribute %r" % name)
