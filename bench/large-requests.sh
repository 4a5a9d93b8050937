#!/usr/bin/env bash
# Large requests against a default portico-server --headless, two measures:
#
# 1. How long a card read waits while large requests are decoded: eight url-encoded POSTs
#    of about 9.4 MB (900,000 parameters, all user parameters) are sent at once, then a
#    card read GET on another connection, five times over; prints each GET's time (curl's
#    time_total) and each large request's.
# 2. What a 1 MB multipart POST whose one part is Data ("DT", a field the protocol decodes,
#    so neither logged whole nor kept as a user parameter) costs: COUNT of them are sent
#    one after the other over one keep-alive connection; prints MB of body per server
#    CPU-second (user + system, from /proc), and per request the recvfrom and mmap-family
#    calls (strace -c -f, in a second run) and the page faults (minor + major, /proc).
#
#   bench/large-requests.sh [COUNT]          environment: BUILD_DIR=build/release PORT=18120
#   COUNT defaults to 200; SKIP_URLENCODED=1 runs the second measure only.
set -euo pipefail
cd "$(dirname "$0")/.."
Build_Dir=${BUILD_DIR:-build/release}
Port=${PORT:-18120}
Count=${1:-200}
Server_Bin=$Build_Dir/app/server/portico-server
cmake --build --preset release --target portico-server > /dev/null
Dir=$(mktemp -d)
Server=""
Stop_Server() {
  if [[ -n $Server ]]; then
    kill -INT "$Server" 2> /dev/null || true
    wait "$Server" 2> /dev/null || true
    Server=""
  fi
}
trap 'Stop_Server; rm -rf "$Dir"' EXIT
Wait_Listening() {
  for _ in $(seq 100); do grep -q '^listening' "$Dir/err" && return; sleep 0.1; done
}

if [[ -z ${SKIP_URLENCODED:-} ]]; then
  python3 -c "
import sys
body = '&'.join('p%d=v%d' % (i, i) for i in range(900000)).encode()[:9400000]
open(sys.argv[1], 'wb').write(body)" "$Dir/body"
  (cd "$Dir" && exec "$OLDPWD/$Server_Bin" --headless --port "$Port" > /dev/null 2> "$Dir/err") &
  Server=$!
  Wait_Listening
  for Round in 1 2 3 4 5; do
    Large=()
    for _ in 1 2 3 4 5 6 7 8; do
      curl -s -o /dev/null -w '%{time_total}\n' --data-binary @"$Dir/body" \
        -H 'Content-Type: application/x-www-form-urlencoded' "http://127.0.0.1:$Port/" \
        >> "$Dir/large.$Round" &
      Large+=($!)
    done
    sleep 1  # the large requests are being decoded
    Get=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$Port/?Session_Id=S-1&Card_Id=4411")
    wait "${Large[@]}"
    echo "round $Round: card read $(awk -v t="$Get" 'BEGIN { printf "%.1f", t * 1000 }') ms;" \
         "large requests $(sort -g "$Dir/large.$Round" | awk '{ printf "%.1f ", $1 }')s"
  done
  Stop_Server
fi

# The multipart POSTs: the client sends them and reads each reply before the next.
cat > "$Dir/post.py" <<'PY'
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
boundary = b"--------------------------d74496d66958873e"
value = bytes((i * 7 + 13) % 251 for i in range(1 << 20)).replace(b"\r\n", b"\r.")
body = (boundary + b"\r\nContent-Disposition: form-data; name=\"DT\"\r\n\r\n" + value +
        b"\r\n" + boundary + b"--\r\n")
head = ("POST /portico?Session_Id=S-1&Message_Type=1&Device_Id=1001 HTTP/1.1\r\nHost: t\r\n"
        "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
        % (boundary[2:].decode(), len(body))).encode()
with socket.create_connection(("127.0.0.1", port)) as s:
    for _ in range(count):
        s.sendall(head + body)
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += s.recv(65536)
        top, rest = reply.split(b"\r\n\r\n", 1)
        length = int(top.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
        while len(rest) < length:
            rest += s.recv(65536)
print(len(body))
PY
Cpu_Ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
Faults() { awk '{ print $10 + $12 }' "/proc/$1/stat"; }
Run_Posts() {  # Run_Posts N: sends N POSTs, prints the body's size
  python3 "$Dir/post.py" "$Port" "$1"
}
(cd "$Dir" && exec "$OLDPWD/$Server_Bin" --headless --port "$Port" > /dev/null 2> "$Dir/err") &
Server=$!
Wait_Listening
Run_Posts 5 > /dev/null  # warm-up: the first ones bring in the code and the heap
Ticks0=$(Cpu_Ticks "$Server")
Faults0=$(Faults "$Server")
Body=$(Run_Posts "$Count")
Ticks1=$(Cpu_Ticks "$Server")
Faults1=$(Faults "$Server")
Stop_Server
Hz=$(getconf CLK_TCK)
awk -v b="$Body" -v n="$Count" -v t=$(( Ticks1 - Ticks0 )) -v hz="$Hz" -v f=$(( Faults1 - Faults0 )) 'BEGIN {
  s = t / hz
  printf "multipart 1 MB Data: %d requests, server CPU %.2f s, %.0f MB of body per CPU-second, %.1f page faults per request\n",
    n, s, (s > 0 ? b * n / 1e6 / s : 0), f / n }'

Strace_Run() {  # Strace_Run N: the server's system calls (strace -c -f) while it answers N POSTs
  : > "$Dir/err"
  (cd "$Dir" && exec strace -f -c -o "$Dir/strace.$1" "$OLDPWD/$Server_Bin" --headless \
    --port "$Port" > /dev/null 2> "$Dir/err") &
  Server=$!
  Wait_Listening
  Run_Posts "$1" > /dev/null
  local Pid
  Pid=$(pgrep -P "$Server" -f portico-server || true)
  [[ -n $Pid ]] && kill -INT "$Pid"
  wait "$Server" 2> /dev/null || true
  Server=""
}
if command -v strace > /dev/null; then
  # Two runs, 5 and 25 POSTs: the difference leaves out starting and stopping.
  Strace_Run 5
  Strace_Run 25
  awk 'FNR == 1 { run++ } $NF ~ /^(recvfrom|read|mmap|munmap|madvise|mremap|brk|epoll_wait)$/ {
         calls[run, $NF] = $4; names[$NF] = 1 }
       END { for (n in names) printf "  %-10s %8.1f per request\n", n, (calls[2, n] - calls[1, n]) / 20 }' \
    "$Dir/strace.5" "$Dir/strace.25" | sort
fi
