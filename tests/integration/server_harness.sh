# Sourced by the shell integration tests: a scratch folder and the servers' pids, cleaned
# up on exit; the pass/fail counters; and `start`, which runs a headless server on a free
# port. The sourcing script sets `server` (the portico-server binary) first; it may set
# `start_args` (an array put before each start's own arguments), `as` (a command prefix,
# such as setpriv) and `kill_signal` (how servers left running are ended, TERM by default).
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -"${kill_signal:-TERM}" "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*" >&2; }
check() { # what, got, want
  if [ "$2" == "$3" ]; then ok; else bad "$1: got [$2], want [$3]"; fi
}

# start NAME ARGS...: starts a server on a free port; sets port and NAME_pid. A name used
# before starts afresh, with no stale listening line.
start() {
  local name=$1; shift
  rm -f "$work/$name.out" "$work/$name.err"
  ${as:-} "$server" --headless --port 0 ${start_args[@]+"${start_args[@]}"} "$@" \
    > "$work/$name.out" 2> "$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  printf -v "${name}_pid" %s "$pid"
  for _ in $(seq 100); do grep -qs '^listening on' "$work/$name.err" && break; sleep 0.05; done
  port=$(sed -n 's/^listening on 0\.0\.0\.0 port \([0-9]*\) and .*$/\1/p' "$work/$name.err")
  [ -n "$port" ] || { bad "$name: no listening line: $(cat "$work/$name.err")"; exit 1; }
}

# The summary line and the exit status.
finish() {
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
