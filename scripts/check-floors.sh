#!/usr/bin/env bash
# Checks the floors of the code (docs/ARCHITECTURE.md): a file includes
# nothing from a floor above its own, and only platform/ includes the host's
# own headers. Prints every include that breaks a rule; exits 1 if any does.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# forbid <folder> <pattern of included paths> <why>
forbid() {
  local folder=$1 pattern=$2 why=$3 found
  found=$(git grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)" -- "$folder" || true)
  if [[ -n "$found" ]]; then
    echo "$folder: $why" >&2
    echo "$found" >&2
    status=1
  fi
}

host_headers='windows\.h|winsock2\.h|ws2tcpip\.h|iphlpapi\.h|shlobj\.h|shellapi\.h|bcrypt\.h|unistd\.h|fcntl\.h|pthread\.h|dlfcn\.h|poll\.h|signal\.h|termios\.h|dirent\.h|sys/|netinet/|arpa/|linux/'

forbid platform 'common/|server/|quarnel/|tray/' "the platform includes nothing of the floors above it"
forbid common 'server/|quarnel/|tray/' "common code includes nothing of the programs"
forbid quarnel 'server/|tray/' "the search application includes nothing of the server or the tray"
forbid server 'tray/|quarnel/' "the server includes nothing of the tray or the search application"
# The tray may use server/routing/ServerUrls (the URLs it opens): it is the floor above.
for folder in common quarnel server tray; do
  forbid "$folder" "$host_headers" "only platform/ includes the host's headers"
done
exit $status
