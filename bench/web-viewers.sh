#!/usr/bin/env bash
# What the web page costs the server under load, and how late its live tail is. portico-
# device drives portico-server --headless at about RATE requests/s for SECONDS_PER_RUN in
# three runs: without the page (no --web), with the page and nobody viewing, and with
# VIEWERS viewers of the live tail (curl -N, and one Python viewer that times every record
# it is sent). Per run: requests answered, requests/s, the server's CPU seconds (utime +
# stime from /proc) and requests per server CPU-second. For the viewed run: the delay from
# each record's receipt (its Time_Received, which comes before its reply by the request's
# handling, tens of microseconds) to its arrival at the viewer, p50, p99 and max, and the
# records left out of the events in bursts. Loopback only; figures only.
#
#   bench/web-viewers.sh
#   environment: RATE=10000 SECONDS_PER_RUN=10 VIEWERS=20 CONCURRENCY=8
#                OUR_PORT=18083 WEB_PORT=18084 BUILD_DIR=build/release
set -euo pipefail
cd "$(dirname "$0")/.."

Rate=${RATE:-10000}
Seconds=${SECONDS_PER_RUN:-10}
Viewers=${VIEWERS:-20}
Concurrency=${CONCURRENCY:-8}
Our_Port=${OUR_PORT:-18083}
Web_Port=${WEB_PORT:-18084}
Build_Dir=${BUILD_DIR:-build/release}
Slots_Per_Second=10  # the load comes in slots of 100 ms, Rate / 10 requests each

cmake --preset release > /dev/null
cmake --build --preset release --target portico-server portico-device >&2
Server=$Build_Dir/app/server/portico-server
Device=$Build_Dir/tools/device/portico-device
"$Server" --help | grep -q -- '--web' || { echo "this portico-server has no --web" >&2; exit 2; }

Dir=$(mktemp -d)
Our_Pid=""
Viewer_Pids=()
Stop() {
  for P in "${Viewer_Pids[@]}"; do kill "$P" 2>/dev/null || true; done
  if [[ -n $Our_Pid ]]; then kill "$Our_Pid" 2> /dev/null || true; wait "$Our_Pid" 2> /dev/null || true; fi
  rm -rf "$Dir"
}
trap Stop EXIT

Tck=$(getconf CLK_TCK)
Cpu_Ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

Start_Server() {  # Start_Server [ARGS...]
  "$Server" --headless --port "$Our_Port" "$@" > /dev/null 2> "$Dir/server.err" &
  Our_Pid=$!
  for _ in $(seq 50); do grep -q '^listening' "$Dir/server.err" && break; sleep 0.1; done
  if [[ $* == *--web* ]]; then
    for _ in $(seq 50); do grep -q 'web page on' "$Dir/server.err" && break; sleep 0.1; done
  fi
}
Stop_Server() { kill "$Our_Pid"; wait "$Our_Pid" 2>/dev/null || true; Our_Pid=""; }

# Rate requests a second, a slot at a time: each slot's requests go as fast as they can,
# then the load waits for the next slot.
Drive() {
  local Per_Slot=$(( Rate / Slots_Per_Second )) Slot_Ns=$(( 1000000000 / Slots_Per_Second ))
  local Next; Next=$(date +%s%N)
  for _ in $(seq $(( Seconds * Slots_Per_Second ))); do
    "$Device" --url "http://127.0.0.1:$Our_Port/portico" --count "$Per_Slot" \
      --concurrency "$Concurrency" Session_Id=S-1 Message_Type=1 Device_Id=1001 \
      Card_Id=1234567 door=front > /dev/null 2>&1
    Next=$(( Next + Slot_Ns ))
    local Now; Now=$(date +%s%N)
    if (( Now < Next )); then
      sleep "$(awk -v n=$(( Next - Now )) 'BEGIN { printf "%.3f", n / 1e9 }')"
    fi
  done
}

Results=()
Run() {  # Run NAME: drives the load and notes the figures
  local Before After Began Took_Ns N=$(( Rate / Slots_Per_Second * Seconds * Slots_Per_Second ))
  Before=$(Cpu_Ticks "$Our_Pid")
  Began=$(date +%s%N)
  Drive
  Took_Ns=$(( $(date +%s%N) - Began ))
  After=$(Cpu_Ticks "$Our_Pid")
  Results+=("$(awk -v name="$1" -v n="$N" -v ns="$Took_Ns" -v t=$(( After - Before )) -v k="$Tck" \
    'BEGIN { c = t / k; printf "%-22s %9d %9.0f %8.2f %12.0f", name, n, n / (ns / 1e9), c, (c > 0 ? n / c : 0) }')")
}

echo "portico-server on 127.0.0.1:$Our_Port, about $Rate requests/s for ${Seconds}s a run," \
     "portico-device --concurrency $Concurrency; $(nproc) cores" >&2

# 1. Without the page.
Start_Server
Run "no page"
Stop_Server

# 2. With the page, nobody viewing.
Start_Server --web "127.0.0.1:$Web_Port"
Web_Url="http://127.0.0.1:$Web_Port/"
Run "page, no viewer"

# 3. With viewers: one that times what it is sent, the others curl.
python3 - "$Web_Port" "$Dir/delays" <<'PY' &
import json, signal, socket, sys, time
from datetime import datetime, timezone

port, out = int(sys.argv[1]), sys.argv[2]
delays, skipped = [], 0

def finish(*_):
    delays.sort()
    pick = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))] if delays else float("nan")
    with open(out, "w") as f:
        f.write("%d %.1f %.1f %.1f %d\n" % (len(delays), pick(0.5), pick(0.99),
                                             delays[-1] if delays else float("nan"), skipped))
    sys.exit(0)

signal.signal(signal.SIGTERM, finish)
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
pending = b""
while True:
    chunk = s.recv(1 << 20)
    if not chunk:
        finish()
    now = time.time()
    pending += chunk
    *events, pending = pending.split(b"\n\n")
    for event in events:
        if b"event: records" not in event:
            continue
        data = json.loads(event.split(b"data: ", 1)[1])
        skipped += data["skipped"]
        for row in data["records"]:
            received = datetime.strptime(row["Time_Received"], "%Y-%m-%dT%H:%M:%S.%fZ")
            received = received.replace(tzinfo=timezone.utc).timestamp()
            delays.append((now - received) * 1000)
PY
Timer_Pid=$!
Viewer_Pids+=("$Timer_Pid")
for _ in $(seq $(( Viewers - 1 ))); do
  curl -sN "${Web_Url}events" > /dev/null &
  Viewer_Pids+=("$!")
done
sleep 1
Run "page, $Viewers viewers"
kill "$Timer_Pid"; wait "$Timer_Pid" 2>/dev/null || true
Stop_Server

echo
printf '%-22s %9s %9s %8s %12s\n' run requests 'req/s' 'cpu s' 'req/cpu-s'
printf '%s\n' "${Results[@]}"
read -r Count P50 P99 Max Skipped < "$Dir/delays"
echo
echo "live tail, one of $Viewers viewers: $Count records timed, receipt to arrival" \
     "p50 $P50 ms, p99 $P99 ms, max $Max ms; $Skipped left out of events in bursts"
