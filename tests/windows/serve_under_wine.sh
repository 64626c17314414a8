#!/usr/bin/env bash
# vireon.exe under Wine answers Linux clients on 127.0.0.1: nothing before
# sign-in, then its printed sign-in link lets curl in; a page of webroot/,
# a download (curl, and wget by name and resumed), a missing file, responses
# read by a strict HTTP parser (h11) over one kept-alive connection, the URLs
# it names and a phone's pairing links, searches answered by quarnel.exe (names
# beyond ASCII and a file renamed meanwhile among them), a result's signed
# link fetched by wget without the cookie, and a sparse file beyond 4 GiB
# whole and by a range near its end; and Ctrl+W with Enter on its input stops
# it.
#   serve_under_wine.sh <wine64> <bin folder>
set -euo pipefail
wine=$1
bin=$(realpath "$2")
work=$(mktemp -d)
server=""
quarnel=""
stop() {  # stop <pid>: ends a program started here, by its id
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
finish() {
  local status=$?
  [[ -z "$server" ]] || stop "$server"
  [[ -z "$quarnel" ]] || stop "$quarnel"
  # quarnel.exe records its folder in the prefix's registry: cleaned up again.
  "$wine" reg delete 'HKCU\Software\Orvik' /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

port=$((20000 + RANDOM % 20000))
printf 'hello from wine\n' >"$work/file.txt"
mkdir -p "$work/tree/docs" "$work/tree/Ärger"
printf 'x' >"$work/tree/docs/wine report.txt"
printf 'x' >"$work/tree/Ärger/été.txt"
# Sparse: 5 GiB that take no room, the last bytes written.
truncate -s $((5 * 1024 * 1024 * 1024 - 4)) "$work/big.bin"
printf 'TAIL' >>"$work/big.bin"
winwork="Z:${work//\//\\}"  # the same folder as Windows names it
# The files the clients fetch lie in the work folder: it is shared.
printf '[server]\nport=%d\n[settings]\ndirs="%s"\n' "$port" "$winwork" >"$work/config.ini"

# The search peer first, indexing only the test's tree; started by the server
# instead, it would index the prefix's whole profile folder.
(cd "$work" && exec "$wine" "$bin/quarnel.exe" --root "$winwork\\tree" </dev/null >"$work/quarnel.log" 2>&1) &
quarnel=$!
# A relative "-config" and download path start at the server's working folder.
(cd "$work" && exec "$wine" "$bin/vireon.exe" -config config.ini </dev/null >"$work/server.log" 2>&1) &
server=$!

url="http://127.0.0.1:$port"
for _ in $(seq 1 100); do
  grep -q 'welcome?code=' "$work/server.log" && break
  sleep 0.3
done

fail() { echo "FAIL: $*"; cat "$work/server.log"; exit 1; }
# Nothing before sign-in; the printed link lets this client in, once.
for target in / "/download?file=file.txt" "/find?term=wine"; do
  code=$(curl -s -m 10 -o /dev/null -w '%{http_code}' "$url$target")
  [[ "$code" == 401 ]] || fail "$target before sign-in gave $code"
done
link=$(grep -o "http://localhost:$port/welcome?code=[a-z0-9.]*" "$work/server.log") || fail "no sign-in link"
jar="$work/cookies"
code=$(curl -s -m 10 -c "$jar" -o /dev/null -w '%{http_code}' "${link/localhost/127.0.0.1}")
[[ "$code" == 303 ]] || fail "the sign-in link gave $code"
code=$(curl -s -m 10 -o /dev/null -w '%{redirect_url}' "${link/localhost/127.0.0.1}")
[[ "$code" == *"failed=code" ]] || fail "the sign-in link worked twice: $code"
cookie=$(awk '$6 ~ /^vireon_device_/ {print $6 "=" $7}' "$jar")
[[ -n "$cookie" ]] || fail "no device cookie in $(cat "$jar")"
curl() { command curl -b "$jar" "$@"; }
page=$(curl -s -m 10 -w '\n%{http_code}' "$url/")
[[ "$(tail -n1 <<<"$page")" == 200 && "$page" == *"<html"* ]] || fail "GET / gave: $(tail -n1 <<<"$page")"
body=$(curl -s -m 10 "$url/download?file=file.txt")
[[ "$body" == "hello from wine" ]] || fail "download gave: $body"
code=$(curl -s -m 10 -o /dev/null -w '%{http_code}' "$url/no-such-file.html")
[[ "$code" == 404 ]] || fail "missing file gave $code"
# wget: a download under the name the server gives, and one resumed with -c.
mkdir -p "$work/wget"
(cd "$work/wget" && wget -q -T 10 -t 1 --header "Cookie: $cookie" --content-disposition "$url/download?file=file.txt") ||
  fail "wget failed"
[[ "$(cat "$work/wget/file.txt")" == "hello from wine" ]] || fail "wget saved: $(cat "$work/wget/file.txt")"
printf 'hello' >"$work/wget/part.txt"
wget -q -T 10 -t 1 --header "Cookie: $cookie" -c -O "$work/wget/part.txt" "$url/download?file=file.txt" ||
  fail "wget -c failed"
[[ "$(cat "$work/wget/part.txt")" == "hello from wine" ]] || fail "wget -c gave: $(cat "$work/wget/part.txt")"
# A strict HTTP parser (h11, the client of tests/server/net/h11_check.py) reads
# responses of one connection kept alive: a page, a HEAD of it, a 404, a range
# of a download, and the page again. Debian's python3, which has python3-h11.
/usr/bin/python3 - "$port" "$(dirname "$(realpath "$0")")/../server/net" "$cookie" <<'PY' || fail "strict parser check"
import sys
port, checker, cookie = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = ["h11_check.py", port]
sys.path.insert(0, checker)
from h11_check import Client, expect

class SignedIn(Client):
    def request(self, method, target, headers=()):
        return super().request(method, target, list(headers) + [("Cookie", cookie)])

c = SignedIn()
status, headers, page, _ = c.request("GET", "/")
expect("GET /", (status, b"<html" in page), (200, True))
expect("kept alive", headers.get("connection", "keep-alive").lower(), "keep-alive")
status, headers, body, _ = c.request("HEAD", "/")
expect("HEAD /", (status, body, headers["content-length"]), (200, b"", str(len(page))))
status, headers, body, _ = c.request("GET", "/no-such-file.html")
expect("404", status, 404)
status, headers, body, _ = c.request("GET", "/download?file=file.txt", [("Range", "bytes=6-9")])
expect("range", (status, body, headers["content-range"]), (206, b"from", "bytes 6-9/16"))
status, headers, body, _ = c.request("GET", "/")
expect("second GET / on the same connection", (status, body), (200, page))
print("h11: vireon.exe's responses parsed strictly")
PY
grep -q "Starting http server on port $port" "$work/server.log" || fail "no start line"
grep -q "On this computer: http://localhost:$port/welcome?code=" "$work/server.log" || fail "no URL for this computer"
grep -q "To stop the server, type Ctrl+W, then Enter." "$work/server.log" || fail "no stop hint"
# A phone's pairing links: one per network URL the console names, each with
# the same one-time code.
phone=$(curl -s -m 10 -X POST "$url/phone")
python3 - "$port" "$work/server.log" "$phone" <<'PY' || fail "/phone gave: $phone"
import json, re, sys
port, log, answer = sys.argv[1], open(sys.argv[2], encoding="utf-8").read(), json.loads(sys.argv[3])
printed = re.findall(r"^On the network: +(\S+)", log, re.M)
assert [u.split("welcome?code=")[0] for u in answer["urls"]] == printed, (answer, printed)
assert all(re.fullmatch(r"http://\d+\.\d+\.\d+\.\d+:%s/welcome\?code=p\.[a-z0-9.]+" % port, u) for u in answer["urls"]), answer
PY

# A search goes to quarnel.exe over the window messages and comes back as JSON
# with the Windows path split into folder and name (the index may still be
# building, or following a change: a few tries).
answer() {  # the first result as "folder|name", from the JSON on standard input
  python3 -c 'import json,sys; r=json.load(sys.stdin)["results"]; print(r[0]["dir"]+"|"+r[0]["file"] if r else "")' \
    2>/dev/null || true
}
search() {  # search <term, URL-encoded> <expected "folder|name">
  local found=""
  for _ in $(seq 1 20); do
    found=$(curl -s -m 20 "$url/find?term=$1&format=json" | answer)
    [[ "$found" == "$2" ]] && return 0
    sleep 0.5
  done
  fail "search for $1 gave: $found"
}
search "wine+report" "$winwork\\tree\\docs\\|wine report.txt"
# Names beyond ASCII: the term goes through the code page to quarnel.exe,
# which matches it without accents, lists the folder of such a name, and the
# answer comes back as UTF-8.
search "%C3%A4rger" "$winwork\\tree\\|Ärger"
search "ETE" "$winwork\\tree\\Ärger\\|été.txt"
# A rename under the running quarnel.exe reaches the index.
mv "$work/tree/docs/wine report.txt" "$work/tree/docs/renamed wine report.txt"
search "wine+report" "$winwork\\tree\\docs\\|renamed wine report.txt"
# A result's link works in a downloader without the cookie, and only as given.
filelink=$(curl -s -m 20 "$url/find?term=renamed&format=json&links=on" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["results"][0]["filelink"])')
(cd "$work/wget" && wget -q -T 10 -t 1 -O by-link.txt "$url$filelink") || fail "wget of the signed link $filelink"
[[ "$(cat "$work/wget/by-link.txt")" == x ]] || fail "the signed link gave: $(cat "$work/wget/by-link.txt")"
code=$(command curl -s -m 10 -o /dev/null -w '%{http_code}' "$url${filelink/renamed/other}")
[[ "$code" == 401 ]] || fail "an altered signed link gave $code"

# Beyond 4 GiB: the whole size, and a range across the end.
head_lines=$(curl -s -m 20 -I "$url/download?file=big.bin" | tr -d '\r')
grep -qix "content-length: $((5 * 1024 * 1024 * 1024))" <<<"$head_lines" || fail "big file head: $head_lines"
tail_bytes=$(curl -s -m 20 -r $((5 * 1024 * 1024 * 1024 - 6))- "$url/download?file=big.bin" | od -An -c | tr -d ' \n')
[[ "$tail_bytes" == '\0\0TAIL' ]] || fail "big file's last bytes: $tail_bytes"
stop "$server"
server=""
stop "$quarnel"
quarnel=""

# Ctrl+W and Enter, sent once the server is up, end it by itself.
port=$((port + 1))
printf '[server]\nport=%d\n' "$port" >"$work/config.ini"
(cd "$work" && (sleep 2; printf 'abc\x17\n') | timeout 60 "$wine" "$bin/vireon.exe" -config config.ini \
  >"$work/server.log" 2>&1) || fail "Ctrl+W did not end the server"
grep -q "Stoping http server on port $port" "$work/server.log" || fail "no stop line"
echo "vireon.exe served on port $((port - 1)) and stopped on Ctrl+W"
