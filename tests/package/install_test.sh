#!/usr/bin/env bash
# The Debian package as a user gets it: installs it with apt-get, runs the
# installed commands (quarnel over a temporary folder, the server on a free
# port, both with a private home, configuration and runtime folder), finds a
# file and downloads it through the server, then purges the package and checks
# that nothing of it is left but the user's configuration.
#
# Usage: tests/package/install_test.sh [PACKAGE.deb]
# (default: the one package in dist/, made by scripts/package.sh)
#
# Installing needs root, or sudo without a password; without either the test is
# skipped. So is a machine that has the package installed already: the test
# would replace and purge it.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 0
}

find_package() {
  local debs=(dist/vireon_*.deb)
  [[ -f "${debs[0]}" ]] || fail "no package in dist/: run scripts/package.sh first"
  ((${#debs[@]} == 1)) || fail "more than one package in dist/: name one"
  echo "${debs[0]}"
}

deb=$(realpath "${1:-$(find_package)}")
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null && sudo -n true 2>/dev/null || skip "installing a package needs root or sudo without a password"
  sudo=(sudo -n)
fi
if dpkg-query -W -f='${Status}\n' vireon 2>/dev/null | grep -q ' installed$'; then
  skip "the vireon package is installed on this machine already"
fi

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ "$(basename "$deb")" == "vireon_${version}_${arch}.deb" ]] || fail "$(basename "$deb") does not carry version $version"

tmp=$(mktemp -d /tmp/vireon-package-XXXXXX)
pids=()
stop_programs() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_programs
  # A failed run leaves no package behind either.
  if dpkg-query -W -f='${Status}\n' vireon 2>/dev/null | grep -q ' installed$'; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vireon >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Which of the package's paths are there before it: folders shared with others.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' >"$tmp/contents"
grep -qx /usr/share/doc/vireon/copyright "$tmp/contents" || fail "the package holds no /usr/share/doc/vireon/copyright"
while read -r path; do
  [[ -e "$path" ]] && echo "$path"
done <"$tmp/contents" >"$tmp/there-before"

echo "== installing $(basename "$deb")"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$tmp/apt-install.log" 2>&1 ||
  { cat "$tmp/apt-install.log" >&2; fail "apt-get install"; }
dpkg -L vireon >"$tmp/installed"

echo "== the installed commands"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends names no $library: $depends"
done
for program in vireon quarnel vireon_ctrl; do
  [[ -L /usr/bin/$program ]] || fail "/usr/bin/$program is no link"
  [[ "$(readlink -f /usr/bin/$program)" == /usr/lib/vireon/$program ]] || fail "/usr/bin/$program leads elsewhere"
  # Found on the PATH; the controller, without a display, ends before it needs one.
  shown=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --version </dev/null) || fail "$program --version"
  [[ "$shown" == "$program $version" ]] || fail "$program --version says \"$shown\""
done
[[ -f /usr/lib/vireon/libquarnellib.so && -f /usr/lib/vireon/webroot/index.html ]] || fail "the program folder is incomplete"
# The page's QR encoder lies in a folder of its own below webroot/.
cmp -s webroot/vendor/qrcode-generator/qrcode.js /usr/lib/vireon/webroot/vendor/qrcode-generator/qrcode.js ||
  fail "the package lacks webroot/vendor/"
grep -qx 'Exec=vireon_ctrl' /usr/share/applications/vireon_ctrl.desktop || fail "no menu entry for vireon_ctrl"
grep -qx 'Icon=vireon_ctrl' /usr/share/applications/vireon_ctrl.desktop || fail "the menu entry has no icon"
[[ -f /usr/share/icons/hicolor/scalable/apps/vireon_ctrl.svg ]] || fail "the menu entry's icon is missing"

echo "== searching and downloading through the installed server"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
# The files lie in a standard folder, which the server shares without a setting.
tree="$HOME/Documents"
mkdir -p "$XDG_CONFIG_HOME/Vireon" "$XDG_RUNTIME_DIR" "$tree/docs"
chmod 700 "$XDG_RUNTIME_DIR"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[server]\nport=%s\n' "$port" >"$XDG_CONFIG_HOME/Vireon/config.ini"
cp "$XDG_CONFIG_HOME/Vireon/config.ini" "$tmp/config-as-written"
printf 'the content of the file to find\n' >"$tree/docs/needle report.txt"
printf 'other\n' >"$tree/docs/other.txt"

quarnel --root "$tree" </dev/null >"$tmp/quarnel.log" 2>&1 &
pids+=($!)
# Searched only once quarnel has indexed the file: the server would start a quarnel of its own.
for _ in $(seq 300); do
  quarnel --query needle 2>/dev/null | grep -q 'needle report' && break
  sleep 0.1
done
quarnel --query needle 2>/dev/null | grep -q 'needle report' || { cat "$tmp/quarnel.log" >&2; fail "quarnel did not index the folder"; }

# At the end of its input the server keeps serving until it is ended.
vireon </dev/null >"$tmp/vireon.log" 2>&1 &
pids+=($!)
url="http://127.0.0.1:$port"
for _ in $(seq 300); do
  grep -q '/welcome?code=' "$tmp/vireon.log" && break
  sleep 0.1
done
# Nobody is let in before the owner opens the printed sign-in link.
status=$(curl -sS -o /dev/null -w '%{http_code}' "$url/find?term=needle")
[[ "$status" == 401 ]] || fail "/find before sign-in answered $status"
link=$(grep -o 'http://localhost:[0-9]*/welcome?code=[a-z0-9.]*' "$tmp/vireon.log") ||
  { cat "$tmp/vireon.log" >&2; fail "the server printed no sign-in link"; }
link=${link/localhost/127.0.0.1}  # the cookie belongs to the name it was given under
curl -fsS -c "$tmp/cookies" -o /dev/null "$link" || fail "the sign-in link"
curl -fsS -b "$tmp/cookies" -o "$tmp/page" "$url/" || { cat "$tmp/vireon.log" >&2; fail "the server does not answer"; }
cmp -s "$tmp/page" /usr/lib/vireon/webroot/index.html || fail "/ is not webroot/index.html"

curl -fsS -b "$tmp/cookies" -G -o "$tmp/found.json" --data-urlencode "term=needle" -d format=json -d links=on \
  "$url/find" || fail "/find"
path=$(python3 - "$tmp/found.json" <<'PY'
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer["count"] == 1, answer
item = answer["results"][0]
print(item["dir"] + item["file"])
print(item["filelink"])
PY
) || fail "/find did not find the one file: $(cat "$tmp/found.json")"
filelink=$(sed -n 2p <<<"$path")
path=$(sed -n 1p <<<"$path")
[[ "$path" == "$tree/docs/needle report.txt" ]] || fail "/find named $path"
curl -fsS -b "$tmp/cookies" -G -o "$tmp/downloaded" --data-urlencode "file=$path" "$url/download" || fail "/download"
cmp -s "$tmp/downloaded" "$path" || fail "the download differs from the file"
# The result's link works alone, in any downloader, and only as it was given.
curl -fsS -o "$tmp/by-link" "$url$filelink" || fail "the signed link $filelink"
cmp -s "$tmp/by-link" "$path" || fail "the signed link's download differs from the file"
altered=${filelink/needle%20report/other}
[[ "$altered" != "$filelink" ]] || fail "unexpected link $filelink"
status=$(curl -sS -o /dev/null -w '%{http_code}' "$url$altered")
[[ "$status" == 401 ]] || fail "the link altered to another file answered $status"
stop_programs

echo "== purging"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vireon >"$tmp/apt-purge.log" 2>&1 ||
  { cat "$tmp/apt-purge.log" >&2; fail "apt-get purge"; }
if dpkg-query -W -f='${Status}\n' vireon 2>/dev/null | grep -qv 'not-installed'; then
  fail "dpkg still knows the package: $(dpkg-query -W -f='${Status}' vireon)"
fi
# Every file and link of the package is gone; a folder stays only when it was
# there before or holds what others put there.
left=()
while read -r path; do
  [[ -e "$path" || -L "$path" ]] || continue
  if [[ -d "$path" && ! -L "$path" ]]; then
    grep -qxF "$path" "$tmp/there-before" && continue
    [[ -n "$(ls -A "$path")" ]] && continue
  fi
  left+=("$path")
done <"$tmp/installed"
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
cmp -s "$XDG_CONFIG_HOME/Vireon/config.ini" "$tmp/config-as-written" || fail "the user's configuration is gone or changed"
echo "package test passed: installed, searched, downloaded and purged $(basename "$deb")"
