#!/usr/bin/env bash
# portico-server --headless against nginx on loopback, both answering a typical card-read
# GET with the same fixed reply and headers. wrk drives each in turn with identical
# settings; per run it prints requests/s, p50 and p99 latency, the server's CPU seconds
# during the run (utime + stime from /proc) and requests per server CPU-second, then the
# medians per configuration and server and the ratios ours / nginx, and the table of the
# configurations as markdown rows (for docs/PERFORMANCE.md). Our server decodes and logs
# every request (its log goes to a file). Then, unless MEMORY=0: our RSS after 10,000 and
# after 1,000,000 requests, and each server's RSS holding 10,000 idle keep-alive
# connections.
#
# Where the process may use four cores or more, both servers are pinned to the first two
# (taskset; ours with --io-threads 2, nginx with worker_processes 2) and wrk runs with two
# threads on the next two, so that the servers do not compete with the load for CPU; on
# fewer cores (or PIN=0) everything shares them, ours with its default thread count. The
# output says which.
#
# CONFIGS lists our server's configurations, separated by ";" ("default" for no options);
# an F among a configuration's options is a fresh record store file for each start (in
# /dev/shm when there is one). Each round starts our server once per configuration and
# runs every connection count against it and against nginx in turn, so that the rounds of
# every configuration interleave. For a configuration with --records the server's closing
# line gives the records stored and not stored, and its "answers slowed" lines how often
# the store held the answers back.
#
#   bench/server-vs-nginx.sh
#   environment: ROUNDS=3 SECONDS_PER_RUN=5 CONNECTIONS="32 256" THREADS=2 MEMORY=1 PIN=1
#                CONFIGS="default;--json;--web 0;--records F;--records F --web 0"
#                NGINX_PORT=18081 OUR_PORT=18082 BUILD_DIR=build/release
#                OUR_ARGS="--backlog 511" (more options for our server, in every configuration)
#
# Installs nginx-light, its headers-more module and wrk from Debian when missing (not part
# of scripts/install-deps: only this benchmark needs them). Prints figures only.
set -euo pipefail
cd "$(dirname "$0")/.."

Rounds=${ROUNDS:-3}
Seconds=${SECONDS_PER_RUN:-5}
read -r -a Connections <<< "${CONNECTIONS:-32 256}"
Threads=${THREADS:-2}
Memory=${MEMORY:-1}
Nginx_Port=${NGINX_PORT:-18081}
Our_Port=${OUR_PORT:-18082}
Build_Dir=${BUILD_DIR:-build/release}
read -r -a Our_Args <<< "${OUR_ARGS:-}"
IFS=';' read -r -a Configs <<< "${CONFIGS:-default;--json;--web 0;--records F;--records F --web 0}"
Pin=${PIN:-1}
Query='/portico?Session_Id=S-1&Message_Type=1&Device_Id=1001&Reader_Num=2&Reader_Count=4&Card_Id=1234567&Process_Id=77&Log_Event=21&Log_Time=2026-12-14+10:11:12:345&door=front'
Reply='<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>'

if ! dpkg-query -W -f='${Status}' nginx-light 2>/dev/null | grep -q 'install ok installed'; then
  scripts/install-packages nginx-light libnginx-mod-http-headers-more-filter wrk
  # The package starts a system nginx on port 80; this benchmark runs its own.
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo systemctl disable --now nginx >/dev/null 2>&1 || $sudo service nginx stop >/dev/null 2>&1 || true
fi
scripts/install-packages nginx-light libnginx-mod-http-headers-more-filter wrk

cmake --preset release > /dev/null
cmake --build --preset release --target portico-server portico-device >&2
Server=$Build_Dir/app/server/portico-server
Device=$Build_Dir/tools/device/portico-device

Dir=$(mktemp -d)
# Our log and record stores go to files in memory when there are any: on this kind of
# virtual disk the kernel throttles a writer of tens of MB/s now and then for hundreds of
# milliseconds, which would measure the disk rather than the server.
Log_Dir=${LOG_DIR:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo "$Dir" )}
Log=$(mktemp "$Log_Dir/portico-bench-log.XXXXXX")
Store=""
Our_Pid=""
source "$(dirname "$0")/nginx-support.sh"
# The trap runs under set -e: each step may fail without ending it.
Stop() {
  if [[ -n $Our_Pid ]]; then kill "$Our_Pid" 2> /dev/null || true; wait "$Our_Pid" 2> /dev/null || true; fi
  Stop_Nginx "$Dir"
  rm -rf "$Dir" "$Log"
  if [[ -n $Store ]]; then rm -f "$Store" "$Store-wal" "$Store-shm"; fi
}
trap Stop EXIT

# The first four CPUs this process may use: two for the servers, two for the load.
read -r -a Cpus <<< "$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
Server_Pin=() Load_Pin=() Pin_Args=()
if [[ $Pin == 1 ]] && (( ${#Cpus[@]} >= 4 )); then
  Server_Cpus=${Cpus[0]},${Cpus[1]}
  Load_Cpus=${Cpus[2]},${Cpus[3]}
  Server_Pin=(taskset -c "$Server_Cpus")
  Load_Pin=(taskset -c "$Load_Cpus")
  Pin_Args=(--io-threads 2)
  Threads=2
  export NGINX_CPUS=$Server_Cpus NGINX_WORKERS=2
  Placement="pinned: both servers on CPUs $Server_Cpus (ours --io-threads 2, nginx worker_processes 2), wrk -t2 on CPUs $Load_Cpus"
else
  Placement="not pinned: servers and wrk share ${#Cpus[@]} CPUs (ours with its default thread count, nginx worker_processes auto, wrk -t$Threads)"
fi
echo "$Placement" >&2

NGINX_MODULE=$(ls /usr/lib/nginx/modules/ngx_http_headers_more_filter_module.so)
Start_Nginx "$Dir" "$Nginx_Port" "$Reply" \
  'more_set_headers "Server: Portico_Test"; default_type "text/file; charset=ISO-8859-9";'
ulimit -n 20000 2>/dev/null || true

# Start_Ours CONFIG: our server in that configuration (an F among its options a fresh
# store), its log to Log; waits for its listening line.
Start_Ours() {
  local Word Args=()
  for Word in $1; do
    [[ $Word == default ]] && continue
    if [[ $Word == F ]]; then
      Store=$(mktemp -u "$Log_Dir/portico-bench-records.XXXXXX")
      Word=$Store
    fi
    Args+=("$Word")
  done
  : > "$Dir/portico.err"
  "${Server_Pin[@]}" "$Server" --headless --port "$Our_Port" ${Pin_Args[@]+"${Pin_Args[@]}"} \
    ${Our_Args[@]+"${Our_Args[@]}"} ${Args[@]+"${Args[@]}"} > "${2:-$Log}" 2> "$Dir/portico.err" &
  Our_Pid=$!
  for _ in $(seq 50); do grep -q '^listening' "$Dir/portico.err" && break; sleep 0.1; done
  grep -q '^listening' "$Dir/portico.err" || { cat "$Dir/portico.err" >&2; exit 1; }
  if [[ $1 == *--web* ]]; then
    for _ in $(seq 50); do grep -q 'web page on' "$Dir/portico.err" && break; sleep 0.1; done
  fi
}
# Stop_Ours: stops it (SIGTERM, its closing lines said) and removes its store.
Stop_Ours() {
  kill "$Our_Pid"; wait "$Our_Pid" 2>/dev/null || true; Our_Pid=""
  if [[ -n $Store ]]; then rm -f "$Store" "$Store-wal" "$Store-shm"; Store=""; fi
}

Tck=$(getconf CLK_TCK)
Pids_Of() {  # the processes that serve: nginx's master and workers, or ours
  if [[ $1 == nginx ]]; then
    local Master; Master=$(cat "$Dir/nginx.pid")
    echo "$Master $(pgrep -P "$Master" | tr '\n' ' ')"
  else
    echo "$Our_Pid"
  fi
}
Cpu_Ticks() {  # utime + stime of the given processes (all their threads)
  local Sum=0 Pid
  for Pid in "$@"; do
    Sum=$(( Sum + $(awk '{ print $14 + $15 }' "/proc/$Pid/stat") ))
  done
  echo "$Sum"
}
Rss_Kib() {
  local Sum=0 Pid
  for Pid in "$@"; do Sum=$(( Sum + $(awk '/^VmRSS/ { print $2 }' "/proc/$Pid/status") )); done
  echo "$Sum"
}
Listen_Overflows() {  # connections the kernel dropped because an accept queue was full
  awk '/^TcpExt:/ { if (!h) { for (i = 1; i <= NF; i++) n[i] = $i; h = 1 }
                    else for (i = 1; i <= NF; i++) if (n[i] == "ListenOverflows") print $i }' /proc/net/netstat
}
To_Ms() {  # wrk's "1.23ms" / "456.00us" / "1.02s" in milliseconds
  awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'
}

Results=$Dir/results
Stores=$Dir/stores
: > "$Results"
: > "$Stores"
printf '%-22s %-7s %5s %5s %11s %9s %9s %8s %12s %9s\n' config server conns round 'req/s' 'p50 ms' 'p99 ms' 'cpu s' 'req/cpu-s' 'overflows'
for R in $(seq "$Rounds"); do
  for K in "${!Configs[@]}"; do
    Config=${Configs[$K]}
    Start_Ours "$Config"
    if [[ $R == 1 && $K == 0 ]]; then
      # Checks that both answer the same before measuring.
      for P in "$Nginx_Port" "$Our_Port"; do
        curl -sS -D - "http://127.0.0.1:$P$Query" | tr -d '\r' | grep -Ev '^(Date|Connection):' >&2
        echo >&2
      done
    fi
    for C in "${Connections[@]}"; do
      for Name in nginx ours; do
        Port=$Our_Port; [[ $Name == nginx ]] && Port=$Nginx_Port
        read -r -a Pids <<< "$(Pids_Of "$Name")"
        Before=$(Cpu_Ticks "${Pids[@]}")
        Overflows_Before=$(Listen_Overflows)
        Out=$("${Load_Pin[@]}" wrk -t"$Threads" -c"$C" -d"${Seconds}s" --latency "http://127.0.0.1:$Port$Query")
        After=$(Cpu_Ticks "${Pids[@]}")
        Overflows=$(( $(Listen_Overflows) - Overflows_Before ))
        Rps=$(awk '/^Requests\/sec/ { print $2 }' <<< "$Out")
        Total=$(awk '/requests in/ { print $1 }' <<< "$Out")
        P50=$(To_Ms "$(awk '$1 == "50%" { print $2 }' <<< "$Out")")
        P99=$(To_Ms "$(awk '$1 == "99%" { print $2 }' <<< "$Out")")
        Cpu=$(awk -v t=$(( After - Before )) -v k="$Tck" 'BEGIN { printf "%.2f", t / k }')
        Per_Cpu=$(awk -v n="$Total" -v c="$Cpu" 'BEGIN { printf "%.0f", (c > 0 ? n / c : 0) }')
        Errors=$(grep -E 'Non-2xx|Socket errors' <<< "$Out" || true)
        printf '%-22s %-7s %5s %5s %11s %9s %9s %8s %12s %9s %s\n' "$Config" "$Name" "$C" "$R" "$Rps" "$P50" "$P99" "$Cpu" "$Per_Cpu" "$Overflows" "$Errors"
        echo "$K $Name $C $Rps $P50 $P99 $Per_Cpu" >> "$Results"
      done
    done
    Stop_Ours
    if [[ $Config == *--records* ]]; then
      # "portico-server: records: N stored in PATH, M not stored" as it stops; "answers
      # slowed for S s" once a slowing.
      Closing=$(grep -m1 'records: [0-9]* stored in ' "$Dir/portico.err" || true)
      Stored=$(sed -n 's/.*records: \([0-9]*\) stored in .*/\1/p' <<< "$Closing")
      Not_Stored=$(sed -n 's/.*, \([0-9]*\) not stored.*/\1/p' <<< "$Closing")
      Slowings=$(grep -c 'answers slowed for' "$Dir/portico.err" || true)
      Slowed_S=$({ grep -o 'answers slowed for [0-9]* s' "$Dir/portico.err" || true; } | awk '{ s += $4 } END { print s + 0 }')
      echo "  $Config, round $R: ${Stored:-?} records stored, ${Not_Stored:-?} not stored; answers slowed $Slowings times, $Slowed_S s in all"
      echo "$K ${Stored:-0} ${Not_Stored:-0} $Slowings $Slowed_S" >> "$Stores"
    fi
  done
done

Median() {  # Median CONFIG SERVER CONNS COLUMN
  awk -v k="$1" -v n="$2" -v c="$3" -v i="$4" '$1 == k && $2 == n && $3 == c { print $i }' "$Results" |
    sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
Ratio() { awk -v o="$1" -v n="$2" 'BEGIN { printf "%.2f", (n > 0 ? o / n : 0) }'; }

echo
echo "medians over $Rounds rounds of ${Seconds}s; $Placement; ratio = ours / nginx"
printf '%-22s %5s %-10s %12s %12s %8s\n' config conns figure nginx ours ratio
for K in "${!Configs[@]}"; do
  for C in "${Connections[@]}"; do
    for Col in 4:req/s 5:p50-ms 6:p99-ms 7:req/cpu-s; do
      I=${Col%%:*}; Label=${Col#*:}
      N=$(Median "$K" nginx "$C" "$I"); O=$(Median "$K" ours "$C" "$I")
      printf '%-22s %5s %-10s %12s %12s %8s\n' "${Configs[$K]}" "$C" "$Label" "$N" "$O" "$(Ratio "$O" "$N")"
    done
  done
done
echo "our log ($Log): $(wc -l < "$Log") lines, $(du -h "$Log" | cut -f1) (the last start's)"

echo
echo "as markdown rows ($Placement; medians of $Rounds rounds of ${Seconds}s):"
Conns_Title=$(tr ' ' '/' <<< "${Connections[*]}" | sed 's|/| / |g')
echo "| configuration | requests per server CPU-second, ratio to nginx, $Conns_Title connections | p99 ours / nginx at ${Connections[0]} |"
echo "|---|---|---|"
for K in "${!Configs[@]}"; do
  Config=${Configs[$K]}
  if [[ $Config == default ]]; then Title="default (text log to a file)"; else Title="\`$Config\`"; fi
  Ratios=()
  for C in "${Connections[@]}"; do
    Ratios+=("$(Ratio "$(Median "$K" ours "$C" 7)" "$(Median "$K" nginx "$C" 7)")")
  done
  P99_Ours=$(Median "$K" ours "${Connections[0]}" 6); P99_Nginx=$(Median "$K" nginx "${Connections[0]}" 6)
  echo "| $Title | $(tr ' ' '/' <<< "${Ratios[*]}" | sed 's|/| / |g') | $(awk -v o="$P99_Ours" -v n="$P99_Nginx" 'BEGIN { printf "%.3g / %.3g ms", o, n }') |"
done
for K in "${!Configs[@]}"; do
  [[ ${Configs[$K]} == *--records* ]] || continue
  awk -v k="$K" -v c="${Configs[$K]}" -v r="$Rounds" '$1 == k { s += $2; n += $3; w += $4; t += $5 }
    END { printf "`%s` over %d rounds: %d records stored, %d counted not stored (%.2f%%); answers slowed %d times, %d s in all\n", c, r, s, n, (s + n > 0 ? 100 * n / (s + n) : 0), w, t }' "$Stores"
done

if [[ $Memory == 1 ]]; then
  echo
  # A fresh server, so that the counts are its own; its log (400 MB for a million
  # requests) is discarded. The first 10,000 requests come over one connection, the rest
  # from wrk for as long as a million takes.
  Start_Ours default /dev/null
  "$Device" --url "http://127.0.0.1:$Our_Port/portico" --count 10000 --concurrency 1 \
    Session_Id=S-1 Message_Type=1 Card_Id=1234567 door=front > /dev/null
  Rss_10k=$(Rss_Kib "$Our_Pid")
  Sent=10000
  while (( Sent < 1000000 )); do
    Out=$("${Load_Pin[@]}" wrk -t"$Threads" -c32 -d10s "http://127.0.0.1:$Our_Port$Query")
    Sent=$(( Sent + $(awk '/requests in/ { print $1 }' <<< "$Out") ))
  done
  Rss_1m=$(Rss_Kib "$Our_Pid")
  echo "our RSS after 10,000 requests: $Rss_10k KiB; after $Sent: $Rss_1m KiB ($(awk -v a="$Rss_1m" -v b="$Rss_10k" 'BEGIN { printf "%+.1f%%", (a / b - 1) * 100 }'))"

  for Name in nginx ours; do
    Port=$Our_Port; [[ $Name == nginx ]] && Port=$Nginx_Port
    read -r -a Pids <<< "$(Pids_Of "$Name")"
    Before=$(Rss_Kib "${Pids[@]}")
    python3 - "$Port" "$Query" 10000 "$Dir/idle-$Name.ready" <<'PY' &
import os, socket, sys, time
port, query, count, ready = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
request = f"GET {query} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    reply = b""
    while not reply.endswith(b"</RL_END>"):
        chunk = s.recv(4096)
        if not chunk: raise SystemExit("connection closed")
        reply += chunk
    held.append(s)
open(ready, "w").close()
time.sleep(600)
PY
    Holder=$!
    for _ in $(seq 600); do [[ -e $Dir/idle-$Name.ready ]] && break; sleep 0.1; done
    # Once just after the last has been answered, and once they have all been idle for
    # longer than our server's Park_After (2 s), when it has given back their read buffers.
    sleep 1
    After=$(Rss_Kib "${Pids[@]}")
    sleep 2.5
    Parked=$(Rss_Kib "${Pids[@]}")
    echo "$Name RSS: $Before KiB before, $After KiB holding 10,000 idle keep-alive connections ($(awk -v a="$After" -v b="$Before" 'BEGIN { printf "%.2f", (a - b) / 10000 }') KiB per connection), $Parked KiB 2.5 s later ($(awk -v a="$Parked" -v b="$Before" 'BEGIN { printf "%.2f", (a - b) / 10000 }') KiB per connection)"
    kill "$Holder"; wait "$Holder" 2>/dev/null || true
  done
fi
