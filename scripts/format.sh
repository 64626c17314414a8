#!/usr/bin/env bash
# Formats every C++ source of the project with the style in .clang-format.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   only reports the files that are not formatted
#                               (exit 1 if any), the first stage of test.sh
# The formatter is pinned to Debian 12's clang-format-14 (scripts/packages-test.txt):
# other versions place some constructs differently. Generated files
# (quarnel/FoldTable.cpp, written by make_fold_table.py) and anything under a
# third-party folder are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=clang-format-14
mode=(-i)
if [[ "${1:-}" == "--check" ]]; then
  mode=(--dry-run --Werror)
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--check]" >&2
  exit 2
fi
if ! command -v "$clang_format" >/dev/null; then
  echo "$clang_format is missing: scripts/install-deps.sh packages-test.txt" >&2
  exit 1
fi
if ! git ls-files -z '*.cpp' '*.h' ':!:quarnel/FoldTable.cpp' ':!:*/third_party/*' ':!:*/vendor/*' |
  xargs -0 -P 2 -n 40 "$clang_format" "${mode[@]}"; then
  echo "Some files are not formatted as .clang-format says (above): run scripts/format.sh" >&2
  exit 1
fi
