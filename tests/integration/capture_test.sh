#!/usr/bin/env bash
# portico-server --capture end to end on loopback: 8 connections send COUNT requests in
# all six forms (enciphered where a form can be) and the capture decodes to exactly the
# records the server logged; a server killed with SIGKILL while requests pour in leaves
# a capture whose complete requests all decode (every answered one among them); a
# capture path that cannot be written keeps the server answering and is reported once.
#
#   capture_test.sh SERVER DEVICE DECODE [COUNT]   (COUNT defaults to 2000)
set -uo pipefail
server=$1
device=$2
decode=$3
count=${4:-2000}
kill_signal=KILL
source "$(dirname "$0")/server_harness.sh"
chmod 755 "$work"  # the read-only case runs the server as another user when we are root

forms=(query block form form-block multipart multipart-block)
keys=(--crypto --password gizli)
message=(Session_Id=S-7 Message_Type=3 Device_Id=12 Reader_Num=2 Card_Id=4242
         Log_Event=1 Log_Time=2026-12-14T08:30:00 Data=00FF0A0D door=front)

stop() { # NAME: SIGTERM and wait
  local pid_var="${1}_pid"
  kill -TERM "${!pid_var}"; wait "${!pid_var}"
}
load() { # PORT FORM N: sends N requests of FORM over 8 connections; prints the 200 count
  "$device" --url "http://127.0.0.1:$1/portico" --form "$2" "${keys[@]}" \
    --count "$3" --concurrency 8 "${message[@]}" 2> /dev/null \
    | sed -n 's/^replies by status: .* 200: \([0-9]*\).*/\1/p'
}
records() { # the JSON records without what only the server knows, one per line, sorted
  jq -c 'del(.Time_Received, .Peer_Address, .Peer_Port, .Status)' | LC_ALL=C sort
}

# 1. COUNT requests in all six forms: the capture decodes to what the server logged.
start whole --json "${keys[@]}" --capture "$work/whole.http"
sent=0
for i in "${!forms[@]}"; do
  n=$(( count / 6 + (i < count % 6 ? 1 : 0) ))
  got=$(load "$port" "${forms[$i]}" "$n")
  check "${forms[$i]}: replies 200" "$got" "$n"
  sent=$(( sent + n ))
done
stop whole
grep -q "^portico-server: capture: $count requests stored in $work/whole.http, 0 not stored$" \
  "$work/whole.err" && ok || bad "whole: stop line: $(cat "$work/whole.err")"
"$decode" --json "${keys[@]}" "$work/whole.http" > "$work/decoded.json" 2> "$work/decode.err"
check "whole: decode status" "$?" 0
check "whole: decode notices" "$(cat "$work/decode.err")" ""
check "whole: records decoded" "$(wc -l < "$work/decoded.json")" "$count"
check "whole: server answered 200" "$(jq -r .Status "$work/whole.out" | sort -u)" 200
# Read without the cipher, every enciphered request of the capture is said (all forms
# but the two without a block), and --strict makes it the exit status; with the keys,
# --strict passes.
"$decode" --strict --json "${keys[@]}" "$work/whole.http" > /dev/null 2>&1
check "whole: --strict with the keys" "$?" 0
"$decode" --strict --json "$work/whole.http" > "$work/plain.json" 2> "$work/plain.err"
check "whole: --strict without the cipher" "$?" 1
enciphered=$(jq -r 'select(.Block != "none" or .Form == "multipart") | .Notice' "$work/plain.json" |
  grep -c 'enciphered but the cipher is off: start with --crypto')
check "whole: every enciphered request said" "$enciphered" \
  "$(jq -r 'select(.Block != "none" or .Form == "multipart") | .Form' "$work/plain.json" | wc -l)"
check "whole: no plain request said" \
  "$(jq -r 'select(.Block == "none" and .Form != "multipart") | .Notice' "$work/plain.json" | sort -u)" ""
[ "$enciphered" -gt $(( count / 2 )) ] && ok || bad "whole: only $enciphered enciphered requests said"
check "whole: each said on standard error" "$(grep -c ': request [0-9]*: the ' "$work/plain.err")" \
  "$enciphered"
records < "$work/whole.out" > "$work/logged.sorted"
records < "$work/decoded.json" > "$work/decoded.sorted"
if cmp -s "$work/logged.sorted" "$work/decoded.sorted"; then ok; else
  bad "whole: decoded records differ from the logged ones: $(diff "$work/logged.sorted" "$work/decoded.sorted" | head -5)"
fi

# 2. SIGKILL while 8 connections send: every request before the cut decodes, and every
# request that was answered is among them.
start killed "${keys[@]}" --capture "$work/killed.http" --capture-fsync never
load "$port" multipart $(( count * 50 )) > "$work/answered" &
loader=$!
for _ in $(seq 200); do [ "$(stat -c %s "$work/killed.http")" -gt 200000 ] && break; sleep 0.02; done
kill -9 "$killed_pid"
wait "$killed_pid" 2> /dev/null
wait "$loader"
answered=$(cat "$work/answered")
"$decode" --json "${keys[@]}" "$work/killed.http" > "$work/killed.json" 2> "$work/killed.err"
status=$?
decoded=$(wc -l < "$work/killed.json")
if [ "$status" -eq 0 ]; then
  check "killed: clean cut, nothing on standard error" "$(cat "$work/killed.err")" ""
else
  grep -qE "^portico-decode: $work/killed.http: request $((decoded + 1)) \(byte [0-9]+\): torn request: " \
    "$work/killed.err" && [ "$(wc -l < "$work/killed.err")" -eq 1 ] && ok \
    || bad "killed: decode status $status: $(cat "$work/killed.err")"
fi
[ "$decoded" -gt 0 ] && [ "$decoded" -ge "${answered:-0}" ] && ok \
  || bad "killed: $decoded requests decoded, $answered answered"
check "killed: every decoded request is the one sent" "$(records < "$work/killed.json" | uniq | wc -l)" 1
echo "capture_test: killed after $decoded stored requests ($answered answered), decode status $status" >&2

# 3. A capture that cannot be written: the server answers, says so once, counts.
mkdir "$work/ro" && chmod 555 "$work/ro"
as=
if [ "$(id -u)" -eq 0 ]; then as="setpriv --reuid=65534 --regid=65534 --clear-groups"; fi
for target in "$work/ro/capture.http" /dev/full; do
  start unwritable --capture "$target"
  got=$(load "$port" query 50)
  check "$target: requests answered" "$got" 50
  stop unwritable
  check "$target: said once" "$(grep -c "^portico-server: capture: cannot " "$work/unwritable.err")" 1
  grep -q "^portico-server: capture: 0 requests stored in $target, 50 not stored$" \
    "$work/unwritable.err" && ok || bad "$target: $(cat "$work/unwritable.err")"
  as=
done

# 4. Log rotation: SIGUSR1 reopens the file; a second server on the same file is refused;
# SIGHUP stops as SIGTERM does, with the capture's closing line.
start rotated --capture "$work/rotated.http"
load "$port" query 3 > /dev/null
mv "$work/rotated.http" "$work/rotated.http.1"
kill -USR1 "$rotated_pid"
for _ in $(seq 100); do grep -qs 'capture: reopened' "$work/rotated.err" && break; sleep 0.05; done
load "$port" query 2 > /dev/null
"$server" --headless --port 0 --capture "$work/rotated.http" > /dev/null 2> "$work/second.err"
check "a second capture to the file: exit status" "$?" 1
grep -q "is being captured to by another process" "$work/second.err" && ok ||
  bad "a second capture: $(cat "$work/second.err")"
kill -HUP "$rotated_pid"; wait "$rotated_pid"
check "SIGHUP: exit status" "$?" 0
grep -q "^portico-server: stopping (SIGHUP)$" "$work/rotated.err" && ok ||
  bad "SIGHUP: $(cat "$work/rotated.err")"
grep -q "^portico-server: capture: 5 requests stored in $work/rotated.http, 0 not stored$" \
  "$work/rotated.err" && ok || bad "rotation: $(cat "$work/rotated.err")"
check "rotated: requests before SIGUSR1" "$("$decode" "$work/rotated.http.1" | grep -c '^-> door')" 3
check "rotated: requests after SIGUSR1" "$("$decode" "$work/rotated.http" | grep -c '^-> door')" 2

finish capture_test
