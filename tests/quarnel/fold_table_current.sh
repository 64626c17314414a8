#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quarnel/FoldTable.cpp is what quarnel/make_fold_table.py makes of the Unicode
# data installed here: the table is regenerated into the build folder and
# compared byte for byte with the committed one.
#   fold_table_current.sh <source dir> <output file> [UCD folder]
# Exits 77 (skipped) when the Unicode data is missing.
set -euo pipefail
src=$1
out=$2
ucd=${3:-/usr/share/unicode}
for f in UnicodeData.txt CaseFolding.txt; do
  if [[ ! -r "$ucd/$f" ]]; then
    echo "SKIP: $ucd/$f is missing (Debian's package unicode-data)"
    exit 77
  fi
done
python3 "$src/quarnel/make_fold_table.py" "$ucd" "$out"
if ! cmp "$src/quarnel/FoldTable.cpp" "$out"; then
  diff -u "$src/quarnel/FoldTable.cpp" "$out" | head -40
  echo "quarnel/FoldTable.cpp is not what make_fold_table.py makes of $ucd: run it and commit the table"
  exit 1
fi
echo "quarnel/FoldTable.cpp is current"
