#!/usr/bin/env bash
# The roster of devices in a real server: portico-device's requests make devices known, and
# their silence turns them late and offline in the log, a request brings them back; the
# same in the JSON log, where each record also says which fields it carried.
set -euo pipefail
server=$1
device=$2
source "$(dirname "$0")/server_harness.sh"

# wait_for FILE PATTERN: true once FILE holds a line matching PATTERN (at most 20 s: the
# roster looks about once a second).
wait_for() {
  for _ in $(seq 200); do grep -qE "$2" "$1" && return 0; sleep 0.1; done
  return 1
}
expect_line() { # what, file, pattern
  if wait_for "$2" "$3"; then ok; else bad "$1: no line like [$3] in: $(cat "$2")"; fi
}
send() { "$device" --url "http://127.0.0.1:$port/portico" "$@" > /dev/null; }

start text --late-after 1 --offline-after 2
send Session_Id=S-1 Message_Type=2 Device_Id=7
send Session_Id=S-2 Message_Type=1 Card_Id=4411
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12}  '
expect_line "late" "$work/text.out" "${stamp}device 7 late: nothing for 1(\.[0-9])? s \(no heartbeat interval yet\)$"
expect_line "offline" "$work/text.out" "${stamp}device 7 offline: nothing for [0-9.]+ s \(no heartbeat interval yet\)$"
expect_line "a device without an id" "$work/text.out" "${stamp}device peer:127\.0\.0\.1 offline: "
send Session_Id=S-3 Message_Type=2 Device_Id=7
expect_line "back" "$work/text.out" "${stamp}device 7 back online after [0-9.]+ s$"
kill -TERM "$text_pid"; wait "$text_pid" || true

start json --json --late-after 1 --offline-after 1
send Session_Id=S-9 Message_Type=2 Device_Id=9 'Log_Time=2026-12-14 10:11:12'
expect_line "offline in JSON" "$work/json.out" '"Event":"device_state"'
kill -TERM "$json_pid"; wait "$json_pid" || true
if python3 - "$work/json.out" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
record = next(l for l in lines if "Event" not in l)
assert record["Carried"] == ["Session_Id", "Message_Type", "Device_Id", "Log_Time"], record["Carried"]
event = next(l for l in lines if l.get("Event") == "device_state")
assert event["Device"] == "9" and event["Device_Id"] == 9, event
assert event["State"] == "offline" and event["From"] == "online", event
assert event["Nothing_For"] >= 1 and event["Heartbeat_Interval"] is None, event
assert event["Time"].endswith("Z"), event
PY
then ok; else bad "the JSON log: $(cat "$work/json.out")"; fi

finish devices
