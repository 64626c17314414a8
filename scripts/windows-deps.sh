#!/usr/bin/env bash
# Prepares the dependencies of a Windows cross-build in a prefix of our own:
# GoogleTest cross-built from Debian's sources (/usr/src/googletest), and
# nlohmann-json's and stb's headers as Debian ships them (header-only, nothing
# to build).
# zlib needs nothing here: Debian's libz-mingw-w64-dev installs it into each
# compiler's own sysroot (/usr/<triple>), which the toolchain searches.
#   scripts/windows-deps.sh <toolchain file> <prefix>
# Does nothing when the prefix is already complete.
set -euo pipefail
toolchain=$(realpath "$1")
prefix=$(realpath -m "$2")
jobs=${JOBS:-2}

if [[ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  work="$prefix/.gtest-build"
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
fi

# The package's own CMake files, beside a link to its headers: the imported
# target then points into this prefix, which the toolchain searches.
if [[ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]]; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi
# stb (libstb-dev): a link to its folder of headers, found by the build's
# find_path in this prefix; the host's /usr/include stays out of the cross build.
if [[ ! -e "$prefix/include/stb/stb_image.h" ]]; then
  mkdir -p "$prefix/include"
  ln -sfn /usr/include/stb "$prefix/include/stb"
fi
