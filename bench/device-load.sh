#!/usr/bin/env bash
# Load-mode throughput of portico-device's networking against a trivial local server: starts
# nginx on a loopback port answering every request with a fixed two-byte body, runs
# bench_device_load at several concurrencies, then wrk (when installed) on the same server for
# comparison, and stops nginx. nginx and wrk are not project dependencies: install them by hand
# (Debian: apt-get install nginx-light wrk).
#
#   bench/device-load.sh [BUILD_DIR] [COUNT] [CONCURRENCIES...]
#   defaults: build/release, 200000, "1 8 64"; PORT=18080 and WRK_SECONDS=10 from the environment.
# Build the driver first: cmake --build BUILD_DIR --target bench_device_load
set -euo pipefail

Build_Dir=${1:-build/release}
Count=${2:-200000}
shift $(( $# > 2 ? 2 : $# ))
if (( $# > 0 )); then Concurrencies=("$@"); else Concurrencies=(1 8 64); fi
Port=${PORT:-18080}
Wrk_Seconds=${WRK_SECONDS:-10}

Driver=$Build_Dir/bench/bench_device_load
[[ -x $Driver ]] || { echo "no $Driver: build the bench_device_load target first" >&2; exit 2; }
command -v nginx > /dev/null || { echo "nginx is not installed" >&2; exit 2; }

Dir=$(mktemp -d)
source "$(dirname "$0")/nginx-support.sh"
Stop() {
  Stop_Nginx "$Dir"
  rm -rf "$Dir"
}
trap Stop EXIT
Start_Nginx "$Dir" "$Port" ok

echo "nginx on 127.0.0.1:$Port, $(nproc) cores; $Count requests per run"
for C in "${Concurrencies[@]}"; do
  echo "--- bench_device_load, concurrency $C"
  "$Driver" 127.0.0.1 "$Port" "$Count" "$C" 2> /dev/null
done

if command -v wrk > /dev/null; then
  for C in "${Concurrencies[@]}"; do
    Threads=$(( C < $(nproc) ? C : $(nproc) ))
    echo "--- wrk -t$Threads -c$C -d${Wrk_Seconds}s"
    wrk -t"$Threads" -c"$C" -d"${Wrk_Seconds}s" --latency "http://127.0.0.1:$Port/" | grep -E 'Requests/sec|50%|90%|99%|requests in|errors'
  done
else
  echo "(wrk is not installed: no comparison)"
fi
