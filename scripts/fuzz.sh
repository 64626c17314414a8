#!/usr/bin/env bash
# The libFuzzer targets of the parsers (tests/fuzz), built with clang in
# build-fuzz/.
#
#   scripts/fuzz.sh --replay              run every committed corpus once
#   scripts/fuzz.sh SECONDS [--keep] [TARGET...]
#                                         fuzz each target for SECONDS
#
# Fuzzing writes new inputs to build-fuzz/fuzz-corpus/TARGET (outside git) and
# a failing input to build-fuzz/fuzz-crashes/TARGET/; --keep then merges what
# adds coverage into tests/fuzz/corpus/TARGET. Targets run one after the other
# at low priority; without names, all of them. Exits non-zero when a target
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh packages-build.txt packages-fuzz.txt

build=build-fuzz
corpus=tests/fuzz/corpus

usage() {
  sed -n '5,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[[ $# -ge 1 ]] || usage
mode=$1; shift
keep=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    -*) usage ;;
    *) targets+=("$arg") ;;
  esac
done
[[ "$mode" == "--replay" || "$mode" =~ ^[0-9]+$ ]] || usage

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVIREON_FUZZ=ON -DVIREON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

if ((${#targets[@]} == 0)); then
  for dir in "$corpus"/*/; do targets+=("$(basename "$dir")"); done
fi

# Standard output carries the server's request log: not wanted here.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  program=$build/fuzz/$target
  [[ -x "$program" ]] || { echo "no fuzz target $target" >&2; exit 2; }
  log=$build/fuzz-logs/$target.log
  mkdir -p "$(dirname "$log")"
  crashes=$build/fuzz-crashes/$target
  mkdir -p "$crashes"
  if [[ "$mode" == "--replay" ]]; then
    if "$program" -runs=0 -artifact_prefix="$crashes/" "$corpus/$target" >/dev/null 2>"$log"; then
      echo "$target: $(find "$corpus/$target" -type f | wc -l) inputs replayed"
    else
      echo "$target: FAILED (see $log)"; failed+=("$target")
    fi
    continue
  fi
  scratch=$build/fuzz-corpus/$target
  mkdir -p "$scratch"
  if nice -n 10 "$program" "$scratch" "$corpus/$target" -max_total_time="$mode" -print_final_stats=1 \
      -artifact_prefix="$crashes/" >/dev/null 2>"$log"; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${mode} s, clean"
  else
    echo "$target: FAILED (see $log; the input is in $crashes/)"; failed+=("$target")
  fi
  if ((keep)); then
    "$program" -merge=1 "$corpus/$target" "$scratch" >/dev/null 2>>"$log"
    echo "$target: corpus now $(find "$corpus/$target" -type f | wc -l) inputs"
  fi
done
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
