#!/usr/bin/env bash
# Installs what Vireon needs, builds it and runs the server in the foreground,
# with the search application quarnel beside it (in the background, indexing
# your home folder; set QUARNEL_ARGS, e.g. QUARNEL_ARGS="--root $HOME/Documents",
# or write its configuration file to index other folders). quarnel is stopped
# when the server ends.
# Arguments are passed to vireon (for example: -config /path/to/config.ini).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh packages-build.txt
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"

# Searching works right away: quarnel is started before the server. One that
# is already running keeps serving (the new one sees it and ends at once).
read -r -a quarnel_args <<< "${QUARNEL_ARGS:-}"
build-run/bin/quarnel -tray "${quarnel_args[@]}" &
quarnel_pid=$!
stop_quarnel() { kill "$quarnel_pid" 2>/dev/null || true; }
trap stop_quarnel EXIT

# The server prints the URLs that reach it, on this computer and from the
# network, and how to stop it; it keeps the terminal as its standard input, so
# Ctrl+W reaches it.
build-run/bin/vireon "$@"
