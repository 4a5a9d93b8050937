#!/usr/bin/env bash
# The record store as a user meets it: portico-server --records with a capture, fed by
# portico-device in every form and by curl; `sqlite3 FILE` reads the rows; the capture
# refilled by portico-decode --records gives the same rows; a kill -9 keeps what was
# written before the last batch; a store that is not ours is refused; a second server on
# one store is refused; a store deleted or replaced under the server is said and counted,
# and another program's file put in its place is left as it was.
#
#   records_test.sh SERVER DEVICE DECODE
set -uo pipefail
server=$1 device=$2 decode=$3
source "$(dirname "$0")/server_harness.sh"

db=$work/live.db
start live --records "$db" --capture "$work/cap.http"
grep -q "keeping records in $db" "$work/live.err" || bad "no line naming the store: $(cat "$work/live.err")"
url=http://127.0.0.1:$port/portico
for form in query block form form-block multipart multipart-block; do
  "$device" --url "$url" --form "$form" Message_Type=1 Device_Id=7 Card_Id=4411 Reader_Num=2 \
    Session_Id="S-$form" door=front > /dev/null || bad "portico-device --form $form"
done
"$device" --url "$url" Message_Type=3 Device_Id=8 Log_Event=21 Log_Time="2026-12-15 09:12:00" \
  Session_Id=log > /dev/null || bad "portico-device log record"
# Device text that tries SQL and markup: stored as sent.
curl -sS -o /dev/null "$url?Device_Id=9&Session_Id=x%27);drop%20table%20records;--&note=%3Cscript%3E"
kill -TERM "$live_pid"; wait "$live_pid"
grep -q "records: 8 stored in $db, 0 not stored" "$work/live.err" ||
  bad "closing line: $(cat "$work/live.err")"

q() { sqlite3 -batch -noheader -separator '|' "$1" "$2"; }
check "rows" "$(q "$db" 'select count(*) from records')" 8
check "card 4411 got through, in every form" \
  "$(q "$db" "select count(*) from records where Card_Id = 4411 and Status = 200")" 6
check "forms" "$(q "$db" "select group_concat(Form || '/' || Block, ' ') from records where Device_Id = 7")" \
  "query/none query/b form/none form/b_urlencoded multipart/none multipart/b"
check "the log record" "$(q "$db" "select Message_Type, Log_Event, Log_Time, Session_Id from records where Device_Id = 8")" \
  "3|21|2026-12-15T09:12:00.000|log"
check "hostile text kept as sent" "$(q "$db" "select Session_Id, json_extract(User_Params, '\$[0][1]') from records where Device_Id = 9")" \
  "x');drop table records;--|<script>"
check "the whole record is JSON" "$(q "$db" "select json_extract(Record, '\$.Password') from records where Device_Id = 8")" '********'
check "peer and time" "$(q "$db" "select count(*) from records where Peer_Address = '127.0.0.1' and Time_Received like '____-__-__T__:__:__.___Z'")" 8
check "each row points at its request in the capture" \
  "$(q "$db" "select count(*) from records where Capture_File = '$work/cap.http' and Capture_Offset >= 0")" 8
# The offsets are where the capture's requests begin: the first is 0, each later one further.
check "offsets rise" "$(q "$db" "select group_concat(Capture_Offset > 0, '') from records order by Id")" 01111111

# The capture refilled into a new store: the same rows but for when and from whom.
"$decode" --records "$work/refill.db" "$work/cap.http" 2> "$work/decode.err" || bad "portico-decode --records: $(cat "$work/decode.err")"
grep -q "8 records stored in $work/refill.db" "$work/decode.err" || bad "decode's line: $(cat "$work/decode.err")"
columns="Id, Method, Path, Status, Form, Block, Enciphered, Undeciphered, Message_Type, Device_Id, Session_Id, Card_Id, Reader_Num, Log_Time, Log_Event, User_Params, Notice, Record, Reply, Capture_File, Capture_Offset"
check "refilled rows equal the live ones" \
  "$(sqlite3 "$db" "attach '$work/refill.db' as r; select count(*) from (select $columns from main.records except select $columns from r.records)")" 0
check "refilled rows have no time or peer" \
  "$(q "$work/refill.db" "select count(*) from records where Time_Received = '' and Peer_Address = ''")" 8

# kill -9: what was written before the last batch interval is kept.
start killed --records "$work/killed.db"
"$device" --url "http://127.0.0.1:$port/" --count 500 --concurrency 4 Session_Id=load > /dev/null || bad "load"
sleep 1  # ten batch intervals
kill -KILL "$killed_pid"; wait "$killed_pid" 2>/dev/null
check "after kill -9" "$(q "$work/killed.db" 'select count(*) from records')" 500
# The next start continues the Ids after the rows already there.
start again --records "$work/killed.db"
"$device" --url "http://127.0.0.1:$port/" Session_Id=after > /dev/null || bad "send after restart"
kill -TERM "$again_pid"; wait "$again_pid";
check "Ids continue" "$(q "$work/killed.db" "select Id from records where Session_Id = 'after'")" 501

# A file that is not a record store is refused, and nothing is written to it.
sqlite3 "$work/other.db" 'create table t(x)'
before=$(md5sum < "$work/other.db")
"$server" --headless --port 0 --records "$work/other.db" > /dev/null 2> "$work/other.err"
check "refused" "$?" 1
grep -q "other.db" "$work/other.err" || bad "the refusal names the file: $(cat "$work/other.err")"
check "left as it was" "$(md5sum < "$work/other.db")" "$before"

# A second server on the same store is refused at start; the first writes on.
start first --records "$work/shared.db"
first_port=$port
"$server" --headless --port 0 --records "$work/shared.db" > /dev/null 2> "$work/second.err"
check "second server on one store" "$?" 1
grep -q "shared.db is in use by another process" "$work/second.err" ||
  bad "the refusal says why: $(cat "$work/second.err")"
"$device" --url "http://127.0.0.1:$first_port/" Session_Id=one > /dev/null || bad "send to the first"

# Deleted while the server runs: said, a new store at the path, the page still answers.
rm "$work/shared.db"
"$device" --url "http://127.0.0.1:$first_port/" --count 3 Session_Id=two > /dev/null || bad "send after rm"
kill -USR1 "$first_pid"  # looks at once instead of within the second
for _ in $(seq 100); do grep -qs "shared.db was deleted" "$work/first.err" && break; sleep 0.05; done
grep -q "shared.db was deleted; the .* records written to it since are not stored; writing to a new $work/shared.db" \
  "$work/first.err" || bad "deletion said: $(cat "$work/first.err")"
"$device" --url "http://127.0.0.1:$first_port/" Session_Id=three > /dev/null || bad "send to the new store"
kill -TERM "$first_pid"; wait "$first_pid"
check "the new store holds what came after" "$(q "$work/shared.db" "select count(*) from records where Session_Id = 'three'")" 1
stored=$(sed -n "s/^portico-server: records: \([0-9]*\) stored in .*shared.db, \([0-9]*\) not stored$/\1 \2/p" "$work/first.err")
check "the closing line counts every answered request" "$(( ${stored% *} + ${stored#* } ))" 5
check "what the closing line calls stored is in the file" "${stored% *}" "$(q "$work/shared.db" 'select count(*) from records')"

# Replaced by another program's database: nothing of the store reaches it, and SIGUSR1
# refuses it again.
start replaced --records "$work/mine.db"
"$device" --url "http://127.0.0.1:$port/" --count 5 Session_Id=before > /dev/null || bad "send before the replacement"
sqlite3 "$work/theirs.db" "create table t(x); insert into t values ('theirs')"
mv "$work/theirs.db" "$work/mine.db"
"$device" --url "http://127.0.0.1:$port/" --count 5 Session_Id=after > /dev/null || bad "send after the replacement"
kill -USR1 "$replaced_pid"
for _ in $(seq 100); do grep -qs "mine.db was replaced by another file" "$work/replaced.err" && break; sleep 0.05; done
grep -q "records are not stored until SIGUSR1" "$work/replaced.err" || bad "replacement said: $(cat "$work/replaced.err")"
check "their table, as it was" "$(sqlite3 "$work/mine.db" "select group_concat(name) from sqlite_schema; select x from t")" "t
theirs"
kill -USR1 "$replaced_pid"
for _ in $(seq 100); do grep -qs "SQLite database of another program" "$work/replaced.err" && break; sleep 0.05; done
grep -q "SQLite database of another program" "$work/replaced.err" || bad "reopen refuses it: $(cat "$work/replaced.err")"
kill -TERM "$replaced_pid"; wait "$replaced_pid"
grep -q "records: .* stored in $work/mine.db, .* not stored; $work/mine.db itself is another file now, not the store" \
  "$work/replaced.err" || bad "closing line after a replacement: $(cat "$work/replaced.err")"
check "their table, after the stop" "$(sqlite3 "$work/mine.db" "select x from t")" theirs

finish records
