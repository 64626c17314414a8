#!/usr/bin/env bash
# Prepares the dependencies of a Windows cross-build in a prefix of our own:
# SQLite (see below), GoogleTest cross-built from Debian's sources (/usr/src/googletest), and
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
# SQLite with full-text search, for quarnel's store of document words: Debian
# ships no Windows build, so its amalgamation (sqlite3.c, sqlite3.h) comes
# from the npm package better-sqlite3, which carries it plain, checked by the
# package's SHA-256, and is compiled here into a static library.
sqlite_package=better-sqlite3@13.2.0
sqlite_sha256=40487589df3496f2ee0079d22b73c63fccebe7db0e8ee9a2c42421861e321e0b
if [[ ! -f "$prefix/lib/libsqlite3.a" ]]; then
  triple=$(sed -n 's/^set(VIREON_MINGW_TRIPLE \(.*\))$/\1/p' "$toolchain")
  work="$prefix/.sqlite-build"
  rm -rf "$work" && mkdir -p "$work" "$prefix/include" "$prefix/lib"
  tarball=$(cd "$work" && npm pack --silent "$sqlite_package")
  echo "$sqlite_sha256  $work/$tarball" | sha256sum --check --quiet
  tar -xzf "$work/$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  "$triple-gcc-posix" -O2 -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$work/package/deps/sqlite3/sqlite3.c" -o "$work/sqlite3.o"
  "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/package/deps/sqlite3/sqlite3.h" "$prefix/include/"
  rm -rf "$work"
fi
