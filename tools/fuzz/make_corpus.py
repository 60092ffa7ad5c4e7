"""Writes the seed inputs of the sample-file readers' fuzzer (tools/fuzz/seeds/) and the inputs
that once broke them (regressions/ are added by hand, named after what they broke).

The first byte of an input chooses the form: 0 detected, 1 cf32, 2 cs16, 3 cu8, 4 cs8,
5 SigMF (metadata, NUL, data), 6 npy, 7 wav, 8 columns, 9 dsp. Usage: make_corpus.py"""
import io
import json
import os
import struct

import numpy as np

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)


def seed(name, form, body):
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([form]) + body)


def npy(a):
    b = io.BytesIO()
    np.save(b, a)
    return b.getvalue()


def wav(samples, channels, code, bits, rate=8000):
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", code, channels, rate, rate * channels * bits // 8,
                      channels * bits // 8, bits)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)


z = (np.arange(8) * 0.1 + 1j * np.arange(8) * -0.05)
seed("raw_cf32", 1, z.astype(np.complex64).tobytes())
seed("raw_cs16", 2, np.array([0, 1000, -32768, 32767], "<i2").tobytes())
seed("raw_cu8", 3, bytes(range(0, 256, 17)))
seed("raw_cs8", 4, bytes([0x80, 0x7F, 0, 1]))
meta = {"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6,
                   "core:version": "1.0.0"},
        "captures": [{"core:sample_start": 0, "core:frequency": 915e6}], "annotations": []}
seed("sigmf_ci16", 5, json.dumps(meta).encode() + b"\0" + np.arange(8, dtype="<i2").tobytes())
meta["global"]["core:datatype"] = "rf32_be"
seed("sigmf_rf32_be", 5, json.dumps(meta).encode() + b"\0" + np.arange(4, dtype=">f4").tobytes())
seed("npy_c16", 6, npy(z))
seed("npy_f4", 6, npy(np.arange(5, dtype=np.float32)))
seed("npy_i2", 6, npy(np.arange(5, dtype=np.int16)))
seed("wav_pcm16_stereo", 7, wav(np.arange(8, dtype="<i2"), 2, 1, 16))
seed("wav_float_mono", 7, wav(np.arange(4, dtype="<f4"), 1, 3, 32))
seed("csv_complex", 8, b"re,im\n1,2\n3,-4.5\n")
seed("csv_spectrum", 8, b"frequency_hz,value\n100,-3\n200,-4\n300,-5\n")
seed("csv_bare", 8, b"1 2\n3 4\n")
seed("detect_npy", 0, npy(np.arange(3.0)))
seed("detect_text", 0, b"#DSP points = 2\n1\n2\n")
seed("dsp_binary", 9, struct.pack("<IIiid", 0xEB0330BE, 1032, 2, 0, 0.5) +
     np.array([1.0, 2.0]).tobytes())
