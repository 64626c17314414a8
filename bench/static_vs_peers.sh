#!/usr/bin/env bash
# Static files and downloads: vireon against nginx (nginx-light) and lighttpd.
#
# All three serve the same folder on loopback and are measured by wrk in the
# same run:
#   - a 1 KiB file over keep-alive with 8 and with 32 connections (requests per
#     second); every server writes its request log to a file;
#   - the 1 KiB file on a new connection for every request ("Connection:
#     close", 32 connections);
#   - a 64 KiB file over keep-alive with 8 connections;
#   - a 1 GiB download (throughput).
# vireon's figures are printed with their ratio to each peer.
#
# Usage: bench/static_vs_peers.sh [seconds per case and round, default 5] [rounds, default 3]
# Installs nginx-light, lighttpd and wrk when missing (Debian packages, as root)
# and builds vireon in build-bench/ (release), unless VIREON_BIN names the
# program to measure.
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-5}"
rounds="${2:-3}"

# ---- tools -------------------------------------------------------------------
need=()
command -v nginx >/dev/null || need+=(nginx-light)
command -v lighttpd >/dev/null || need+=(lighttpd)
command -v wrk >/dev/null || need+=(wrk)
if ((${#need[@]})); then
  echo "== installing ${need[*]}"
  # Keep the packages from starting their system services.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [[ ! -e $policy ]]; then printf '#!/bin/sh\nexit 101\n' >"$policy"; chmod +x "$policy"; made_policy=1; fi
  apt-get update -qq >/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  ((made_policy)) && rm -f "$policy"
fi
scripts/install-deps.sh packages-build.txt >/dev/null

vireon_bin="${VIREON_BIN:-}"
if [[ -z $vireon_bin ]]; then
  echo "== building vireon (release)"
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench --target vireon -j "$(nproc)" >/dev/null
  vireon_bin=build-bench/bin/vireon
fi

# ---- the files -----------------------------------------------------------------
work=$(mktemp -d /tmp/vireon-bench-XXXXXX)
chmod 755 "$work"  # nginx's workers run as an unprivileged user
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
head -c 65536 /dev/urandom >"$work/app/webroot/64k.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/app/webroot/1g.bin"
cat "$work/app/webroot/1g.bin" >/dev/null   # into the page cache for everyone
cp "$vireon_bin" "$work/app/vireon"  # webroot/ beside the program
root="$work/app/webroot"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 200); do
    if (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2; exit 1
}

# ---- vireon: request log to a file, console input kept open --------------------
vport=$(free_port)
printf '[server]\nport=%s\naccess=open\n' "$vport" >"$work/vireon.ini"
mkfifo "$work/stdin"
"$work/app/vireon" -config "$work/vireon.ini" <"$work/stdin" >"$work/logs/vireon.log" 2>&1 &
pids+=($!)
exec 3>"$work/stdin"
wait_port "$vport"

# ---- nginx ------------------------------------------------------------------------
nport=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/logs/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log $work/logs/nginx-access.log;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 120s;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  server {
    listen 127.0.0.1:$nport;
    root $root;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/logs/nginx-start.log" &
pids+=($!)
wait_port "$nport"

# ---- lighttpd ---------------------------------------------------------------------
lport=$(free_port)
cat >"$work/lighttpd.conf" <<CONF
server.modules = ("mod_accesslog")
server.document-root = "$root"
server.bind = "127.0.0.1"
server.port = $lport
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/logs/lighttpd-error.log"
accesslog.filename = "$work/logs/lighttpd-access.log"
server.max-keep-alive-requests = 1000000
server.max-keep-alive-idle = 120
server.network-backend = "sendfile"
CONF
lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!)
wait_port "$lport"

# ---- measuring ------------------------------------------------------------------
# wrk's "Requests/sec" and "Transfer/sec" (converted to MiB/s).
measure() {  # measure <connections> <url> [wrk options...] -> "rps mibps"
  local c=$1 url=$2 threads=2
  shift 2
  ((c < threads)) && threads=$c
  wrk -t"$threads" -c"$c" -d"${duration}s" --timeout 60s "$@" "$url" | awk '
    /^Requests\/sec:/ { rps = $2 }
    /^Transfer\/sec:/ { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+$/, "", v)
                        f = (u == "GB") ? 1024 : (u == "MB") ? 1 : (u == "KB") ? 1/1024 : 1/1048576
                        mib = v * f }
    END { printf "%.0f %.1f\n", rps, mib }'
}

declare -A result per_round
names=(vireon nginx lighttpd)
declare -A port=([vireon]=$vport [nginx]=$nport [lighttpd]=$lport)

for name in "${names[@]}"; do  # same bytes from everyone
  cmp -s <(curl -s "http://127.0.0.1:${port[$name]}/1k.bin") "$root/1k.bin" || { echo "$name serves other bytes" >&2; exit 1; }
done

# The servers take turns, round after round, and each figure is the median of
# its rounds: a change of load on the machine during the run then weighs on
# every server alike instead of on whichever was measured at the time.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== measuring: ${rounds} rounds of ${duration}s per case and server, $(nproc) cores, loopback"
declare -A samples
for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    for c in 8 32; do
      read -r rps _ < <(measure "$c" "http://127.0.0.1:${port[$name]}/1k.bin")
      samples[$name,rps$c]+=" $rps"
    done
    read -r rps _ < <(measure 32 "http://127.0.0.1:${port[$name]}/1k.bin" -H "Connection: close")
    samples[$name,close]+=" $rps"
    read -r rps _ < <(measure 8 "http://127.0.0.1:${port[$name]}/64k.bin")
    samples[$name,rps64k]+=" $rps"
    read -r _ mib < <(measure 1 "http://127.0.0.1:${port[$name]}/1g.bin")
    samples[$name,dl]+=" $mib"
  done
  echo "   round $round of $rounds done"
done
for key in "${!samples[@]}"; do
  # shellcheck disable=SC2086  # the samples are separate words on purpose
  result[$key]=$(median ${samples[$key]})
  per_round[$key]=${samples[$key]# }
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
printf '\n%-34s %12s %12s %12s %12s %12s\n' "case" "vireon" "nginx" "lighttpd" "vs nginx" "vs lighttpd"
for c in 8 32; do
  printf '%-34s %12s %12s %12s %12s %12s\n' "1 KiB file, keep-alive, $c conns (req/s)" \
    "${result[vireon,rps$c]}" "${result[nginx,rps$c]}" "${result[lighttpd,rps$c]}" \
    "$(ratio "${result[vireon,rps$c]}" "${result[nginx,rps$c]}")" "$(ratio "${result[vireon,rps$c]}" "${result[lighttpd,rps$c]}")"
done
row() {  # row <title> <key>
  printf '%-34s %12s %12s %12s %12s %12s\n' "$1" "${result[vireon,$2]}" "${result[nginx,$2]}" "${result[lighttpd,$2]}" \
    "$(ratio "${result[vireon,$2]}" "${result[nginx,$2]}")" "$(ratio "${result[vireon,$2]}" "${result[lighttpd,$2]}")"
}
row "1 KiB, new connection each, 32 (req/s)" close
row "64 KiB file, keep-alive, 8 (req/s)" rps64k
printf '%-34s %12s %12s %12s %12s %12s\n' "1 GiB download (MiB/s)" \
  "${result[vireon,dl]}" "${result[nginx,dl]}" "${result[lighttpd,dl]}" \
  "$(ratio "${result[vireon,dl]}" "${result[nginx,dl]}")" "$(ratio "${result[vireon,dl]}" "${result[lighttpd,dl]}")"
echo
echo "per round (req/s; MiB/s):"
for name in "${names[@]}"; do
  printf '  %-9s 8 conns: %s | 32 conns: %s | close: %s | 64 KiB: %s | download: %s\n' "$name" \
    "${per_round[$name,rps8]}" "${per_round[$name,rps32]}" "${per_round[$name,close]}" "${per_round[$name,rps64k]}" \
    "${per_round[$name,dl]}"
done
echo "request logs: vireon $(wc -l <"$work/logs/vireon.log") lines, nginx $(wc -l <"$work/logs/nginx-access.log") lines, lighttpd $(wc -l <"$work/logs/lighttpd-access.log") lines"
