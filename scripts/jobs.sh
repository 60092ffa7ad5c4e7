# Sourced by the scripts: RF_JOBS, the number of parallel build and test jobs (the machine's
# processors, at most 8, since the build machines are shared; RF_JOBS set beforehand wins).
if [ -z "${RF_JOBS:-}" ]; then
  RF_JOBS=$(nproc 2>/dev/null || echo 2)
  if [ "$RF_JOBS" -gt 8 ]; then RF_JOBS=8; fi
fi
export RF_JOBS
