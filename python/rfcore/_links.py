"""What the two USB links share: the session's closing, UTF-16 text at the interface."""
import numpy as np


def utf16(text, room=None):
    """A terminated uint16 array of text's UTF-16 code units (with room for `room` units)."""
    units = np.frombuffer(text.encode("utf-16-le"), dtype="<u2")
    out = np.zeros(max(units.size + 1, room or 0), dtype=np.uint16)
    out[:units.size] = units
    return out


def text_of(units):
    """The str of a terminated (or full) array of UTF-16 code units."""
    units = np.asarray(units, dtype=np.uint16)
    end = np.flatnonzero(units == 0)
    units = units[:end[0]] if end.size else units
    return units.astype("<u2").tobytes().decode("utf-16-le", errors="replace")


class Link:
    """An open link library: close() (its qelCloseLib) or the end of a with block closes it.
    A subclass names its library as _lib."""

    _lib = None

    def close(self):
        self._lib.qelCloseLib()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
