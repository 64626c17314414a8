#!/usr/bin/env bash
# Installs what the tests need, checks the formatting and the floors of the
# code, builds, and runs every test: the plain build, then the Debian package
# (built, installed, used and purged), then the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the threading tests under
# ThreadSanitizer, then the fuzz targets' corpora, then the Windows build under
# Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh packages-build.txt packages-test.txt

echo "== Formatting (clang-format-14) and floors"
scripts/format.sh --check
scripts/check-floors.sh

jobs=$(nproc)
build() {  # build <dir> [--target T...] -- <cmake args...>
  local dir=$1; shift
  local targets=()
  while [[ $# -gt 0 && "$1" != "--" ]]; do targets+=("$1"); shift; done
  [[ "${1:-}" == "--" ]] && shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

echo "== plain build"
build build -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREON_WARNINGS_AS_ERRORS=ON
ctest --test-dir build --output-on-failure -j "$jobs"
tests/web/run.sh build/bin  # the web interface in Chromium

echo "== Debian package"
JOBS=$jobs scripts/package.sh
tests/package/install_test.sh  # installs, runs and purges it

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -- -DCMAKE_BUILD_TYPE=Debug -DVIREON_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (threading tests)"
build build-tsan --target test_platform --target test_server_net --target test_quarnel --target winmsg_peer -- -DCMAKE_BUILD_TYPE=Debug -DVIREON_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threading

echo "== Fuzz targets (clang, libFuzzer): every committed corpus once"
scripts/fuzz.sh --replay  # installs clang, builds build-fuzz/

echo "== Windows (mingw-w64 + Wine)"
scripts/test-windows.sh  # installs its own packages, stops its Wine server at the end
