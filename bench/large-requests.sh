#!/usr/bin/env bash
# How long a card read waits while large requests are decoded: eight url-encoded POSTs of
# about 9.4 MB (900,000 parameters, all user parameters) are sent at once to a default
# portico-server --headless, then a card read GET on another connection, five times over;
# prints each GET's time (curl's time_total) and each large request's.
#
#   bench/large-requests.sh                 environment: BUILD_DIR=build/release PORT=18120
set -euo pipefail
cd "$(dirname "$0")/.."
Build_Dir=${BUILD_DIR:-build/release}
Port=${PORT:-18120}
cmake --build --preset release --target portico-server > /dev/null
Dir=$(mktemp -d)
python3 -c "
import sys
body = '&'.join('p%d=v%d' % (i, i) for i in range(900000)).encode()[:9400000]
open(sys.argv[1], 'wb').write(body)" "$Dir/body"
"$Build_Dir/app/server/portico-server" --headless --port "$Port" > /dev/null 2> "$Dir/err" &
Server=$!
trap 'kill "$Server" 2> /dev/null || true; wait "$Server" 2> /dev/null || true; rm -rf "$Dir"' EXIT
for _ in $(seq 50); do grep -q '^listening' "$Dir/err" && break; sleep 0.1; done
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
