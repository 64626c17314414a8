#!/usr/bin/env bash
# Browser tests of the search page: installs playwright-core from the lock file
# (npm ci) and runs tests/web/*.test.mjs with Node's test runner against the
# programs of the given bin/ folder (default: build/bin).
#   tests/web/run.sh [BIN_DIR] [node --test options...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bin="$(cd "${1:-$repo/build/bin}" && pwd)"
shift || true

for need in node npm /usr/bin/chromium zbarimg; do
  command -v "$need" >/dev/null || { echo "tests/web: $need is missing (scripts/install-deps.sh packages-test.txt)" >&2; exit 1; }
done
for program in vireon quarnel webroot/index.html; do
  [[ -e "$bin/$program" ]] || { echo "tests/web: $bin/$program is missing: build first" >&2; exit 1; }
done

cd "$repo"
# npm ci only when node_modules does not hold every package the lock file names.
if ! node -e '
  const lock = require("./package-lock.json").packages;
  for (const [path, entry] of Object.entries(lock)) {
    if (!path) continue;
    const have = require("./" + path + "/package.json");
    if (have.version !== entry.version) process.exit(1);
  }' 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# Node 18 (Debian 12's own) has no --test-timeout; later versions stop a hung test with it.
limits=(--test-concurrency=1)
if node --help | grep -- '--test-timeout' >/dev/null; then limits+=(--test-timeout=300000); fi
VIREON_BIN_DIR="$bin" exec node --test "${limits[@]}" "$@" "$here"/*.test.mjs
