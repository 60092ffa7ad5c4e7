"""dsph_corr against numpy.correlate ('valid' mode, divided by n)."""
import numpy as np

from rfpeer import Checker, Vec, call, dsp

chk = Checker()
rng = np.random.default_rng(11)


def signal(size, complex_):
    x = rng.normal(size=size)
    return x + 1j * rng.normal(size=size) if complex_ else x


for nb, n, ca, cb in ((1000, 37, False, False), (1024, 1024, False, False), (1025, 3, False, False),
                      (777, 100, True, True), (640, 640, True, False), (300, 17, False, True),
                      (2, 1, False, False), (4096, 255, True, True)):
    a = signal(n + 5, ca)  # only the first n samples are used
    b = signal(nb, cb)
    for half in (0, 1):
        out = Vec()
        rc = call(dsp.dsph_corr, Vec(a), Vec(b), out, None, n, half)
        want = np.correlate(b, a[:n], "valid") / n * (0.5 if half else 1.0)
        name = "corr b=%d n=%d %s%s%s" % (nb, n, "c" if ca else "r", "c" if cb else "r",
                                          " half" if half else "")
        if chk.ok(name + " rc", rc == 0, "rc=%d" % rc):
            chk.close(name, out.array(), want, rtol=1e-13)

chk.done()
