#!/usr/bin/env bash
# Lint stage: every committed C and C++ source must be as clang-format lays it out
# (.clang-format). The public headers (<lib>/include/*.h) are laid out by hand and left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '/include/[^/]*\.h$')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: the files above differ from .clang-format's layout; run" >&2
  echo "  clang-format -i \$(git ls-files '*.c' '*.cpp' '*.h' | grep -v '/include/[^/]*\\.h\$')" >&2
  exit 1
fi
echo "lint: ${#sources[@]} sources formatted"
