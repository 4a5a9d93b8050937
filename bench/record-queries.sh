#!/usr/bin/env bash
# The web page's questions to a store of a million card reads, timed, with each set of
# the records table's indexes, and what each set costs the writer: the time to insert the
# million rows. The store is laid out by the program (portico-decode --records), filled by
# the sqlite3 shell with card reads as the server stores them (100 devices, 50,000 cards,
# ten a second, the compact record), and asked what the page's list, filters, counts and
# exports ask (records/filter_sql.cpp), each the best of three runs.
#
#   bench/record-queries.sh [DECODE] [ROWS]
#   defaults: build/release/tools/decode/portico-decode 1000000
#   INDEXES="all none with_time no_session" (the sets to measure, see Drop and Add below)
#   CACHE_KIB=2000 (the inserting connection's page cache, as PRAGMA cache_size = -KIB)
#   PAGE_SIZE= (a page size for the file other than the one it is laid out with)
set -euo pipefail
cd "$(dirname "$0")/.."
Decode=${1:-build/release/tools/decode/portico-decode}
Rows=${2:-1000000}
read -r -a Sets <<< "${INDEXES:-all none with_time no_session no_card}"
Dir=$(mktemp -d /dev/shm/record-queries.XXXXXX 2> /dev/null || mktemp -d)
trap 'rm -rf "$Dir"' EXIT

# The indexes a set leaves out of those the program lays out ("all").
Drop() {
  case $1 in
    all | with_time) ;;
    none) echo records_Device_Id records_Card_Id records_Session_Id ;;
    no_session) echo records_Session_Id ;;
    no_card) echo records_Card_Id ;;
    *) echo "unknown index set $1" >&2; exit 2 ;;
  esac
}

# What a set adds to them: the index on Time_Received the layout had before version 6.
Add() {
  case $1 in
    with_time) echo "CREATE INDEX records_Time_Received ON records (Time_Received)" ;;
  esac
}

Page='Id, Time_Received, Peer_Address, Peer_Port, Method, Path, Status, Form, Block, Enciphered,
  Undeciphered, Message_Type, Device_Id, Session_Id, Card_Id, Reader_Num, Log_Time, Log_Event,
  Notice, Carried, User_Params, Capture_File, Capture_Offset'
Mid=$(( Rows / 2 ))
# Row i was received at 2027-01-01 00:00:00 + i / 10 s.
At() { date -u -d "@$(( 1798761600 + $1 / 10 ))" +%Y-%m-%dT%H:%M:%S.000Z; }
From=$(At "$Mid")
To=$(At $(( Mid + 36000 )))  # an hour of it
First_To=$(At 36000)  # the file's first hour: the far end from where a page is read
Queries=(
  "newest page|SELECT $Page FROM records ORDER BY Id DESC LIMIT 51"
  "page deep in the file|SELECT $Page FROM records WHERE Id < $Mid ORDER BY Id DESC LIMIT 51"
  "one device|SELECT $Page FROM records WHERE Device_Id = 42 ORDER BY Id DESC LIMIT 51"
  "one card (20 reads)|SELECT $Page FROM records WHERE Card_Id = '4242' ORDER BY Id DESC LIMIT 51"
  "a card never seen|SELECT $Page FROM records WHERE Card_Id = '99999999' ORDER BY Id DESC LIMIT 51"
  "session prefix|SELECT $Page FROM records WHERE Session_Id >= 'S-42-1' AND Session_Id < 'S-42-2' ORDER BY Id DESC LIMIT 51"
  "an hour in the middle|SELECT $Page FROM records WHERE Time_Received >= '$From' AND Time_Received < '$To' ORDER BY Id DESC LIMIT 51"
  "a device in that hour|SELECT $Page FROM records WHERE Device_Id = 42 AND Time_Received >= '$From' AND Time_Received < '$To' ORDER BY Id DESC LIMIT 51"
  "the first hour|SELECT $Page FROM records WHERE Time_Received < '$First_To' ORDER BY Id DESC LIMIT 51"
  "message type (no index)|SELECT $Page FROM records WHERE Message_Type = 9 ORDER BY Id DESC LIMIT 51"
  "text found nowhere (no index)|SELECT $Page FROM records WHERE instr(User_Params, 'nowhere') OR instr(Session_Id, 'nowhere') ORDER BY Id DESC LIMIT 51"
  "counts at open|SELECT count(*), (SELECT count(*) FROM records WHERE Undeciphered > 0) FROM records"
  "export batch, whole records of a device|SELECT *, json(Record) FROM records WHERE Device_Id = 42 ORDER BY Id DESC LIMIT 501"
)

# Seconds sqlite3 takes for Sql on File: the best of three.
Time() {
  local Best=""
  for _ in 1 2 3; do
    local T
    T=$(printf '.timer on\n%s;\n' "$2" | sqlite3 "$1" |
        sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' | tail -1)
    if [[ -z $Best ]] || awk -v a="$T" -v b="$Best" 'BEGIN { exit !(a < b) }'; then Best=$T; fi
  done
  echo "$Best"
}

Record='{"Method":"GET","Path":"/portico","Content_Type":"","Body_Bytes":0,"Form":"query","Block":"none","Enciphered":false,"Notice":"","User_Params":[["door","front"]],"Session_Id":"S-1","Message_Type":1,"Completed_Type":0,"Process_Id":77,"Device_Id":1001,"Reader_Num":2,"Reader_Count":4,"Card_Id":1234567,"Registration_Number":0,"User_Count":0,"Log_Count":0,"Log_Event":21,"Data_Count":0,"Password":"********","Log_Event_Text":"Kart okundu","Log_Time":"2026-12-14T10:11:12.345","Data":"","Data_Trailing_Zeros":0,"Screen":{"Model":0,"Width":0,"Height":0},"Carried":["Session_Id","Message_Type","Process_Id","Device_Id","Reader_Num","Reader_Count","Card_Id","Log_Event","Log_Time"]}'

printf '%s rows; seconds, best of three\n' "$Rows"
for Set in "${Sets[@]}"; do
  File="$Dir/$Set.db"
  "$Decode" --records "$File" < /dev/null > /dev/null 2>&1
  if [[ -n ${PAGE_SIZE:-} ]]; then
    sqlite3 "$File" "PRAGMA journal_mode = DELETE; PRAGMA page_size = $PAGE_SIZE; VACUUM;" > /dev/null
  fi
  Dropped=$(Drop "$Set")
  for Index in $Dropped; do sqlite3 "$File" "DROP INDEX $Index"; done
  Added=$(Add "$Set")
  if [[ -n $Added ]]; then sqlite3 "$File" "$Added"; fi
  Start=$(date +%s.%N)
  sqlite3 "$File" "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;
    PRAGMA cache_size = -${CACHE_KIB:-2000};
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $Rows)
    INSERT INTO records (Id, Time_Received, Peer_Address, Peer_Port, Method, Path, Status, Form,
      Block, Enciphered, Undeciphered, Message_Type, Device_Id, Session_Id, Card_Id, Reader_Num,
      Log_Time, Log_Event, User_Params, Notice, Record, Reply, Capture_File, Capture_Offset, Carried)
    SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', 1798761600 + i / 10, 'unixepoch'), '10.0.0.' || (i % 100),
      40000 + i % 20000, 'GET', '/portico', 200, 'query', 'none', 0, 0, 1, i % 100,
      'S-' || (i % 100) || '-' || (i / 100), CAST((i * 7919) % 50000 AS TEXT), 1 + i % 4,
      '2026-12-14T10:11:12.345', 21, '[[\"door\",\"front\"]]', '', '$Record',
      '<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><RL_BEGIN>OK</RL_END>', '', NULL,
      'Session_Id,Message_Type,Process_Id,Device_Id,Reader_Num,Reader_Count,Card_Id,Log_Event,Log_Time'
    FROM n" > /dev/null
  Fill=$(awk -v s="$Start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  Bytes=$(stat -c %s "$File")
  printf '\nindexes: %s (left out: %s%s), pages of %s bytes, cache %s KiB\n' "$Set" \
    "${Dropped:-none}" "${Added:+; added: ${Added#CREATE INDEX }}" "$(sqlite3 "$File" 'PRAGMA page_size')" "${CACHE_KIB:-2000}"
  printf '  %-44s %8s s  (%d bytes a row)\n' "insert $Rows rows" "$Fill" $(( Bytes / Rows ))
  for Query in "${Queries[@]}"; do
    printf '  %-44s %8s s\n' "${Query%%|*}" "$(Time "$File" "${Query#*|}")"
  done
  rm -f "$File"*
done
