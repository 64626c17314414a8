#!/usr/bin/env bash
# A phone on the network, for real: a network namespace of its own joined to
# this machine by a veth pair (10.213.77.0/30, a range this test owns), and
# the real vireon program with default access settings. The phone gets no
# names and no bytes until the owner pairs it from this computer; the pairing
# URL lets it in once; a secret below the shared folder and a file outside it
# stay closed; removing the phone puts it out.
# Usage: phone_network_test.sh BIN_DIR
set -euo pipefail
bin=$1
[[ $(id -u) == 0 ]] || { echo "SKIP: making a network namespace needs root"; exit 0; }
ns="vireon-phone-$$"
host_if="vph$$"; host_if=${host_if:0:15}
work=$(mktemp -d)
pid=""
cleanup() {
  set +e  # every step runs, whatever the one before it gave
  ip link del "$host_if" 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- server output" >&2; cat "$work/out.txt" >&2; exit 1; }

ip netns add "$ns"
ip link add "$host_if" type veth peer name eth0 netns "$ns"
ip addr add 10.213.77.1/30 dev "$host_if"
ip link set "$host_if" up
ip -n "$ns" addr add 10.213.77.2/30 dev eth0
ip -n "$ns" link set eth0 up
ip -n "$ns" link set lo up
phone() { ip netns exec "$ns" curl -sS -m 10 "$@"; }

mkdir -p "$work/home/Pictures/.ssh" "$work/config"
echo "holiday photo" >"$work/home/Pictures/photo.txt"
echo "secret key" >"$work/home/Pictures/.ssh/id_ed25519"
echo "outside" >"$work/outside.txt"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[server]\nport=%s\n[settings]\ndirs=%s\n' "$port" "$work/home/Pictures" >"$work/config/config.ini"
# Its input stays open (a FIFO held here), so it serves until it is ended.
mkfifo "$work/input"
"$bin/vireon" -config "$work/config/config.ini" <"$work/input" >"$work/out.txt" 2>&1 &
pid=$!
exec 3>"$work/input"
for _ in $(seq 200); do grep -q 'welcome?code=' "$work/out.txt" && break; sleep 0.05; done
server="http://10.213.77.1:$port"
# A new veth link takes a moment before it carries packets.
for _ in $(seq 100); do
  [[ "$(phone -m 1 -o /dev/null -w '%{http_code}' "$server/" 2>/dev/null)" != 000 ]] && break
  sleep 0.1
done
photo="$server/download?file=$work/home/Pictures/photo.txt"
secret="$server/download?file=$work/home/Pictures/.ssh/id_ed25519"
outside="$server/download?file=$work/outside.txt"

for url in "$photo" "$secret" "$outside" "$server/find?term=photo" "$server/api/devices"; do
  status=$(phone -o /dev/null -w '%{http_code}' "$url")
  [[ "$status" == 401 ]] || fail "before pairing the phone got $status for $url"
done
status=$(phone -o /dev/null -w '%{http_code}' -H 'Sec-Fetch-Mode: navigate' -H 'Accept: text/html' "$server/")
[[ "$status" == 303 ]] || fail "the phone's browser was not sent to the sign-in page ($status)"

link=$(grep -o 'http://localhost:[0-9]*/welcome?code=[a-z0-9.]*' "$work/out.txt") || fail "no sign-in link printed"
curl -sS -m 10 -c "$work/owner" -o /dev/null "$link"
pairing=$(curl -sS -m 10 -b "$work/owner" -X POST "http://localhost:$port/phone")
pairing_url=$(python3 -c 'import json,sys; print([u for u in json.loads(sys.argv[1])["urls"] if "10.213.77.1" in u][0])' "$pairing") ||
  fail "no pairing URL for the phone's network in $pairing"
phone -c "$work/phone" -o /dev/null "$pairing_url"
[[ "$(phone -b "$work/phone" "$photo")" == "holiday photo" ]] || fail "the paired phone cannot download"
for url in "$secret" "$outside"; do
  status=$(phone -b "$work/phone" -o /dev/null -w '%{http_code}' "$url")
  [[ "$status" == 404 ]] || fail "the paired phone got $status for $url"
done
status=$(phone -c "$work/second" -o /dev/null -w '%{redirect_url}' "$pairing_url")
[[ "$status" == */signin.html?failed=code ]] || fail "the pairing URL worked twice ($status)"
status=$(phone -b "$work/phone" -o /dev/null -w '%{http_code}' "$server/api/devices")
[[ "$status" == 403 ]] || fail "the phone may list devices ($status)"

id=$(curl -sS -m 10 -b "$work/owner" "http://localhost:$port/api/devices" |
  python3 -c 'import json,sys; print([d["id"] for d in json.load(sys.stdin)["devices"] if d["address"] == "10.213.77.2"][0])')
curl -sS -m 10 -b "$work/owner" -d "id=$id" -o /dev/null "http://localhost:$port/api/devices/remove"
status=$(phone -b "$work/phone" -o /dev/null -w '%{http_code}' "$photo")
[[ "$status" == 401 ]] || fail "the removed phone got $status"
grep -q "Peer 10.213.77.2: device" "$work/out.txt" || fail "the log does not name the phone"
echo "phone network test passed"
