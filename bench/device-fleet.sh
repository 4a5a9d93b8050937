#!/usr/bin/env bash
# The server's cost of a fleet: portico-device plays DEVICES devices whose heartbeats come
# at RATE requests a second in all (10,000 devices every 10 s: 1,000 a second) against
# portico-server with the record store and the web page on, COMMANDS commands queued
# through the web API beforehand (one each for the first COMMANDS devices, default 1000;
# each goes out in its device's next reply) and one viewer reading the page's live tail
# throughout (VIEWER=0 for none). The server's CPU share (user + system time over wall
# time, from /proc) is printed with the replies' summary. EXTRA_SERVER_ARGS adds options
# to the server (say, a reply commands file).
#
#   bench/device-fleet.sh [BUILD_DIR] [SECONDS] [DEVICES] [RATE]
#   defaults: build/release, 60, 10000, 1000
set -euo pipefail

Build_Dir=${1:-build/release}
Seconds=${2:-60}
Devices=${3:-10000}
Rate=${4:-1000}
Server=$Build_Dir/app/server/portico-server
Device=$Build_Dir/tools/device/portico-device
for Program in "$Server" "$Device"; do
  [[ -x $Program ]] || { echo "no $Program: build the release preset first" >&2; exit 2; }
done

Dir=$(mktemp -d)
Server_Pid=
Stop() {
  if [[ -n ${Viewer_Pid:-} ]]; then kill "$Viewer_Pid" 2> /dev/null || true; fi
  if [[ -n $Server_Pid ]]; then kill "$Server_Pid" 2> /dev/null || true; wait "$Server_Pid" 2> /dev/null || true; fi
  rm -rf "$Dir"
}
trap Stop EXIT

# shellcheck disable=SC2086
"$Server" --headless --port 0 --records "$Dir/records.db" --web 0 ${EXTRA_SERVER_ARGS:-} \
  > /dev/null 2> "$Dir/server.err" &
Server_Pid=$!
for _ in $(seq 100); do
  grep -q "^listening on" "$Dir/server.err" && break
  sleep 0.1
done
Port=$(grep -o "^listening on [^ ]* port [0-9]*" "$Dir/server.err" | grep -o "[0-9]*$")
[[ -n $Port ]] || { cat "$Dir/server.err" >&2; exit 1; }
for _ in $(seq 100); do
  grep -q "web: token in" "$Dir/server.err" && grep -q "web page" "$Dir/server.err" && break
  sleep 0.1
done
Web_Url=$(grep -o "http://127.0.0.1:[0-9]*/" "$Dir/server.err" | head -1)
Token=$(cat "$(sed -n 's/.*web: token in //p' "$Dir/server.err" | head -1)")
[[ -n $Web_Url && -n $Token ]] || { cat "$Dir/server.err" >&2; exit 1; }

# The commands, queued before the load; then the viewer, in the background.
python3 - "$Web_Url" "$Token" "${COMMANDS:-1000}" <<'PY'
import http.client, json, sys, urllib.parse
url, token, count = urllib.parse.urlparse(sys.argv[1]), sys.argv[2], int(sys.argv[3])
c = http.client.HTTPConnection(url.hostname, url.port)
for device in range(1, count + 1):
    c.request("POST", f"/api/devices/{device}/commands", json.dumps({"Command": f"OPEN {device}"}),
              {"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    r = c.getresponse(); r.read()
    if r.status != 201: sys.exit(f"queueing for device {device}: {r.status}")
print(f"{count} commands queued")
PY
Viewer_Pid=
if [[ ${VIEWER:-1} != 0 ]]; then
  curl -sN -H "Authorization: Bearer $Token" "${Web_Url}events" > /dev/null &
  Viewer_Pid=$!
fi

Ticks=$(getconf CLK_TCK)
Cpu_Ticks() { awk '{ print $14 + $15 }' "/proc/$Server_Pid/stat"; }

Count=$(( Seconds * Rate ))
echo "$Devices devices, $Rate requests a second for ${Seconds} s ($Count heartbeats), $(nproc) cores"
Before=$(Cpu_Ticks)
Start=$(date +%s.%N)
"$Device" --url "http://127.0.0.1:$Port/" --count "$Count" --concurrency 64 \
  --devices "$Devices" --rate "$Rate" Session_Id=S Message_Type=2 Device_Id=1
End=$(date +%s.%N)
After=$(Cpu_Ticks)
Sent=$(curl -s -H "Authorization: Bearer $Token" "${Web_Url}api/devices/1/commands" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["commands"][0]["State"])')
echo "device 1's command: $Sent"
awk -v t=$(( After - Before )) -v hz="$Ticks" -v s="$Start" -v e="$End" 'BEGIN {
  wall = e - s; cpu = t / hz
  printf "server CPU: %.2f s over %.2f s wall: %.1f%% of one core\n", cpu, wall, 100 * cpu / wall
}'
