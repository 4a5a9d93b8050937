#!/usr/bin/env bash
# User-space instructions the headless server spends per request, counted by callgrind:
# the server runs under valgrind, answers N1 and then (in a second run) N2 card-read GETs
# over one keep-alive connection, and the difference of the two totals divided by
# N2 - N1 is printed. Repeatable for the same binary whatever else the machine does.
#
#   bench/request-instructions.sh [SERVER] [N1] [N2]
#   defaults: build/release/app/server/portico-server 1000 4000
#   OUR_ARGS="--json" (more options for the server, e.g. the JSON log)
set -euo pipefail
cd "$(dirname "$0")/.."
Server=${1:-build/release/app/server/portico-server}
N1=${2:-1000}
N2=${3:-4000}
read -r -a Our_Args <<< "${OUR_ARGS:-}"
Dir=$(mktemp -d)
trap 'rm -rf "$Dir"' EXIT
Query='/portico?Session_Id=S-1&Message_Type=1&Device_Id=1001&Reader_Num=2&Reader_Count=4&Card_Id=1234567&Process_Id=77&Log_Event=21&Log_Time=2026-12-14+10:11:12:345&door=front'

Total() {  # Total N: callgrind's instruction total for a run answering N requests
  local N=$1
  valgrind --tool=callgrind --callgrind-out-file="$Dir/out.$N" "$Server" --headless --port 0 ${Our_Args[@]+"${Our_Args[@]}"} \
    > /dev/null 2> "$Dir/err.$N" &
  local Pid=$!
  local Port=""
  for _ in $(seq 200); do
    Port=$(sed -n 's/^listening on 0\.0\.0\.0 port \([0-9]*\).*/\1/p' "$Dir/err.$N")
    [[ -n $Port ]] && break
    sleep 0.1
  done
  python3 - "$Port" "$N" "$Query" <<'PY'
import socket, sys
port, n, query = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % query).encode()
with socket.create_connection(("127.0.0.1", port)) as s:
    for _ in range(n):
        s.sendall(request)
        reply = b""
        while not reply.endswith(b"</RL_END>"):
            reply += s.recv(4096)
PY
  kill -INT "$Pid"
  wait "$Pid" 2> /dev/null || true
  awk '/^(summary|totals):/ { print $2; exit }' "$Dir/out.$N"
}

A=$(Total "$N1")
B=$(Total "$N2")
echo "$Server: $(( (B - A) / (N2 - N1) )) instructions per request"
