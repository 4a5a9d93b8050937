#!/usr/bin/env bash
# The default I/O thread count follows the CPUs the server may run on: on one CPU
# (taskset) a server started without --io-threads runs as many threads as one started
# with --io-threads 1, and one fewer than with --io-threads 2.
#   io_threads_test.sh PORTICO_SERVER
set -euo pipefail
server=$1
source "$(dirname "$0")/server_harness.sh"

command -v taskset > /dev/null || { echo "no taskset: skipped"; exit 0; }
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
as="taskset -c $cpu"

# threads NAME: the server's thread count once it has answered a request (its pools are
# all started by then).
threads() {
  local pid_var="${1}_pid"
  curl -s -o /dev/null --max-time 10 "http://127.0.0.1:$port/?Session_Id=S-1&Message_Type=1"
  ls "/proc/${!pid_var}/task" | wc -l
}

start default
default_threads=$(threads default)
start one --io-threads 1
one_threads=$(threads one)
start two --io-threads 2
two_threads=$(threads two)

check "threads by default on one CPU against --io-threads 1" "$default_threads" "$one_threads"
check "threads with --io-threads 2 against 1" "$two_threads" "$((one_threads + 1))"
finish io_threads
