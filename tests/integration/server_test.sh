#!/usr/bin/env bash
# portico-server --headless end to end on loopback, with real clients: curl in every
# request form, portico-device in every form plain and enciphered, concurrent
# connections, delays, stopping with requests pending, IPv6 and bad input.
set -uo pipefail
server=$1
device=$2
source "$(dirname "$0")/server_harness.sh"

reply='<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>'
sep=$(printf -- '-%.0s' $(seq 128))

# Each request's entry starts with a header line (and a refused or lost request has one
# line of its own), both beginning with the local time and the peer; the entries' own
# lines and those lines are checked apart.
summary_re='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}  (127\.0\.0\.1|\[::1\]):[0-9]+  '
entry_lines() { grep -Ev "$summary_re" "$work/$1.out"; }
summary_lines() { grep -E "$summary_re" "$work/$1.out" | sed -E "s/$summary_re//"; }

# The entry lines added since the last call, once N of them are there.
declare -A seen seen_summaries
new_log() { # NAME N
  local name=$1 n=$2 from=$(( ${seen[$1]:-0} + 1 ))
  for _ in $(seq 100); do
    [ "$(entry_lines "$name" | wc -l)" -ge $(( from - 1 + n )) ] && break; sleep 0.05
  done
  entry_lines "$name" | sed -n "${from},$(( from - 1 + n ))p" > "$work/new.log"
  seen[$name]=$(( from - 1 + n ))
}
# The next summary lines (time and peer left out) are the expected ones.
check_summaries() { # what NAME expected
  local name=$2 n from=$(( ${seen_summaries[$2]:-0} + 1 ))
  n=$(printf '%s\n' "$3" | wc -l)
  for _ in $(seq 100); do
    [ "$(summary_lines "$name" | wc -l)" -ge $(( from - 1 + n )) ] && break; sleep 0.05
  done
  seen_summaries[$name]=$(( from - 1 + n ))
  check "$1" "$(summary_lines "$name" | sed -n "${from},$(( from - 1 + n ))p")" "$3"
}
check_log() { # what NAME expected: the next lines of NAME's log are the expected ones
  new_log "$2" "$(printf '%s\n' "$3" | wc -l)"
  check "$1" "$(cat "$work/new.log")" "$3"
}
entry() { # the lines of one entry with the given user parameter lines
  if [ $# -gt 0 ]; then printf '%s\n' "User Params: " "---------------------" "$@"; fi
  printf '%s\n' "$sep" "" "$reply"
}
headers() { # curl's header dump without Date, CRs removed, sorted
  tr -d '\r' < "$1" | grep -v '^Date: ' | grep -v '^$' | sort
}

start plain
url="http://127.0.0.1:$port/portico"
plain_port=$port

# GET with a query: exact headers and body, exact log entry.
curl -sS --max-time 10 -D "$work/h" -o "$work/b" "$url?Session_Id=S-1&Card_Id=42&door=front&yer=%C3%A7"
check "GET headers" "$(headers "$work/h")" "$(printf '%s\n' 'Connection: keep-alive' 'Content-Length: 49' \
  'Content-Type: text/file; charset=ISO-8859-9' 'HTTP/1.1 200 OK' 'Server: Portico_Test' | sort)"
grep -q '^Date: .* GMT' "$work/h" && ok || bad "GET has no HTTP date"
check "GET body" "$(cat "$work/b")" "$reply"
check_log "GET log" plain "$(entry '-> door = front' '-> yer = ç')"
check_summaries "GET header line" plain 'GET /portico  200  0 B  query  plain  Session_Id=S-1  Card_Id=42'

# url-encoded POST: form fields first, then the query's; an escaped "=" separates too.
curl -sS --max-time 10 -o "$work/b" --data 'Session_Id=F-1&note=a%3Db&x=1+2' "$url?door=1"
check "form body" "$(cat "$work/b")" "$reply"
check_log "form log" plain "$(entry '-> note = a=b' '-> x = 1 2' '-> door = 1')"
check_summaries "form header line" plain 'POST /portico  200  31 B  form  plain  Session_Id=F-1'

# multipart over 1 KiB, asking for 100-continue as older curls do by themselves: it comes
# at once.
head -c 3000 /dev/urandom > "$work/data.bin"
curl -sS -v --max-time 10 -o "$work/b" -H 'Expect: 100-continue' -F SA=M-1 -F "DT=@$work/data.bin" "$url?door=2" 2> "$work/v"
grep -q '< HTTP/1.1 100 Continue' "$work/v" && ok || bad "multipart: no 100 Continue"
check "multipart body" "$(cat "$work/b")" "$reply"
check_log "multipart log" plain "$(entry '-> door = 2')"
summary_lines plain | sed -n 3p | grep -qE '^POST /portico  200  3[0-9]{3} B  multipart  plain  Session_Id=M-1$' && ok ||
  bad "multipart header line: $(summary_lines plain | sed -n 3p)"
seen_summaries[plain]=3

# HEAD: same headers, Content-Length 0, no body; logged like any other request.
curl -sS --max-time 10 -I "$url?head=1" > "$work/h"
check "HEAD headers" "$(headers "$work/h")" "$(printf '%s\n' 'Connection: keep-alive' 'Content-Length: 0' \
  'Content-Type: text/file; charset=ISO-8859-9' 'HTTP/1.1 200 OK' 'Server: Portico_Test' | sort)"
check_log "HEAD log" plain "$(entry '-> head = 1')"
check_summaries "HEAD header line" plain 'HEAD /portico  200  0 B  query  plain'

# PUT: the component's 405, a line of its own and no entry (the next entry follows
# directly).
code=$(curl -sS --max-time 10 -X PUT -D "$work/h" -o /dev/null -w '%{http_code}' "$url?put=1")
check "PUT status" "$code" 405
grep -q '^Allow: GET, HEAD, POST' <(tr -d '\r' < "$work/h") && ok || bad "PUT: no Allow header"

# HTTP/1.0 closes unless asked to keep alive.
curl -sS --max-time 10 --http1.0 -D "$work/h" -o /dev/null "$url?v=10"
grep -qi '^Connection: close' <(tr -d '\r' < "$work/h") && ok || bad "HTTP/1.0 not closed: $(cat "$work/h")"
curl -sS --max-time 10 --http1.0 -H 'Connection: keep-alive' -D "$work/h" -o /dev/null "$url?v=10k"
grep -qi '^Connection: keep-alive' <(tr -d '\r' < "$work/h") && ok || bad "HTTP/1.0 keep-alive: $(cat "$work/h")"
check_log "PUT not logged, HTTP/1.0 logged" plain "$(entry '-> v = 10'; entry '-> v = 10k')"
check_summaries "PUT rejected" plain "$(printf '%s\n' '405  rejected: method PUT not allowed' \
  'GET /portico  200  0 B  query  plain' 'GET /portico  200  0 B  query  plain')"

# Several connections at once: each gets its reply and its own, unmixed entry.
for i in $(seq 1 20); do
  curl -sS --max-time 10 -o "$work/c$i" "$url?n=$i" &
done
wait $(jobs -p | grep -v -x -F "$(printf '%s\n' "${pids[@]}")") 2>/dev/null
for i in $(seq 1 20); do check "concurrent reply $i" "$(cat "$work/c$i")" "$reply"; done
new_log plain 120; mv "$work/new.log" "$work/concurrent"
for _ in $(seq 20); do seen_summaries[plain]=$(( ${seen_summaries[plain]} + 1 )); done
python3 - "$work/concurrent" "$sep" "$reply" <<'PY' && ok || bad "concurrent entries mixed"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]
sep, reply = sys.argv[2], sys.argv[3]
seen = []
for k in range(0, len(lines), 6):  # the header lines left out
    e = lines[k:k + 6]
    assert e[:2] == ["User Params: ", "-" * 21] and e[3:] == [sep, "", reply], e
    assert e[2].startswith("-> n = "), e
    seen.append(int(e[2][7:]))
assert sorted(seen) == list(range(1, 21)), seen
PY

# Bad input: its status, then the server still serves.
python3 - "$plain_port" > "$work/raw" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.sendall(b"THIS IS NOT HTTP\r\n\r\n")
print(s.recv(1000).split(b"\r\n")[0].decode())
PY
check "malformed request" "$(cat "$work/raw")" "HTTP/1.1 400 Bad Request"
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H "X-Big: $(head -c 9000 /dev/zero | tr '\0' a)" "$url")
check "head over 8 KiB" "$code" 431
check "still serving" "$(curl -sS --max-time 10 "$url?after=bad")" "$reply"
check_log "bad input not logged" plain "$(entry '-> after = bad')"
check_summaries "bad input rejected" plain "$(printf '%s\n' '400  rejected: malformed request: bad version' \
  '431  rejected: request head over 8192 bytes' 'GET /portico  200  0 B  query  plain')"

# IPv6 on ::1, where the host has it.
if python3 -c 'import socket; socket.create_connection(("::1", '"$plain_port"'), timeout=2)' 2>/dev/null; then
  check "IPv6" "$(curl -sS --max-time 10 "http://[::1]:$plain_port/?v6=1")" "$reply"
  check_log "IPv6 log" plain "$(entry '-> v6 = 1')"
  grep -qE '^[0-9-]+ [0-9:.]+  \[::1\]:[0-9]+  GET /  200' "$work/plain.out" && ok || bad "IPv6 header line"
else
  echo "note: no IPv6 loopback here, IPv6 not tested" >&2
fi

# Body beyond --max-body: 413 without reading it all.
start limited --max-body 1024
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/octet-stream' \
  --data-binary "@$work/data.bin" "http://127.0.0.1:$port/")
check "body over --max-body" "$code" 413
check_summaries "413 said" limited '413  rejected: body over the limit of 1024 bytes'
check "still serving after 413" "$(curl -sS --max-time 10 "http://127.0.0.1:$port/")" "$reply"

# portico-device in every form: plain forms to a plain server, enciphered ones to a
# server with the cipher on; --json shows what each request carried.
start devplain --json --password gizli
devplain_port=$port
start devcrypto --json --crypto --password gizli
devcrypto_port=$port
forms=(query block form form-block multipart multipart-block)
for crypto in "" "--crypto"; do
  p=$devplain_port; [ -n "$crypto" ] && p=$devcrypto_port
  for form in "${forms[@]}"; do
    "$device" --url "http://127.0.0.1:$p/portico" --form "$form" $crypto --password gizli \
      "Session_Id=$form$crypto" Card_Id=42 'Log_Time=2026-12-14 10:11:12' Data=00FF7F door=1 \
      > "$work/dev.txt" || bad "portico-device $form $crypto failed"
    grep -q '^HTTP/1.1 200 OK$' "$work/dev.txt" && ok || bad "portico-device $form $crypto: $(cat "$work/dev.txt")"
  done
done
for _ in $(seq 100); do
  [ "$(cat "$work/devplain.out" "$work/devcrypto.out" | wc -l)" -ge 12 ] && break; sleep 0.05
done
python3 - "$work/devplain.out" "$work/devcrypto.out" <<'PY' && ok || bad "portico-device records"
import json, re, sys
forms = ["query", "block", "form", "form-block", "multipart", "multipart-block"]
for path, crypto in zip(sys.argv[1:], ["", "--crypto"]):
    rows = [json.loads(l) for l in open(path, encoding="utf-8")]
    assert len(rows) == 6, (path, len(rows))
    for row, form in zip(rows, forms):
        want = {"Status": 200, "Peer_Address": "127.0.0.1", "Session_Id": form + crypto,
                "Card_Id": 42, "Log_Time": "2026-12-14T10:11:12.000", "Data": "00FF7F"}
        got = {k: row[k] for k in want}
        assert got == want, (got, want)
        assert ["door", "1"] in row["User_Params"], row["User_Params"]
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", row["Time_Received"]), row
PY

# A 2 s delay: no reply before 2 s, nothing logged before it, other connections are
# delayed side by side rather than one after the other (which would take 6 s; the bound
# leaves a busy machine 3 s of slack).
start delayed --delay 2
start_ns=$(date +%s%N)
for i in 1 2 3; do
  curl -sS --max-time 10 -o "$work/d$i" -w '%{time_total}' "http://127.0.0.1:$port/?d=$i" > "$work/t$i" &
done
sleep 0.5
check "nothing logged during the delay" "$(wc -l < "$work/delayed.out")" 0
wait $(jobs -p | grep -v -x -F "$(printf '%s\n' "${pids[@]}")") 2>/dev/null
elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
for i in 1 2 3; do
  check "delayed reply $i" "$(cat "$work/d$i")" "$reply"
  python3 -c "import sys; sys.exit(0 if float('$(cat "$work/t$i")') >= 2.0 else 1)" && ok || bad "reply $i before 2 s"
done
[ "$elapsed_ms" -lt 5000 ] && ok || bad "three 2 s delays took ${elapsed_ms} ms: served one after the other"

# A block enciphered under another password: the notice ends the header line and is a
# line of its request's entry.
password_notice='the enciphered block "b" deciphered to nothing: is the password the device'"'"'s? (--password or --password-file; the window: "Device Password")'
start wrongpw --crypto --password right
"$device" --url "http://127.0.0.1:$port/" --form block --crypto --password wrong Session_Id=W-1 \
  > /dev/null 2>&1
check_summaries "enciphered block header line" wrongpw \
  "GET /  200  0 B  query+b  enciphered  -- $password_notice"
new_log wrongpw 3
check "decipher failure in its entry" "$(cat "$work/new.log")" "$(printf '%s\n' "$sep" "" "$reply")"
new_log wrongpw 1
check "decipher failure notice" "$(cat "$work/new.log")" "-- $password_notice"
check "nothing said on standard error" "$(grep -c deciphered "$work/wrongpw.err")" 0

# Cipher settings that disagree, with the device as it sends: enciphered requests to a
# server without --crypto, and plain blocks to one with it. Every form that carries a
# block or parts is named with the setting to look at; plain ones without a block say
# nothing either way.
off_notice='looks enciphered but the cipher is off: start with --crypto (the window: "Kriptolu işlem yap")'
plain_notice='deciphered to nothing and does not look enciphered: does the device encipher? If not, start without --crypto (the window: untick "Kriptolu işlem yap")'
start cipheroff --password gizli
start cipheron --crypto --password gizli
cipheron_port=$port
cipheroff_port=$(sed -n 's/^listening on 0\.0\.0\.0 port \([0-9]*\) and .*$/\1/p' "$work/cipheroff.err")
for form in block form-block multipart multipart-block query; do
  "$device" --url "http://127.0.0.1:$cipheroff_port/" --form "$form" --crypto --password gizli \
    Session_Id=E-1 Message_Type=1 Device_Id=7 > /dev/null 2>&1
  "$device" --url "http://127.0.0.1:$cipheron_port/" --form "$form" Session_Id=P-1 \
    Message_Type=1 Device_Id=7 > /dev/null 2>&1
done
# The summary lines as they come (an enciphered body's length varies with its bytes'
# escapes: it is matched, not compared).
for _ in $(seq 100); do
  [ "$(summary_lines cipheroff | wc -l)" -ge 5 ] && [ "$(summary_lines cipheron | wc -l)" -ge 5 ] && break
  sleep 0.05
done
python3 - "$(summary_lines cipheroff)" "$(summary_lines cipheron)" "$off_notice" "$plain_notice" <<'PY' \
  && ok || bad "cipher settings that disagree: $(summary_lines cipheroff; summary_lines cipheron)"
import re, sys
off, on, off_notice, plain_notice = sys.argv[1].splitlines(), sys.argv[2].splitlines(), *sys.argv[3:]
plain_notice_many = plain_notice.replace("does not look", "do not look")
off_many = off_notice.replace("looks", "look")
B = r"\d+ B"
want_off = [f'GET /  200  0 B  query+b  plain  -- the block "b" {off_notice}',
            f'POST /  200  {B}  form+b_urlencoded  plain  -- the block "b_urlencoded" {off_notice}',
            f'POST /  200  {B}  multipart  plain  Session_Id=.*  -- the parts "SA", "MT" and "DI" {off_many}',
            f'POST /  200  {B}  multipart+b  plain  -- the part "b" {off_notice}',
            'GET /  200  0 B  query  plain  Message_Type=1 Read_Card  Device_Id=7  Session_Id=E-1']
want_on = [f'GET /  200  0 B  query+b  enciphered  -- the block "b" {plain_notice}',
           f'POST /  200  {B}  form+b_urlencoded  enciphered  -- the block "b_urlencoded" {plain_notice}',
           f'POST /  200  {B}  multipart  enciphered  -- the parts "SA", "MT" and "DI" {plain_notice_many}',
           f'POST /  200  {B}  multipart+b  enciphered  -- the part "b" {plain_notice}',
           'GET /  200  0 B  query  plain  Message_Type=1 Read_Card  Device_Id=7  Session_Id=P-1']
# A one-digit part enciphered is the cipher's shortest text, which holds no control
# character with odds of about 0.7 %: such a part may go unnamed, the others are named.
PARTS = 'the parts "SA", "MT" and "DI" look'
SOME_PARTS = r'the parts? "(?:SA|MT|DI)"(?:(?:, | and )"(?:SA|MT|DI)")* looks?'
def pattern(line):  # the literal text, with the body length and the garbage Session_Id free
    return re.escape(line).replace(re.escape(B), B).replace(re.escape("Session_Id=.*"), "Session_Id=.*") \
        .replace(re.escape(PARTS + " enciphered"), SOME_PARTS + " enciphered")
for got, want in ((off, want_off), (on, want_on)):
    assert len(got) == len(want), got
    for line, w in zip(got, want):
        assert re.fullmatch(pattern(w), line), (line, w)
PY
check "the notices are lines of their entries too" \
  "$(grep -c -- '^-- the .* the cipher is off: start with --crypto' "$work/cipheroff.out") $(grep -c -- '^-- .*start without --crypto' "$work/cipheron.out")" "4 4"

# A delay text that is not a whole number is refused at start.
"$server" --headless --port 0 --delay 1s > /dev/null 2> "$work/baddelay.err"
check "bad delay status" "$?" 2
grep -q '^portico-server: --delay must be a whole number of seconds (got "1s")$' "$work/baddelay.err" && ok ||
  bad "bad delay message: $(cat "$work/baddelay.err")"

# Stop with requests pending on an hour's delay: SIGTERM ends it within a second, exit 0,
# and the waiting clients see their connections closed.
start hour --delay 3600
for i in 1 2 3; do curl -sS --max-time 10 -o /dev/null "http://127.0.0.1:$port/?h=$i" 2>/dev/null & done
sleep 0.3
stop_ns=$(date +%s%N)
kill -TERM "$hour_pid"
wait "$hour_pid"; rc=$?
stop_ms=$(( ($(date +%s%N) - stop_ns) / 1000000 ))
check "SIGTERM exit status" "$rc" 0
[ "$stop_ms" -lt 1000 ] && ok || bad "stop with pending requests took ${stop_ms} ms"
wait $(jobs -p | grep -v -x -F "$(printf '%s\n' "${pids[@]}")") 2>/dev/null

# SIGINT on the plain server: exit 0.
kill -INT "$plain_pid"; wait "$plain_pid"; check "SIGINT exit status" "$?" 0

# A port in use: exit 1 and the port named; bad usage: exit 2.
"$server" --headless --port "$devplain_port" > /dev/null 2> "$work/busy.err"
check "port in use status" "$?" 1
grep -q "$devplain_port" "$work/busy.err" && ok || bad "port in use message: $(cat "$work/busy.err")"
"$server" --headless --port 70000 > /dev/null 2>&1; check "bad port status" "$?" 2
"$server" > /dev/null 2> "$work/nowin.err"; check "no --headless status" "$?" 2
grep -q -- '--headless' "$work/nowin.err" && ok || bad "no --headless message"

finish
