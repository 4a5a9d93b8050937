#!/usr/bin/env python3
"""Faults against the real `portico-server --headless`: each case starts a server, injects its
fault over raw loopback sockets and checks the outcome; then a normal GET must be answered 200,
and after SIGTERM (exit status 0) the JSON log must hold exactly one entry per answered request
and nothing else. Each case runs a second time with SIGTERM sent while the fault is under way:
the server must exit 0 promptly, without a crash.

    faults_test.py SERVER DEVICE [CASE ...]        (no CASE: all of them)
    faults_test.py SERVER DEVICE --skip CASE ...   (all but those)
"""
import signal
import subprocess
import sys
import time

import fault_cases as fc
import fault_framing_cases as ff
import fault_input_cases as fi
from fault_cases import Case, Context
from fault_support import Server, get, REPLY_BODY

CASES = [
    Case("disconnect-mid-head", fc.mid_head, fc.drop),
    Case("disconnect-mid-body", fc.mid_body, fc.drop),
    Case("disconnect-during-delay", fc.during_delay, fc.drop_during_delay, ["--delay", "1"]),
    Case("trickle-1-byte-per-s", fc.trickle, fc.trickle_until_closed, ["--request-timeout", "2"]),
    # A fleet reconnecting after a power cut, against the server as it starts by default.
    Case("500-simultaneous-connects", fc.storm_of(500), fc.burst_answered),
    Case("10000-connections", fc.storm_of(fc.STORM), fc.storm_answered),
    Case("head-1-MiB", fi.head_1mib, fi.answered_431),
    Case("content-length-beyond-limit", fi.length_beyond_limit, fi.answered_413,
         ["--max-body", "1024"]),
    Case("chunked-bodies", fi.chunked_bodies, fi.chunked_answered),
    Case("malformed-chunk-sizes", fi.bad_chunk_sizes, fi.bad_chunks_answered,
         ["--max-body", "65536"]),
    Case("bad-escapes-and-utf8", fi.bad_escapes, fi.bad_escapes_answered),
    Case("multipart-unclosed", fi.multipart_unclosed, fi.unclosed_answered),
    Case("block-fails-authentication", fi.bad_blocks, fi.bad_blocks_answered,
         ["--crypto", "--password", "gizli"]),
    Case("endless-chunk-lines", ff.chunk_lines, ff.chunk_lines_answered),
    Case("heads-of-empty-fields", ff.empty_fields, ff.empty_fields_answered),
    Case("transfer-encoding-and-host", ff.framing_fields, ff.framing_fields_answered),
    Case("head-corners", ff.head_corners, ff.head_corners_answered),
    Case("announced-bodies", ff.announced_bodies, ff.announced_bodies_answered),
    Case("length-beyond-memory", ff.beyond_memory, ff.beyond_memory_answered,
         ["--max-body", "1000000000000000"]),
    # 400 idle sockets against a server that may hold 256 descriptors.
    Case("idle-flood", fc.idle_flood, fc.idle_flood_served, max_descriptors=256),
]

# Generous: a stop takes well under a second, but sanitizer builds on a loaded machine are slow.
STOP_LIMIT = 3.0


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
        return ok


def matches(entry, want):
    for key, value in want.items():
        if key == "User_Params_has":
            if any(pair not in entry.get("User_Params", []) for pair in value):
                return False
        elif entry.get(key) != value:
            return False
    return True


REJECTION_STATUSES = {0, 400, 405, 413, 431, 500, 505}


def check_log(case, server, expected, fail):
    """Every expected entry appears exactly once, and nothing else was logged as answered;
    what the server refused or lost is said in lines of their own, with a reason."""
    try:
        lines = server.entries()
    except ValueError as e:
        fail.check(False, "%s: a log line is not JSON: %s; log: %r" % (
            case.name, e, [l[-80:] for l in server.out_lines[:5]]))
        return
    entries = [e for e in lines if "Reason" not in e]
    rejections = [e for e in lines if "Reason" in e]
    answered_ports = {e.get("Peer_Port") for e in entries}
    for r in rejections:
        fail.check(r.get("Status") in REJECTION_STATUSES and r.get("Reason"),
                   "%s: a rejection line without a status or reason: %s" % (case.name, r))
        fail.check(r.get("Peer_Port") not in answered_ports,
                   "%s: a connection both answered and rejected: %s" % (case.name, r))
    by_port = {}
    for e in entries:
        by_port.setdefault(e.get("Peer_Port"), []).append(e)
    for want in expected:
        found = [e for e in by_port.get(want["Peer_Port"], []) if matches(e, want)]
        fail.check(len(found) == 1, "%s: %d log entries for %s (want 1); log: %s" % (
            case.name, len(found), want, entries[:20]))
    fail.check(len(entries) == len(expected), "%s: %d log entries, want %d: %s" % (
        case.name, len(entries), len(expected), entries[:20]))
    for e in entries:
        fail.check(e.get("Status") == 200, "%s: logged with status %s" % (case.name, e))


def run_case(case, device, fail):
    began = time.monotonic()
    ctx = Context(device)
    server = Server(ctx.server_binary, case.args, case.max_descriptors)
    ctx.server_pid = server.proc.pid
    ctx.server_start_kib = ff.status_kib(server.proc.pid, "VmRSS")
    state = case.begin(server.port, ctx)
    state.ctx = ctx
    try:
        expected = case.finish(server.port, state, fail) or []
    finally:
        state.cleanup()
    reply, port = get(server.port, "after=" + case.name)
    fail.check(reply is not None and reply.status == 200 and reply.body == REPLY_BODY,
               "%s: the server does not serve afterwards" % case.name)
    expected.append({"Peer_Port": port, "User_Params_has": [["after", case.name]]})
    rc, took = server.stop()
    fail.check(rc == 0, "%s: exit status %s after SIGTERM" % (case.name, rc))
    check_log(case, server, expected, fail)
    fail.check(not server.sanitizer_reports(), "%s: %s" % (case.name, server.sanitizer_reports()))
    normal = time.monotonic() - began

    # The same fault, stopped while it is under way.
    began = time.monotonic()
    server = Server(ctx.server_binary, case.args, case.max_descriptors)
    ctx.server_pid = server.proc.pid
    ctx.server_start_kib = ff.status_kib(server.proc.pid, "VmRSS")
    state = case.begin(server.port, ctx)
    try:
        time.sleep(0.2)
        rc, took = server.stop(signal.SIGTERM, limit=30)
        fail.check(rc == 0, "%s, SIGTERM during the fault: exit status %s" % (case.name, rc))
        fail.check(took < STOP_LIMIT, "%s, SIGTERM during the fault: exit took %.1f s" % (
            case.name, took))
        fail.check(not server.sanitizer_reports(), "%s, SIGTERM: %s" % (
            case.name, server.sanitizer_reports()))
    finally:
        state.cleanup()
    print("%-28s %5.1f s, with SIGTERM %4.1f s (exit %.2f s) %s" % (
        case.name, normal, time.monotonic() - began, took, ctx.note), flush=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    server_binary, device = sys.argv[1], sys.argv[2]
    Context.server_binary = server_binary
    wanted = sys.argv[3:]
    skip = wanted[:1] == ["--skip"]
    if skip:
        wanted = wanted[1:]
    cases = [c for c in CASES if not wanted or (c.name in wanted) != skip]
    unknown = set(wanted) - {c.name for c in CASES}
    if unknown:
        sys.exit("unknown case(s): %s" % ", ".join(sorted(unknown)))
    fail = Failures()
    for case in cases:
        try:
            run_case(case, device, fail)
        except (AssertionError, OSError, subprocess.SubprocessError) as e:
            fail.check(False, "%s: %s: %s" % (case.name, type(e).__name__, e))
    for f in fail.items:
        print("FAIL:", f[:2000], file=sys.stderr)
    print("%d cases, %d failures" % (len(cases), len(fail.items)))
    sys.exit(1 if fail.items else 0)


if __name__ == "__main__":
    main()
