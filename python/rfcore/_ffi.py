"""Loads the rfcore shared libraries through cffi in ABI mode: the declarations come from the
libraries' installed public headers (read at import, so no compiler is needed) and the shared
objects are opened with dlopen.

Where they are found: the environment variables RFCORE_INCLUDEDIR and RFCORE_LIBDIR (a list of
folders separated by os.pathsep) when set, else the folders recorded in _paths.py when the
package was installed or staged in a build tree."""
import os
import re
import threading

from cffi import FFI

from . import _paths

_lock = threading.Lock()
_loaded = {}


def _folders(env, recorded):
    value = os.environ.get(env)
    if value:
        return [p for p in value.split(os.pathsep) if p]
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.normpath(os.path.join(here, p)) for p in recorded]


def _find(name, folders, what):
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    raise ImportError("rfcore: %s %s not found in %s (set %s)" % (
        what, name, os.pathsep.join(folders),
        "RFCORE_INCLUDEDIR" if what == "header" else "RFCORE_LIBDIR"))


_INT = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\s+\(?\s*(-?(?:0[xX][0-9a-fA-F]+|\d+))[uUlL]*\s*\)?\s*$")


def declarations(text, api):
    """The C declarations of a public header as cffi's cdef takes them: comments, include
    guards, the C++ and Windows branches and the export macro removed; integer #defines kept."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    out, stack = [], []
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("#"):
            word = s[1:].strip().split(None, 1)
            key = word[0] if word else ""
            arg = word[1].strip() if len(word) > 1 else ""
            if key in ("if", "ifdef", "ifndef"):
                if key == "ifdef":
                    live = arg not in ("__cplusplus", "_WIN32")
                elif key == "ifndef":
                    live = True
                else:
                    live = "_WIN32" not in arg and "__cplusplus" not in arg
                stack.append(live)
            elif key == "else":
                stack[-1] = not stack[-1]
            elif key == "endif":
                stack.pop()
            elif key == "define" and all(stack):
                m = _INT.match(s)
                if m:
                    out.append("#define %s %d" % (m.group(1), int(m.group(2), 0)))
            continue
        if all(stack):
            out.append(line)
    return re.sub(r"\b%s\b" % api, "", "\n".join(out))


def load(name):
    """(ffi, lib) of the library `name` (dsp, ostrel, tarvik, morvane); each has its own FFI,
    since tarvik and morvane export functions of the same names."""
    with _lock:
        if name not in _loaded:
            header = _find(name + ".h", _folders("RFCORE_INCLUDEDIR", _paths.INCLUDEDIRS),
                           "header")
            library = _find("lib%s.so" % name, _folders("RFCORE_LIBDIR", _paths.LIBDIRS),
                            "library")
            ffi = FFI()
            with open(header, encoding="utf-8") as f:
                ffi.cdef(declarations(f.read(), name.upper() + "_API"))
            # RTLD_LOCAL keeps the two links' equal names apart; ostrel finds dsp through its
            # own dependency.
            _loaded[name] = (ffi, ffi.dlopen(library))
        return _loaded[name]
