#!/usr/bin/env bash
# vireon_ctrl.exe under Wine, driven through its hidden window as its menu
# would: it starts vireon.exe, which answers on the configured port; Copy URL
# puts the URL on the clipboard; Pair a phone shows the QR code of a pairing
# link that vireon.exe takes once; Start at logon writes and removes the Run
# value; a second controller is refused; Stop ends the server, Start brings it
# back, and Exit ends both and writes lastrun. The menu's commands are
# WM_COMMAND messages with the menu's ids, posted by tray_wine_peer.exe.
#   tray_under_wine.sh <wine64> <bin folder>
set -euo pipefail
wine=$1
bin=$(realpath "$2")
work=$(mktemp -d)
ctrl=""
second=""
quarnel=""
config=""
kept=""
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_value='Vireon HTTP Server Tray'

w() { "$wine" "$@" </dev/null 2>>"$work/wine.log"; }
peer() { w "$bin/tray_wine_peer.exe" "$@"; }
stop() { # stop <pid>: ends a program started here, by its id
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
finish() {
  local status=$?
  # Exit stops the server the controller holds; the controller then ends.
  if [[ -n "$ctrl" ]] && kill -0 "$ctrl" 2>/dev/null; then
    peer command 9 || true
    for _ in $(seq 1 50); do kill -0 "$ctrl" 2>/dev/null || break; sleep 0.1; done
  fi
  for pid in $second $ctrl $quarnel; do stop "$pid"; done
  # What this test wrote into the prefix is removed again.
  w reg delete "$run_key" /v "$run_value" /f >/dev/null 2>&1 || true
  w reg delete 'HKCU\Software\Orvik' /f >/dev/null 2>&1 || true
  if [[ -n "$config" ]]; then
    if [[ -n "$kept" ]]; then cp "$kept" "$config"; else rm -rf "$(dirname "$config")"; fi
  fi
  [[ $status == 0 ]] || { echo "--- dump"; cat "$work/dump.txt" 2>/dev/null || true; }
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }
wait_for() { # wait_for <what> <command...>: up to 30 s
  local what=$1
  shift
  for _ in $(seq 1 150); do "$@" && return 0; sleep 0.2; done
  fail "timed out waiting for $what"
}
dump_has() { grep -qxF -- "$1" "$work/dump.txt" 2>/dev/null; }
answers() { curl -s -o /dev/null -m 2 "http://127.0.0.1:$port/"; }
closed() { ! answers; }

# The controller reads the default configuration file of the prefix's user;
# one that is there already is put back at the end.
appdata=$(w cmd /c 'echo %APPDATA%' | tr -d '\r')
config="$(w winepath -u "$appdata" | tr -d '\r')/Vireon/config.ini"
if [[ -f "$config" ]]; then kept="$work/config.kept" && cp "$config" "$kept"; fi
port=$((20000 + RANDOM % 20000))
mkdir -p "$(dirname "$config")"
printf '[server]\nport=%d\n' "$port" >"$config"

# Quarnel runs already, over a small tree: the controller does not launch one
# that would index the whole prefix.
mkdir -p "$work/tree"
winwork="Z:${work//\//\\}"
(cd "$work" && exec "$wine" "$bin/quarnel.exe" --root "$winwork\\tree" </dev/null >"$work/quarnel.log" 2>&1) &
quarnel=$!

export VIREON_CTRL_TEST_DUMP="$winwork\\dump.txt"
# Chinese texts: Wine takes the interface language from the locale.
zh=(env LC_ALL=zh_CN.UTF-8)
"${zh[@]}" "$wine" "$bin/vireon_ctrl.exe" </dev/null >"$work/ctrl.log" 2>&1 &
ctrl=$!
wait_for "the controller's window" peer find
wait_for "the server to answer on port $port" answers
wait_for "the start icon" dump_has $'icon\tstart\t点击右键控制Vireon服务器'

# Copy URL: the host name and the configured port.
peer command 5
url_is() { [[ "$(peer clipboard)" =~ ^http://[^:/]+:$port$ ]]; }
wait_for "the URL on the clipboard" url_is
host=$(peer clipboard | sed 's|^http://||; s|:.*||')
[[ "${host,,}" == "$(hostname | tr '[:upper:]' '[:lower:]')" ]] || fail "URL host $host"

# Pair a phone: a window with the QR code of a network URL whose one-time
# code the server takes, once; the controller goes on.
peer command 10
qr_line() { grep -m1 $'^qr\t' "$work/dump.txt" 2>/dev/null; }
has_qr() { qr_line >/dev/null; }
wait_for "the pairing window" has_qr
pairing=$(qr_line | cut -f2)
[[ "$pairing" =~ ^http://[0-9.]+:$port/welcome\?code=p\.[a-z0-9.]+$ ]] || fail "pairing URL $pairing"
code_path=${pairing#http://*/}
status=$(curl -s -m 5 -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$port/$code_path")
[[ "$status" == "303 http://127.0.0.1:$port/" ]] || fail "the tray's pairing code gave $status"
status=$(curl -s -m 5 -o /dev/null -w '%{redirect_url}' "http://127.0.0.1:$port/$code_path")
[[ "$status" == *"failed=code" ]] || fail "the tray's pairing code worked twice: $status"
peer find || fail "the controller's window went with the pairing window"

# Start at logon, twice: the Run value holds the controller's path in lower
# case, then is gone again.
run_value_data() { w reg query "$run_key" /v "$run_value" 2>/dev/null | tr -d '\r' | grep -F "$run_value" || true; }
peer command 7
written() { [[ -n "$(run_value_data)" ]]; }
wait_for "the Run value" written
expected="\"z:${bin,,}/vireon_ctrl.exe\" -autostart"
expected=${expected//\//\\}
[[ "$(run_value_data)" == *"$expected" ]] || fail "Run value: $(run_value_data), expected $expected"
peer command 7
removed() { [[ -z "$(run_value_data)" ]]; }
wait_for "the Run value to go" removed

# A second controller is refused and leaves the first alone.
"${zh[@]}" "$wine" "$bin/vireon_ctrl.exe" </dev/null >"$work/second.log" 2>&1 &
second=$!
wait_for "the second controller's message" dump_has $'message\tVireon服务器已经运行'
stop "$second"
second=""
answers || fail "the server went with the second controller"
peer find || fail "the first controller's window went"

# Stop ends the server at once; Start brings it back.
peer command 2
wait_for "the server to stop" closed
wait_for "the stop icon" dump_has $'icon\tstop\t点击右键控制Vireon服务器'
peer command 1
wait_for "the server to answer again" answers

# Exit: the server and the controller end, and lastrun is written.
peer command 9
for _ in $(seq 1 100); do kill -0 "$ctrl" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ctrl" 2>/dev/null && fail "the controller did not end on Exit"
wait "$ctrl" || fail "the controller's exit code"
ctrl=""
closed || fail "the server outlived Exit"
grep -q '^lastrun=' "$config" || fail "no lastrun in $(cat "$config")"
echo "vireon_ctrl.exe under Wine: start, copy URL, start at logon, second instance, stop, start, exit"
