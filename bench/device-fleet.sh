#!/usr/bin/env bash
# The server's cost of a fleet: portico-device plays DEVICES devices whose heartbeats come
# at RATE requests a second in all (10,000 devices every 10 s: 1,000 a second) against
# portico-server with the record store and the web page on, and the server's CPU share
# (user + system time over wall time, from /proc) is printed with the replies' summary.
# EXTRA_SERVER_ARGS adds options to the server (say, a reply commands file).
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
  [[ -n $Server_Pid ]] && kill "$Server_Pid" 2> /dev/null && wait "$Server_Pid" 2> /dev/null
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
awk -v t=$(( After - Before )) -v hz="$Ticks" -v s="$Start" -v e="$End" 'BEGIN {
  wall = e - s; cpu = t / hz
  printf "server CPU: %.2f s over %.2f s wall: %.1f%% of one core\n", cpu, wall, 100 * cpu / wall
}'
