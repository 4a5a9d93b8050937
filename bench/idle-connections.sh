#!/usr/bin/env bash
# Server memory while holding many idle keep-alive connections (target: at most 1 KiB per
# connection above the idle server). Without PORT and PID it measures the HTTP server
# component in a child process; with them, a server already running on 127.0.0.1:PORT.
#
#   bench/idle-connections.sh [BUILD_DIR] [COUNT] [PORT PID]
#   defaults: build/release, 10000
# Build the program first: cmake --build BUILD_DIR --target bench_idle_connections
set -euo pipefail

Build_Dir=${1:-build/release}
Count=${2:-10000}
Program=$Build_Dir/bench/bench_idle_connections
[[ -x $Program ]] || { echo "no $Program: build the bench_idle_connections target first" >&2; exit 2; }

# Each side holds COUNT descriptors and a few more.
ulimit -n "$(ulimit -Hn)"
if (( $(ulimit -n) < Count + 64 )); then
  echo "the descriptor limit $(ulimit -n) is too low for $Count connections" >&2
  exit 2
fi

shift $(( $# > 2 ? 2 : $# ))
echo "+ $Program $Count $*"
"$Program" "$Count" "$@"
