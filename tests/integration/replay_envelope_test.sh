#!/usr/bin/env bash
# Replay and envelope replies end to end on loopback: a capture recorded from curl is
# replayed by portico-device against the real server, whose log must equal
# portico-decode's reading of the capture; and the server's reply envelopes, plain and
# enciphered, reach portico-device with their commands, including one queued meanwhile.
set -uo pipefail
server=$1
device=$2
decode=$3
root=$4
source "$(dirname "$0")/server_harness.sh"

wait_lines() { # FILE N: until FILE has N lines (or 5 s)
  for _ in $(seq 100); do [ "$(wc -l < "$1")" -ge "$2" ] && break; sleep 0.05; done
}

# --- A capture of several requests in every form, recorded from curl by the server ------
forms=(
  "query|--get --data-urlencode Session_Id=Q-1 --data-urlencode Card_Id=42 --data-urlencode yer=çı"
  "form|--data Session_Id=F-1&Log_Count=3&door=1"
  "block|--data-urlencode b_urlencoded=Session_Id=FB-1&Message_Type=2&note=x"
  "multipart|-F SA=M-1 -F RC=16 -F zz=kept"
  "multipart block|-F b=Session_Id=MB-1&Card_Id=7&who=me"
  "chunked multipart|-H Transfer-Encoding:chunked -F SA=CH-1 -F LE=21 -F extra=1"
)
start recorder --capture "$work/morning.http"
curl_url="http://127.0.0.1:$port/portico"
for row in "${forms[@]}"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  curl -sS -o /dev/null --max-time 10 ${row#*|} "$curl_url" || bad "curl ${row%%|*}"
done
kill -TERM "$recorder_pid"; wait "$recorder_pid"

"$decode" "$work/morning.http" > "$work/decoded.txt" || bad "decode of the capture"
records=$(grep -c "^Device Params: $" "$work/decoded.txt")
check "capture holds every request" "$records" "${#forms[@]}"

# --- Replay one by one: the server logs exactly what decode read ------------------------
start target --show-fields
"$device" --replay "$work/morning.http" --url "http://127.0.0.1:$port/elsewhere" \
  > "$work/device.out" 2> "$work/device.err"
check "replay exit" "$?" 0
check "replay replies" "$(grep -c '^HTTP/1.1 200 OK$' "$work/device.out")" "${#forms[@]}"
check "replay names each request" \
  "$(grep -c '^-- request [0-9]*: .*morning.http, byte offset [0-9]* --$' "$work/device.out")" \
  "${#forms[@]}"
# Each server entry starts with its header line (time, peer, request) and ends with an
# empty line and the reply text, which decode does not print.
wait_lines "$work/target.out" "$(( $(wc -l < "$work/decoded.txt") + 3 * ${#forms[@]} ))"
reply='<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>'
header_re='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12}  127\.0\.0\.1:[0-9]+  (POST|GET) '
check "a header line per replayed request" "$(grep -cE "$header_re" "$work/target.out")" "${#forms[@]}"
# Entries of requests on different connections may reach the log in either order (each
# is written once its reply has left): the same lines are compared, in sorted order.
grep -vx -e '' -e "$reply" "$work/target.out" | grep -vE "$header_re" | LC_ALL=C sort > "$work/logged.txt"
grep -vx -e '' "$work/decoded.txt" | LC_ALL=C sort > "$work/decoded-lines.txt"
if cmp -s "$work/logged.txt" "$work/decoded-lines.txt"; then ok; else
  bad "replayed log differs from the capture's decode: $(diff "$work/decoded-lines.txt" "$work/logged.txt" | head -20)"
fi

# --- Replay as a load: cycles through the capture, same summary and status -------------
"$device" --replay "$work/morning.http" --url "http://127.0.0.1:$port/" --count 20 \
  --concurrency 3 > "$work/load.out" 2> "$work/load.err"
check "load replay exit" "$?" 0
check "load replay statuses" "$(grep '^replies by status:' "$work/load.out")" \
  "replies by status:    200: 20"

# --- Replay refuses a torn capture before sending anything ------------------------------
head -c -5 "$work/morning.http" > "$work/torn.http"
"$device" --replay "$work/torn.http" --url "http://127.0.0.1:$port/" > /dev/null 2> "$work/torn.err"
check "torn capture exit" "$?" 2
grep -q "torn.http: request ${#forms[@]} (byte [0-9]*): torn request: " "$work/torn.err" && ok ||
  bad "torn capture message: $(cat "$work/torn.err")"

# --- Envelope replies, plain and enciphered, with a command queued meanwhile ------------
printf 'OPEN 1\r\nSAY\tHI\r\n\r\n' > "$work/commands.txt"
envelopes=(
  "plain|"
  "enciphered|--crypto --password pw42"
)
for row in "${envelopes[@]}"; do
  name=${row%%|*}
  # shellcheck disable=SC2206 # the options are split on purpose
  opts=(${row#*|})
  printf 'OPEN 1\r\nSAY\tHI\r\n\r\n' > "$work/commands.txt"
  start "env$RANDOM" --reply-commands "$work/commands.txt" "${opts[@]}"
  "$device" --url "http://127.0.0.1:$port/" "${opts[@]}" Session_Id=RT-1 > "$work/env.out" 2>&1
  check "$name exit" "$?" 0
  check "$name commands" "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" \
    "$(printf '%s\n' '-- reply commands: 2 --' 'OPEN 1' 'SAY\tHI')"
  if [ "$name" = plain ]; then
    check "plain body" "$(sed -n '2,6p' "$work/env.out" | tr -d '\r')" \
      "$(printf '%s\n' '<Session_Id>RT-1</>' '{' 'OPEN 1' "$(printf 'SAY\tHI')" '}')"
  else
    # The request itself goes plain (a query string carries no block), and the tool says so.
    check "$name: plain request said" \
      "$(grep -c '^portico-device: warning: --crypto has no effect with --form query' "$work/env.out")" 1
    grep -v '^portico-device: warning: ' "$work/env.out" | sed -n 2p | grep -qx '[0-9A-F]\+' && ok ||
      bad "enciphered body not hex"
  fi
  # Queued while the server runs: the next reply carries it too.
  sleep 0.2
  printf 'BEEP 3\n' >> "$work/commands.txt"
  "$device" --url "http://127.0.0.1:$port/" "${opts[@]}" Session_Id=RT-2 > "$work/env.out" 2>&1
  check "$name queued command" "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" \
    "$(printf '%s\n' '-- reply commands: 3 --' 'OPEN 1' 'SAY\tHI' 'BEEP 3')"
done

# --- The password off the command line: the server reads it from a file (as the service
# does from its credential), portico-device from the environment; ps shows neither.
printf 'OPEN 1\n' > "$work/commands.txt"
printf 'pw-from-file\r\n' > "$work/password"
chmod 600 "$work/password"
start secret --reply-commands "$work/commands.txt" --crypto --password-file "$work/password"
case "$(ps -o args= -p "$secret_pid")" in
  *pw-from-file*) bad "the password is on the server's command line" ;;
  *) ok ;;
esac
PORTICO_PASSWORD=pw-from-file "$device" --url "http://127.0.0.1:$port/" --crypto \
  Session_Id=PW-1 > "$work/env.out" 2>&1
check "password from a file and the environment" \
  "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" "$(printf '%s\n' '-- reply commands: 1 --' 'OPEN 1')"
check "nothing said of the password" "$(grep -c pw-from-file "$work/secret.err" "$work/env.out" | grep -vc ':0$')" 0

# --- A commands file that cannot be read: said once, the server keeps answering ----------
start unreadable --reply-commands "$work/missing.txt"
for n in 1 2 3; do
  "$device" --url "http://127.0.0.1:$port/" Session_Id=U-$n > "$work/env.out" 2>&1
  check "unreadable file, request $n" "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" \
    '-- reply commands: 0 --'
done
check "unreadable file said once" "$(grep -c 'missing.txt cannot be read' "$work/unreadable.err")" 1
printf 'LATE\n' > "$work/missing.txt"
sleep 0.2
"$device" --url "http://127.0.0.1:$port/" Session_Id=U-4 > "$work/env.out" 2>&1
check "file readable again" "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" \
  "$(printf '%s\n' '-- reply commands: 1 --' 'LATE')"


# --- Commands files that would hold the server up: each refused and said at the start;
# the server listens, answers with no commands and stops on SIGTERM. Before the bounds
# /dev/zero and the FIFO kept it from listening (and from stopping), the 200 MB file made
# a 73 MB reply.
mkfifo "$work/fifo"
ln -s /dev/zero "$work/zero"
yes OPEN | head -c 200000000 > "$work/open-lines.txt"
head -c 50000000 /dev/zero | tr '\0' A > "$work/one-line.txt"
hostile=(
  "zero|it is a character device; only a regular file is read"
  "fifo|it is a FIFO; only a regular file is read"
  "open-lines.txt|it holds 200000000 bytes; at most 1048576 are read"
  "one-line.txt|it holds 50000000 bytes; at most 1048576 are read"
)
for row in "${hostile[@]}"; do
  file=${row%%|*}
  start hostile --reply-commands "$work/$file"
  grep -qF "the reply commands file $work/$file is refused (${row#*|})" "$work/hostile.err" &&
    ok || bad "$file: refusal not said: $(head -c 600 "$work/hostile.err")"
  "$device" --url "http://127.0.0.1:$port/" Session_Id=H-1 > "$work/env.out" 2>&1
  check "$file: reply without commands" "$(sed -n '/^-- reply commands/,$p' "$work/env.out")" \
    '-- reply commands: 0 --'
  kill -TERM "$hostile_pid"
  wait "$hostile_pid"
  check "$file: stopped by SIGTERM" "$?" 0
done
rm -f "$work/open-lines.txt" "$work/one-line.txt"

finish
