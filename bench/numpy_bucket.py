"""Times the numpy model of the bins-to-buckets detectors (ostrel/tests/bucket_model.py) on
one LO step's worth of bins, for bench_ostrel_bucket, which runs this script in the same run.
Arguments: the model's folder, then one "name:bins:buckets:x:detector:scale" per case.
Output: "<name> <seconds per call>", the best of several repeats.
"""
import sys
import timeit

import numpy as np

sys.path.insert(0, sys.argv[1])
import bucket_model  # noqa: E402

for arg in sys.argv[2:]:
    name, n, nb, x, det, scale = arg.split(":")
    n, nb, x, det, scale = int(n), int(nb), float(x), int(det), int(scale)
    rng = np.random.default_rng(3)
    bins = -90.0 + 3.0 * rng.standard_normal(n)
    bins[n // 3] = -20.0
    bins[n // 2 + 5] = -35.0
    t = timeit.Timer(lambda: bucket_model.bins_to_buckets(bins, nb, 1.0, x, det, scale))
    reps, _ = t.autorange()
    print(name, min(t.repeat(5, reps)) / reps)
