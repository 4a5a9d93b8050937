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
cat > "$Dir/nginx.conf" <<CONF
worker_processes auto;
pid $Dir/nginx.pid;
error_log $Dir/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 10000000;
  client_body_temp_path $Dir;
  proxy_temp_path $Dir;
  fastcgi_temp_path $Dir;
  uwsgi_temp_path $Dir;
  scgi_temp_path $Dir;
  server {
    listen 127.0.0.1:$Port;
    location / { return 200 "ok"; }
  }
}
CONF

Stop() {
  if [[ -f $Dir/nginx.pid ]]; then nginx -p "$Dir" -e "$Dir/error.log" -c "$Dir/nginx.conf" -s stop || true; fi
  rm -rf "$Dir"
}
trap Stop EXIT
nginx -p "$Dir" -e "$Dir/error.log" -c "$Dir/nginx.conf"
for _ in $(seq 50); do [[ -s $Dir/nginx.pid ]] && break; sleep 0.1; done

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
