#!/usr/bin/env bash
# portico-device over a real socket: every form, plain and enciphered, is sent to the
# server, which captures them; portico-decode reads the capture back with the same
# password.
set -euo pipefail
server=$1
device=$2
decode=$3
source "$(dirname "$0")/server_harness.sh"

forms=(query block form form-block multipart multipart-block)
start recorder --capture "$work/capture.http"
url="http://127.0.0.1:$port/portico"

for crypto in "" "--crypto"; do
  for form in "${forms[@]}"; do
    "$device" --url "$url" --form "$form" $crypto --password "gizli" \
      "Session_Id=$form$crypto" Card_Id=-1 'Log_Time=2026-12-14 10:11:12' Data=00FF7F door=1 \
      > "$work/reply.txt"
    grep -q '^HTTP/1.1 200 OK$' "$work/reply.txt"
  done
done
kill -TERM "$recorder_pid"; wait "$recorder_pid"

"$decode" --json --crypto --password gizli "$work/capture.http" > "$work/out.jsonl"
python3 - "$work/out.jsonl" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
forms = ["query", "block", "form", "form-block", "multipart", "multipart-block"]
assert len(rows) == 12, len(rows)
failed = 0
for row, (crypto, form) in zip(rows, [(c, f) for c in ("", "--crypto") for f in forms]):
    want = {"Session_Id": form + crypto, "Card_Id": 18446744073709551615,
            "Log_Time": "2026-12-14T10:11:12.000", "Data": "00FF7F", "Data_Count": 3}
    # With the server's cipher on, long-name forms are still read plain; blocks and parts
    # only decode when the device enciphered them.
    readable = crypto == "--crypto" or form in ("query", "form")
    got = {k: row[k] for k in want}
    if readable and got != want:
        failed += 1
        print(f"{form} {crypto or 'plain'}: {got} != {want}")
    if ["door", "1"] not in row["User_Params"]:
        failed += 1
        print(f"{form} {crypto or 'plain'}: user parameter missing: {row['User_Params']}")
print(f"{12 - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
PY
