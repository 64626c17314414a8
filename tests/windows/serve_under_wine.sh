#!/usr/bin/env bash
# vireon.exe under Wine answers a Linux client on 127.0.0.1: a page of webroot/,
# a download and a missing file.
#   serve_under_wine.sh <wine64> <bin folder>
set -euo pipefail
wine=$1
bin=$(realpath "$2")
work=$(mktemp -d)
server=""
finish() {
  local status=$?
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

port=$((20000 + RANDOM % 20000))
printf '[server]\nport=%d\n' "$port" >"$work/config.ini"
printf 'hello from wine\n' >"$work/file.txt"
# A relative "-config" and download path start at the server's working folder.
(cd "$work" && exec "$wine" "$bin/vireon.exe" -config config.ini </dev/null >"$work/server.log" 2>&1) &
server=$!

url="http://127.0.0.1:$port"
for _ in $(seq 1 100); do
  curl -s -o /dev/null -m 2 "$url/" && break
  sleep 0.3
done

fail() { echo "FAIL: $*"; cat "$work/server.log"; exit 1; }
page=$(curl -s -m 10 -w '\n%{http_code}' "$url/")
[[ "$(tail -n1 <<<"$page")" == 200 && "$page" == *"<html"* ]] || fail "GET / gave: $(tail -n1 <<<"$page")"
body=$(curl -s -m 10 "$url/download?file=file.txt")
[[ "$body" == "hello from wine" ]] || fail "download gave: $body"
code=$(curl -s -m 10 -o /dev/null -w '%{http_code}' "$url/no-such-file.html")
[[ "$code" == 404 ]] || fail "missing file gave $code"
grep -q "Starting http server on port $port" "$work/server.log" || fail "no start line"
echo "vireon.exe served on port $port"
