#!/usr/bin/env bash
# portico-device over a real socket: every form, plain and enciphered, is sent to a
# recording socket; portico-decode reads the recording back with the same password.
set -euo pipefail
device=$1
decode=$2
root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT

forms=(query block form form-block multipart multipart-block)
"$root/scripts/capture-requests" 0 "$work/capture.http" $(( ${#forms[@]} * 2 )) > "$work/port" &
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -n 1 "$work/port")/portico"

for crypto in "" "--crypto"; do
  for form in "${forms[@]}"; do
    "$device" --url "$url" --form "$form" $crypto --password "gizli" \
      "Session_Id=$form$crypto" Card_Id=-1 'Log_Time=2026-12-14 10:11:12' Data=00FF7F door=1 \
      > "$work/reply.txt"
    grep -q '^HTTP/1.1 200 OK$' "$work/reply.txt"
  done
done
wait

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
