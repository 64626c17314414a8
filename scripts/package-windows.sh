#!/usr/bin/env bash
# Builds the 32-bit Windows release (build-win32/) and packs what is copied to
# a Windows PC into dist/vireon-<version>-win32.zip: vireon.exe, vireon_ctrl.exe,
# quarnel.exe, quarnellib.dll and webroot/, side by side in one folder, with
# the licence (LICENSE.txt), THIRD-PARTY-NOTICES.txt and licenses/: the
# copyright files of the Debian packages whose code is compiled or linked into
# the programs. Prints the zip's path.
#   scripts/package-windows.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win32}
jobs=${JOBS:-2}

JOBS=$jobs scripts/windows-deps.sh cmake/mingw-i686.cmake "$build/deps" >&2
# The toolchain counts at the first configure only; later ones would call it unused.
cmake --no-warn-unused-cli -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DVIREON_WINDOWS_DEPS="$PWD/$build/deps" -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vireon vireon_ctrl quarnel quarnellib >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="vireon${version:+-$version}-win32"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage" dist
cp "$build/bin/vireon.exe" "$build/bin/vireon_ctrl.exe" "$build/bin/quarnel.exe" "$build/bin/quarnellib.dll" "$stage/"
cp -r webroot "$stage/"
cp LICENSE "$stage/LICENSE.txt"
cp packaging/windows/THIRD-PARTY-NOTICES.txt "$stage/"
mkdir "$stage/licenses"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$stage/licenses/nlohmann-json.txt"
cp /usr/share/doc/libstb-dev/copyright "$stage/licenses/stb.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-i686-dev/copyright "$stage/licenses/mingw-w64.txt"
zip="$PWD/dist/$name.zip"
rm -f "$zip"
(cd "$build/package" && zip -qr -X "$zip" "$name")
echo "$zip"
