#!/usr/bin/env bash
# Lint stage, failing on any finding:
#  1. every committed C and C++ source is as clang-format lays it out (.clang-format); the
#     public headers (<lib>/include/*.h) are laid out by hand and left out;
#  2. the hand-kept rules a script can see (scripts/check_rules.py): export bodies inside their
#     library's guard, fallible internals [[nodiscard]], no console output in dsp;
#  3. clang-tidy with .clang-tidy's checks (bugprone-*, performance-*) over the library, tool
#     and demo sources, in parallel, with the compile commands of build-lint (configured
#     without tests and benchmarks, never built). About 2 minutes of CPU time.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/jobs.sh

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '/include/[^/]*\.h$')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: the files above differ from .clang-format's layout; run" >&2
  echo "  clang-format -i \$(git ls-files '*.c' '*.cpp' '*.h' | grep -v '/include/[^/]*\\.h\$')" >&2
  exit 1
fi
echo "lint: ${#sources[@]} sources formatted"

python3 scripts/check_rules.py

cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DRF_BUILD_TESTS=OFF \
  -DRF_BUILD_BENCH=OFF > /dev/null
mapfile -t units < <(python3 -c '
import json, sys
import os
top = os.getcwd() + "/"
# Committed sources only: generated ones live in the build tree and are never built here.
print("\n".join(sorted({c["file"] for c in json.load(open(sys.argv[1]))
                        if c["file"].startswith(top) and not c["file"].startswith(top + "build")})))
' build-lint/compile_commands.json)
report=build-lint/clang-tidy.log
status=0
printf '%s\n' "${units[@]}" | xargs -P"$RF_JOBS" -n1 clang-tidy -p build-lint --quiet \
  > "$report" 2>&1 || status=$?
# Its "N warnings generated." lines count what the checks leave out: not shown.
grep -v -E '^[0-9]+ warnings? generated\.$' "$report" || true
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found the problems above (.clang-tidy; a check that is noise for" >&2
  echo "  this code is disabled there with its reason, a single false finding gets a NOLINT)" >&2
  exit 1
fi
echo "lint: clang-tidy clean on ${#units[@]} sources"
