#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The rate of a /zip of a few large files against a plain /download of the
# same bytes, over loopback with curl. The archive is stored (not
# compressed), so it should stream at no less than 80 % of the download's
# rate; the script prints both rates, their ratio, and exits 1 below 80 %.
#
# Usage: bench/zip_vs_download.sh [MiB per file, default 512] [files, default 4] [rounds, default 3]
# Builds vireon in build-bench/ (release) unless VIREON_BIN names the
# program to measure. Run it on an otherwise quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
mib="${1:-512}"
files="${2:-4}"
rounds="${3:-3}"

command -v curl >/dev/null || { echo "curl is missing (scripts/packages-test.txt)" >&2; exit 1; }
vireon_bin="${VIREON_BIN:-}"
if [[ -z $vireon_bin ]]; then
  echo "== building vireon (release)"
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench --target vireon -j 2 >/dev/null
  vireon_bin=build-bench/bin/vireon
fi

work=$(mktemp -d /tmp/vireon-zipbench-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/share/big" "$work/app/webroot"
for i in $(seq 1 "$files"); do head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/share/big/file$i.bin"; done
cat "$work/share/big/"*.bin >"$work/share/all.bin"   # the same bytes as one download
cat "$work/share/big/"*.bin "$work/share/all.bin" >/dev/null   # into the page cache
cp "$vireon_bin" "$work/app/vireon"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[server]\nport=%s\naccess=open\n[settings]\ndirs=%s\n' "$port" "$work/share" >"$work/vireon.ini"
mkfifo "$work/stdin"
"$work/app/vireon" -config "$work/vireon.ini" <"$work/stdin" >"$work/vireon.log" 2>&1 &
pid=$!
exec 3>"$work/stdin"   # console input kept open
for _ in $(seq 1 200); do (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

base="http://127.0.0.1:$port"
# Bytes per second of one fetch, the body thrown away.
rate() { curl -sS -o /dev/null -w '%{speed_download}' "$1"; }
best_download=0 best_zip=0
for round in $(seq 1 "$rounds"); do
  d=$(rate "$base/download?file=$work/share/all.bin")
  z=$(rate "$base/zip?dir=$work/share/big")
  echo "round $round: download $(awk -v r="$d" 'BEGIN{printf "%.0f", r/1048576}') MiB/s, zip $(awk -v r="$z" 'BEGIN{printf "%.0f", r/1048576}') MiB/s"
  best_download=$(awk -v a="$best_download" -v b="$d" 'BEGIN{print (b>a)?b:a}')
  best_zip=$(awk -v a="$best_zip" -v b="$z" 'BEGIN{print (b>a)?b:a}')
done
# The archive is whole and holds every byte.
curl -sS -o "$work/check.zip" "$base/zip?dir=$work/share/big"
unzip -tq "$work/check.zip" >/dev/null || { echo "the archive does not test whole" >&2; exit 1; }
ratio=$(awk -v z="$best_zip" -v d="$best_download" 'BEGIN{printf "%.0f", 100*z/d}')
echo "best: download $(awk -v r="$best_download" 'BEGIN{printf "%.0f", r/1048576}') MiB/s, zip $(awk -v r="$best_zip" 'BEGIN{printf "%.0f", r/1048576}') MiB/s: $ratio %"
((ratio >= 80)) || { echo "zip below 80 % of the download's rate" >&2; exit 1; }
