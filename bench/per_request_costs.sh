#!/usr/bin/env bash
# What one request costs each server: vireon beside lighttpd, serving a 1 KiB
# file over keep-alive.
#
#   - perf stat on the server process while wrk runs 8 keep-alive connections:
#     context switches and CPU time, divided by the requests wrk made;
#   - strace -c of 1000 requests over one keep-alive connection: the system
#     calls, per request.
#
# Usage: bench/per_request_costs.sh [seconds, default 5]
# Needs perf, strace, wrk and lighttpd (static_vs_peers.sh installs the last
# two); measures build-bench/bin/vireon unless VIREON_BIN names another.
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-5}"
vireon_bin="${VIREON_BIN:-build-bench/bin/vireon}"
for tool in perf strace wrk lighttpd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vireon-costs-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app/webroot" "$work/logs"
head -c 1024 /dev/urandom >"$work/app/webroot/1k.bin"
cp "$vireon_bin" "$work/app/vireon"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 200); do
    if (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2; exit 1
}

vport=$(free_port)
printf '[server]\nport=%s\naccess=open\n' "$vport" >"$work/vireon.ini"
mkfifo "$work/stdin"
"$work/app/vireon" -config "$work/vireon.ini" <"$work/stdin" >"$work/logs/vireon.log" 2>&1 &
vpid=$!
pids+=($vpid)
exec 3>"$work/stdin"
wait_port "$vport"

lport=$(free_port)
cat >"$work/lighttpd.conf" <<CONF
server.modules = ("mod_accesslog")
server.document-root = "$work/app/webroot"
server.bind = "127.0.0.1"
server.port = $lport
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/logs/lighttpd-error.log"
accesslog.filename = "$work/logs/lighttpd-access.log"
server.max-keep-alive-requests = 1000000
server.network-backend = "sendfile"
CONF
lighttpd -D -f "$work/lighttpd.conf" &
lpid=$!
pids+=($lpid)
wait_port "$lport"

# 1000 GETs over one keep-alive connection, each answer read before the next.
keepalive_client() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
request = b"GET /1k.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"
for _ in range(1000):
    s.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(65536)
    head, _, body = data.partition(b"\r\n\r\n")
    length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
    while len(body) < length:
        body += s.recv(65536)
s.close()
PY
}

printf '%-9s %12s %16s %16s %14s\n' server "requests/s" "switches/req" "CPU us/req" "syscalls/req"
for name in vireon lighttpd; do
  if [[ $name == vireon ]]; then pid=$vpid port=$vport; else pid=$lpid port=$lport; fi
  perf stat -e context-switches,task-clock -x, -o "$work/perf-$name.txt" -p "$pid" -- sleep "$((duration + 1))" &
  perfpid=$!
  sleep 0.5
  requests=$(wrk -t2 -c8 -d"${duration}s" "http://127.0.0.1:$port/1k.bin" | awk '/requests in/ { print $1 }')
  wait "$perfpid"
  switches=$(awk -F, '$3 == "context-switches" { print $1 }' "$work/perf-$name.txt")
  cpu_ms=$(awk -F, '$3 == "task-clock" { print $1 }' "$work/perf-$name.txt")
  strace -c -f -p "$pid" -o "$work/strace-$name.txt" &
  stracepid=$!
  sleep 0.5
  keepalive_client "$port"
  sleep 0.2
  kill -INT "$stracepid"; wait "$stracepid" 2>/dev/null || true
  calls=$(awk '$NF == "total" { print $4 }' "$work/strace-$name.txt")
  awk -v n="$name" -v r="$requests" -v d="$duration" -v s="$switches" -v c="$cpu_ms" -v k="$calls" \
    'BEGIN { printf "%-9s %12.0f %16.2f %16.1f %14.1f\n", n, r / d, s / r, c * 1000 / r, k / 1000 }'
  echo "  system calls of 1000 keep-alive requests ($name):"
  awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { printf "    %-14s %6.2f per request\n", $NF, $4 / 1000 }' \
    "$work/strace-$name.txt" | head -8
done
