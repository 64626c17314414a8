#!/usr/bin/env bash
# Builds the Debian package dist/vireon_VERSION_ARCH.deb from a release build in
# build-pkg/: the programs in /usr/lib/vireon/, the commands vireon, quarnel and
# vireon_ctrl in /usr/bin/, the tray controller's menu entry and icon, and the
# dependencies that dpkg-shlibdeps reads from the shared libraries the programs
# link. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh packages-build.txt
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF >/dev/null
cmake --build build-pkg -j "$jobs"
rm -rf build-pkg/cpack
cpack --config build-pkg/CPackConfig.cmake -B build-pkg/cpack >build-pkg/cpack.log || {
  cat build-pkg/cpack.log >&2
  exit 1
}
# Only one package of ours in dist/ (the Windows zip beside it stays).
mkdir -p dist
rm -f dist/vireon_*.deb
cp build-pkg/cpack/vireon_*.deb dist/
ls dist/vireon_*.deb
