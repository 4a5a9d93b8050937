#!/usr/bin/env bash
# A server started again on its record store knows its devices and goes on with its
# commands: portico-device's heartbeats make device 7 known, a command is queued through
# the web API (curl with the token), the server is stopped with SIGTERM and started again
# on the same file; GET /api/devices has the device with its figures, the command is still
# queued, and the device's next heartbeat carries it. A request refused before the stop is
# listed again after it, and the counters go on from what the file holds.
set -euo pipefail
server=$1
device=$2
source "$(dirname "$0")/server_harness.sh"

store="$work/records.db"
token_file="$work/token"

# start_page NAME: a server on the store with its page; sets port (the devices') and
# web_port.
start_page() {
  start "$1" --records "$store" --web 127.0.0.1:0 --web-token-file "$token_file"
  web_port=$(sed -n 's|^portico-server: web page on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' \
    "$work/$1.err")
  [ -n "$web_port" ] || { bad "$1: no web page line: $(cat "$work/$1.err")"; exit 1; }
}
api() { # METHOD PATH [BODY]: the answer's body; fails on a status other than 2xx
  curl -sS --fail --max-time 20 -X "$1" -H "Authorization: Bearer $(cat "$token_file")" \
    ${3:+-H 'Content-Type: application/json' --data "$3"} "http://127.0.0.1:$web_port$2"
}
heartbeat() { "$device" --url "http://127.0.0.1:$port/portico" Session_Id=S-7 Message_Type=2 Device_Id=7; }
field() { # JSON PYTHON-EXPRESSION-ON-j
  python3 -c 'import json, sys; j = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}
stop() { # NAME: SIGTERM, and the server's own exit status
  local pid_var="${1}_pid"
  kill -TERM "${!pid_var}"
  if wait "${!pid_var}"; then ok; else bad "$1 did not stop cleanly: $(cat "$work/$1.err")"; fi
}

start_page first
heartbeat > /dev/null
heartbeat > /dev/null
queued=$(api POST /api/devices/7/commands '{"Command":"OPEN 1","Process_Id":42,"Timeout":600}')
id=$(field "$queued" 'j["Id"]')
check "queued" "$(field "$queued" 'j["State"]')" "queued"
before=$(api GET /api/devices/7)
refused=$(curl -sS -o /dev/null -w '%{http_code}' --max-time 20 -X PUT "http://127.0.0.1:$port/portico")
check "PUT refused" "$refused" "405"
for _ in $(seq 100); do
  [ "$(field "$(api GET /api/rejections)" 'len(j["rejections"])')" == 1 ] && break
  sleep 0.1
done
stop first

start_page second
counters=$(api GET /api/counters)
check "the counters count the file's rows" \
  "$(field "$counters" 'j["answered"], j["rejected"], j["undeciphered"]')" "(2, 1, 0)"
check "the refusal is back" \
  "$(field "$(api GET /api/rejections)" '[(r["Status"], r["Kind"]) for r in j["rejections"]]')" \
  "[(405, 'rejected')]"
after=$(api GET /api/devices)
check "the device is back" "$(field "$after" '[d["Device"] for d in j["devices"]]')" "['7']"
for key in First_Seen Last_Seen Requests Session_Id Peer_Address; do
  check "the device's $key" "$(field "$after" "j['devices'][0]['$key']")" \
    "$(field "$before" "j['$key']")"
done
command=$(api GET "/api/commands/$id")
check "the command is back" "$(field "$command" 'j["State"], j["Command"], j["Process_Id"]')" \
  "('queued', 'OPEN 1', 42)"
next=$(api POST /api/devices/7/commands '{"Command":"OPEN 2"}')
check "Ids go on" "$(field "$next" 'j["Id"]')" "$((id + 1))"
reply=$(heartbeat)
case "$reply" in
  *"OPEN 1"*) ok ;;
  *) bad "the next heartbeat's reply does not carry the command: $reply" ;;
esac
for _ in $(seq 100); do
  [ "$(field "$(api GET "/api/commands/$id")" 'j["State"]')" == sent ] && break
  sleep 0.1
done
check "sent once its reply left" "$(field "$(api GET "/api/commands/$id")" 'j["State"]')" "sent"
stop second

# And the file says so to anyone who asks it, also after the second stop.
if command -v sqlite3 > /dev/null; then
  check "the file's command" "$(sqlite3 "$store" "select State, Sent_In is not null from commands where Id = $id")" "sent|1"
  check "the file's device" "$(sqlite3 "$store" "select Device, json_extract(Requests, '\$.\"2\"') from devices")" "7|3"
fi

finish restart
