#!/usr/bin/env bash
# What real clients send, decoded end to end: curl posts every request form to the server,
# which captures them, portico-decode reads the capture, and the JSON is checked.
set -euo pipefail
server=$1
decode=$2
source "$(dirname "$0")/server_harness.sh"

# Every byte value, for the Data part.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))' > "$work/data.bin"

start recorder --capture "$work/capture.http"
url="http://127.0.0.1:$port/portico"
c() { curl -sS -o /dev/null --max-time 10 "$@"; }

c "$url?Session_Id=Q-1&Message_Type=-1&Process_Id=-1&Card_Id=%2400000000DEADBEEF&Registration_Number=-9223372036854775808&Log_Time=2026-2-3+4:5:6:7&Sensors=0x0200000000000000&Reader_Count=1&yer=%C3%A7%C4%B1"
c --data "Session_Id=F-1&User_Count=18446744073709551615&Log_Count=-1&Data_Count=3&Data=xyzw&Screen_Model=260" "$url?door=1"
c --data-urlencode "b_urlencoded=Session_Id=FB-1&Message_Type=2&Group_Access_Zones=1,7,50,3" "$url"
c -F SA=M-1 -F RC=16 -F SN=-1 -F "DT=@$work/data.bin;type=application/octet-stream" -F DC=5 -F zz=ignored "$url?door=2"
c -F "b=Session_Id=MB-1&Card_Id=42&Log_Time=2026-12-14 12:00:00" "$url"
c -H "Transfer-Encoding: chunked" -F SA=CH-1 -F LE=21 "$url"
# A line separator in a value: shown escaped, never as a line of its own.
c "$url?note=a%E2%80%A8-%3E%20forged%20=%20yes"
kill -TERM "$recorder_pid"; wait "$recorder_pid"

forged='-> note = a\u2028-> forged = yes'
grep -qxF -- "$forged" "$work/recorder.out" || { echo "FAIL: the server's log: $(grep note "$work/recorder.out")"; exit 1; }
"$decode" "$work/capture.http" > "$work/decoded.txt"
grep -qxF -- "$forged" "$work/decoded.txt" || { echo "FAIL: portico-decode: $(grep note "$work/decoded.txt")"; exit 1; }
if grep -q -- '^-> forged' "$work/recorder.out" "$work/decoded.txt" ||
   grep -qP '\x{2028}' "$work/recorder.out" "$work/decoded.txt"; then
  echo "FAIL: a device's line separator reached the text"; exit 1
fi

"$decode" --json "$work/capture.http" > "$work/out.jsonl"
if grep -qP '\x{2028}' "$work/out.jsonl"; then echo "FAIL: a raw line separator in JSON"; exit 1; fi
python3 - "$work/out.jsonl" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 7, len(rows)
q, f, fb, m, mb, ch, forged = rows
def eq(a, b, what):
    assert a == b, f"{what}: {a!r} != {b!r}"
eq(q["Session_Id"], "Q-1", "query session")
eq(q["Message_Type"], 255, "minus one in a byte")
eq(q["Process_Id"], 4294967295, "minus one in 32 bits")
eq(q["Card_Id"], 0xDEADBEEF, "hex card")
eq(q["Registration_Number"], -9223372036854775808, "64-bit minimum")
eq(q["Log_Time"], "2026-02-03T04:05:06.007", "log time")
eq(q["Sensors"]["Readers"][0]["Sensor1"], True, "reader 1 sensor 1")
eq(q["User_Params"], [["yer", "çı"]], "UTF-8 user parameter")
eq(f["User_Count"], 18446744073709551615, "unsigned maximum")
eq(f["Log_Count"], 0, "negative unsigned")
eq(f["Data"], "78797A", "data from text, three bytes")
eq(f["Screen"]["Model"], 4, "260 in a byte")
eq(f["User_Params"], [["door", "1"]], "query beside a form")
eq(fb["Session_Id"], "FB-1", "b_urlencoded block")
eq(fb["Group_Access_Zones"]["Zones"][0], {"Group_Id": 7, "Capacity": 50, "AccessCount": 3}, "zones")
eq(m["Session_Id"], "M-1", "multipart short names")
eq(m["Data"], bytes(range(256)).hex().upper(), "all 256 data bytes")
eq(m["Data_Count"], 5, "data count kept apart from the part")
eq(all(r["Sensor1"] and r["Sensor2"] and r["Exit"] for r in m["Sensors"]["Readers"]), True, "16 readers")
eq(m["User_Params"], [["door", "2"]], "parts do not reach user parameters")
eq(mb["Card_Id"], 42, "multipart block")
eq(mb["Log_Time"], "2026-12-14T12:00:00.000", "block log time")
eq(ch["Session_Id"], "CH-1", "chunked multipart")
eq(ch["Log_Event_Text"], "Buton ile geçiş", "event text")
eq(forged["User_Params"], [["note", "a\u2028-> forged = yes"]], "JSON reads the separator back")
print("7 passed, 0 failed")
PY
