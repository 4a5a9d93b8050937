#!/usr/bin/env bash
# The window under load: portico-server with its window under Xvfb, listening, loaded by
# portico-device at concurrency 8. Prints requests/s and latency (portico-device's summary),
# the event loop's longest wait per second (the window's --report-latency probe) and the
# memory each request's kept log entry costs (RSS growth / requests).
#
#   bench/window-load.sh [COUNT] [portico-server options...]
#   e.g. bench/window-load.sh 20000             (clear switch on: the log keeps one entry)
#        bench/window-load.sh 100000 --no-clear (the log keeps every entry)
#   environment: BUILD_DIR=build/release SCREEN=1280x800
#
# Needs Xvfb (scripts/install-deps installs it). Prints figures only.
set -euo pipefail
cd "$(dirname "$0")/.."

Count=${1:-20000}
shift $(( $# > 0 ? 1 : 0 ))
Build_Dir=${BUILD_DIR:-build/release}
Screen=${SCREEN:-1280x800}
cmake --build --preset release --target portico-server portico-device > /dev/null

Dir=$(mktemp -d)
Display=:$(( 90 + RANDOM % 100 ))
Port=$(( 18300 + RANDOM % 300 ))
Xvfb "$Display" -screen 0 "${Screen}x24" > /dev/null 2>&1 &
Xvfb_Pid=$!
Server_Pid=""
# The trap runs under set -e: every step must succeed or be allowed to fail, or a step
# that fails (a wait for a killed server returns 143) ends it before Xvfb is stopped.
Stop() {
  if [[ -n $Server_Pid ]]; then kill "$Server_Pid" 2> /dev/null || true; wait "$Server_Pid" 2> /dev/null || true; fi
  kill "$Xvfb_Pid" 2> /dev/null || true
  wait "$Xvfb_Pid" 2> /dev/null || true
  rm -rf "$Dir"
}
trap Stop EXIT
sleep 1
DISPLAY=$Display "$Build_Dir/app/server/portico-server" --port "$Port" --listen \
  --report-latency "$@" 2> "$Dir/server.err" &
Server_Pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$Port/" && break; sleep 0.2; done
sleep 1
Rss() { awk '/^VmRSS/ { print $2 }' "/proc/$Server_Pid/status"; }
Before=$(Rss)
"$Build_Dir/tools/device/portico-device" --url "http://127.0.0.1:$Port/" --count "$Count" \
  --concurrency 8 Session_Id=S-1 Message_Type=1 Card_Id=42 door=front
sleep 2
After=$(Rss)
echo "window RSS: $Before KiB idle, $After KiB after $Count requests" \
     "($(awk -v a="$After" -v b="$Before" -v n="$Count" 'BEGIN { printf "%.0f", (a - b) * 1024 / n }') bytes per request)"
grep 'event loop' "$Dir/server.err" | awk '{ print $(NF - 1) }' | sort -g |
  awk '{ a[NR] = $1 } END { printf "event loop, longest wait of a queued call per second: median %s ms, max %s ms over %d s\n", a[int((NR + 1) / 2)], a[NR], NR }'
