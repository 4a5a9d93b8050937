#!/usr/bin/env bash
# portico-ctl against the real server: the records portico-device sent, read back through
# the web API with filters (a message type by its name in any case), a hostile Session_Id
# shown escaped, the JSON as the server sent it, a refused filter with the server's reason
# (status 1), a bad --type refused before anything is sent (status 2), and the words and
# status of a server that is gone.
#
#   ctl_test.sh SERVER DEVICE CTL
set -uo pipefail
server=$1 device=$2 ctl=$3
source "$(dirname "$0")/server_harness.sh"

start live --records "$work/live.db" --web 0
web=""
for _ in $(seq 100); do
  web=$(sed -n 's|^portico-server: web page on \(http://[^/]*\)/$|\1|p' "$work/live.err")
  [ -n "$web" ] && break
  sleep 0.05
done
[ -n "$web" ] || { bad "no web page line: $(cat "$work/live.err")"; finish; exit 1; }

url=http://127.0.0.1:$port/
"$device" --url "$url" Message_Type=1 Device_Id=7 Card_Id=4411 Session_Id=S-1 > /dev/null ||
  bad "portico-device: the card read"
"$device" --url "$url" Message_Type=2 Device_Id=7 Session_Id=$'S-2\r\nforged\e[2J' > /dev/null ||
  bad "portico-device: the heartbeat"

# The records are answered before they are kept: ask until both are there (bounded).
rows=0
for _ in $(seq 100); do
  rows=$("$ctl" --url "$web" records --device 7 2> /dev/null | tail -n +2 | wc -l)
  [ "$rows" -eq 2 ] && break
  sleep 0.05
done
check "records of device 7" "$rows" 2

out=$("$ctl" --url "$web" records --device 7 --type read_card 2>&1)
check "a type by its name: status" "$?" 0
check "a type by its name: the row" \
  "$(tail -n +2 <<< "$out" | sed -E 's/^[0-9]+ +[0-9T:.Z-]+ +//; s/ +/ /g')" \
  "7 Read_Card 4411 S-1 127.0.0.1 "

out=$("$ctl" --url "$web" records --type HMTI_AM_HERE 2>&1)
check "the hostile Session_Id: status" "$?" 0
grep -qF 'S-2\r\nforged\x1B[2J' <<< "$out" && ok || bad "the Session_Id is not shown escaped: $out"
check "no escape byte reaches the terminal" "$(tr -d -c '\033\r' <<< "$out" | wc -c)" 0
check "one line per record" "$(wc -l <<< "$out")" 2

json=$("$ctl" --url "$web" --json records --device 7)
check "--json: one object on one line" "$(wc -l <<< "$json")" 1
check "--json: the server's JSON" "$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["records"]), d["records"][0]["Session_Id"])' <<< "$json")" \
  $'2 S-2\r\nforged\e[2J'

out=$("$ctl" --url "$web" records --from yesterday 2>&1)
check "a filter the server refuses: status" "$?" 1
grep -q '400 Bad Request: parameter from takes' <<< "$out" && ok || bad "the server's reason: $out"

out=$("$ctl" --url "$web" records --type Open_Door 2>&1)
check "an unknown --type: status" "$?" 2

kill -TERM "$live_pid"; wait "$live_pid"
out=$("$ctl" --url "$web" records 2>&1)
check "no server: status" "$?" 2
check "no server: the message" "$out" "portico-ctl: cannot connect to ${web#http://}: Connection refused"

finish ctl
