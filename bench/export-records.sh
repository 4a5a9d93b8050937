#!/usr/bin/env bash
# What an export of the page costs: fills a record store (and a capture) with COUNT records
# sent by portico-device in load mode to a headless server, then exports them as CSV, JSON
# lines and HAR with curl, and prints for each its time, its size and how much the server's
# peak resident memory (VmHWM) grew during it. The peak is reset before each export
# (/proc/PID/clear_refs), so each figure is that export's own; the records themselves stay
# in the store's file, and an export of any size should cost about one batch.
#
#   bench/export-records.sh [BUILD_DIR] [COUNT]
#   defaults: build/release, 100000; FORMATS="csv jsonl har" from the environment (in order).
set -euo pipefail

Build_Dir=${1:-build/release}
Count=${2:-100000}
Server=$Build_Dir/app/server/portico-server
Device=$Build_Dir/tools/device/portico-device
for Program in "$Server" "$Device"; do
  [[ -x $Program ]] || { echo "no $Program: build $Build_Dir first" >&2; exit 2; }
done
command -v curl > /dev/null || { echo "curl is not installed" >&2; exit 2; }

Dir=$(mktemp -d)
Pid=
Stop() {
  if [[ -n $Pid ]]; then kill "$Pid" 2> /dev/null || true; wait "$Pid" 2> /dev/null || true; fi
  rm -rf "$Dir"
}
trap Stop EXIT

# The server keeps its token under these.
export HOME=$Dir XDG_RUNTIME_DIR=$Dir
"$Server" --headless --port 0 --web 0 --records "$Dir/records.db" --capture "$Dir/capture.http" \
  > /dev/null 2> "$Dir/server.err" &
Pid=$!
Port= Web=
for _ in $(seq 200); do
  Port=$(sed -n 's/^listening on 0.0.0.0 port \([0-9]*\).*/\1/p' "$Dir/server.err")
  Web=$(sed -n 's|^portico-server: web page on \(http://[^/]*\)/.*|\1|p' "$Dir/server.err")
  [[ -n $Port && -n $Web ]] && break
  sleep 0.05
done
[[ -n $Port && -n $Web ]] || { echo "the server did not start:" >&2; cat "$Dir/server.err" >&2; exit 1; }

Kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$Pid/status"; }

echo "filling the store with $Count records (portico-device --count $Count --concurrency 8)"
Start=$(date +%s.%N)
"$Device" --url "http://127.0.0.1:$Port/" --form multipart --count "$Count" --concurrency 8 \
  Session_Id=S-1 Message_Type=1 Device_Id=7 Card_Id=1234567 door=front > /dev/null
# Every record is in the store's file once the page lists the oldest.
until curl -sf "$Web/api/records?before=2&limit=1" | grep -q '"Id":1'; do sleep 0.1; done
printf 'filled in %.1f s; the server holds %s kB (peak %s kB); store %s, capture %s\n' \
  "$(echo "$(date +%s.%N) - $Start" | bc)" "$(Kib VmRSS)" "$(Kib VmHWM)" \
  "$(du -h "$Dir/records.db" | cut -f1)" "$(du -h "$Dir/capture.http" | cut -f1)"

printf '%-6s %10s %12s %10s %14s\n' format seconds bytes records "peak growth"
for Format in ${FORMATS:-csv jsonl har}; do
  # Resets VmHWM to the present resident size.
  echo 5 > "/proc/$Pid/clear_refs"
  Before=$(Kib VmHWM)
  Timing=$(curl -sS -o "$Dir/export.$Format" -w '%{time_total} %{size_download}' \
    "$Web/api/records.$Format")
  After=$(Kib VmHWM)
  case $Format in
    csv) Records=$(( $(python3 -c "import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline=''))))" "$Dir/export.csv") - 1 )) ;;
    jsonl) Records=$(wc -l < "$Dir/export.jsonl") ;;
    har) Records=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['log']['entries']))" "$Dir/export.har") ;;
  esac
  read -r Seconds Bytes <<< "$Timing"
  printf '%-6s %10s %12s %10s %11s kB\n' "$Format" "$Seconds" "$Bytes" "$Records" "$(( After - Before ))"
  rm -f "$Dir/export.$Format"
done
