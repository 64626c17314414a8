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

# The port the server will read: [server] port of the configuration file.
config="${XDG_CONFIG_HOME:-$HOME/.config}/Vireon/config.ini"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ "${args[i],,}" == "-config" && $((i + 1)) -lt ${#args[@]} ]]; then config="${args[i+1]}"; break; fi
done
port=20800
if [[ -r "$config" ]]; then
  value=$(awk -F= 'tolower($0) ~ /^[ \t]*\[/ { gsub(/[][ \t\r]/, ""); s = tolower($0); next }
                   s == "server" && tolower($1) ~ /^[ \t]*port[ \t]*$/ { sub(/^[^=]*=/, ""); gsub(/^[ \t"\x27]+|[ \t"\x27\r]+$/, ""); print; exit }' "$config")
  if [[ "$value" =~ ^[+]?[0-9]{1,5}$ ]]; then port=$((10#${value#+}))
  elif [[ "$value" =~ ^(0[xX]|\$)([0-9a-fA-F]{1,8})$ ]]; then port=$((16#${BASH_REMATCH[2]}))
  fi
fi
# Searching works right away: quarnel is started before the server. One that
# is already running keeps serving (the new one sees it and ends at once).
read -r -a quarnel_args <<< "${QUARNEL_ARGS:-}"
build-run/bin/quarnel -tray "${quarnel_args[@]}" &
quarnel_pid=$!
stop_quarnel() { kill "$quarnel_pid" 2>/dev/null || true; }
trap stop_quarnel EXIT

echo "Vireon serves http://localhost:${port}/  (type Ctrl+W, then Enter, to stop)"
build-run/bin/vireon "$@"
