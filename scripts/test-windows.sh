#!/usr/bin/env bash
# The Windows stage: installs the cross compilers and Wine, cross-builds the
# dependencies and Vireon for x86_64 (build-win/), runs its tests under Wine,
# then builds the i686 release (build-win32/), checks that every program and
# library in it is 32-bit code, and packs dist/vireon-<version>-win32.zip and
# checks its list of files. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh packages-build.txt packages-windows.txt
jobs=${JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64
build=build-win
release=build-win32

# A Wine prefix of our own, with the null graphics driver so that hidden
# windows work without a display. Wine's output goes to files and its input
# is /dev/null: a Wine process that inherits the caller's pipes keeps them open.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  "$wine" wineboot --init </dev/null >"$build/wineboot.log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$build/wineboot.log" 2>&1
  /usr/lib/wine/wineserver -w  # the set-up's server ends by itself
fi
# One server for the whole run: without it every Wine process starts its own,
# which costs seconds and holds the test runner's pipes open.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true  # one runs already
trap '/usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
# Wine's own services start now, without our pipes: started by the first test
# instead, they would keep its output pipe open, and ctest would wait out the
# test's time limit although the test has ended.
"$wine" wineboot </dev/null >>"$build/wineboot.log" 2>&1

cross_build() {  # cross_build <dir> <toolchain> [--target T...]
  local dir=$1 toolchain=$2
  shift 2
  JOBS=$jobs scripts/windows-deps.sh "$toolchain" "$dir/deps"
  cmake --no-warn-unused-cli -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVIREON_WINDOWS_DEPS="$PWD/$dir/deps" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Windows x86_64 build, tests under Wine"
cross_build "$build" cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== Windows i686 release build and its zip"
cross_build "$release" cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF
status=0
for file in "$release"/bin/*.exe "$release"/bin/*.dll; do
  format=$(i686-w64-mingw32-objdump -f "$file" | sed -n 's/.*file format //p')
  echo "$format  $file"
  [[ "$format" == pei-i386 ]] || status=1
done
zip=$(JOBS=$jobs scripts/package-windows.sh "$release")
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
expected=$( (printf '%s\n' vireon.exe vireon_ctrl.exe quarnel.exe quarnellib.dll LICENSE.txt THIRD-PARTY-NOTICES.txt \
  licenses/nlohmann-json.txt licenses/stb.txt licenses/gcc-runtime.txt licenses/mingw-w64.txt
  cd webroot && find . -type f | sed 's|^\./|webroot/|') | sort)
if [[ "$listed" == "$expected" ]]; then
  echo "$zip holds the programs, the controller, the library, webroot/ and the licences"
else
  echo "FAIL: $zip holds:"; echo "$listed"; echo "expected:"; echo "$expected"
  status=1
fi
exit $status
