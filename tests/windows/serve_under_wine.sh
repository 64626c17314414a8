#!/usr/bin/env bash
# vireon.exe under Wine answers a Linux client on 127.0.0.1: a page of webroot/,
# a download and a missing file; and Ctrl+W with Enter on its input stops it.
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
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
server=""

# Ctrl+W and Enter, sent once the server is up, end it by itself.
port=$((port + 1))
printf '[server]\nport=%d\n' "$port" >"$work/config.ini"
(cd "$work" && (sleep 2; printf 'abc\x17\n') | timeout 60 "$wine" "$bin/vireon.exe" -config config.ini \
  >"$work/server.log" 2>&1) || fail "Ctrl+W did not end the server"
grep -q "Stoping http server on port $port" "$work/server.log" || fail "no stop line"
echo "vireon.exe served on port $((port - 1)) and stopped on Ctrl+W"
