#!/usr/bin/env bash
# Installs the Debian packages named in the given list files, only those missing.
# A list has one package a line; "#" starts a comment.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
wanted=()
for list in "$@"; do
  while read -r pkg unless _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    # "pkg unless:CMD" skips the package when CMD is already on the PATH (npm
    # comes with some Node.js builds, and Debian's npm would replace them).
    [[ "$unless" == unless:* ]] && command -v "${unless#unless:}" >/dev/null && continue
    wanted+=("$pkg")
  done < "$here/$list"
done
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
