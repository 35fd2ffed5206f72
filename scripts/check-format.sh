#!/bin/sh
# Fails when a C++ source differs from the checked-in .clang-format.
# scripts/check-format.sh --fix formats them in place instead.
set -eu
cd "$(dirname "$0")/.."
files="$(git ls-files '*.cpp' '*.h')"
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format-14 -i
else
  echo "$files" | xargs clang-format-14 --dry-run -Werror
fi
