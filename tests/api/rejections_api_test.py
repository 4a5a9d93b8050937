#!/usr/bin/env python3
"""/api/rejections and /api/counters of a real `portico-server --headless --web 0`, every
response checked against docs/openapi.yaml through api_schema.check:

  - `curl -X PUT` on the device port is refused (405) and listed as "rejected";
  - a request cut in the middle of its body, its connection left open, is closed after
    --request-timeout and listed as "lost" (Status 0), which the counters do not count
    as refused;
  - kind=, limit= and before= select and page them; bad parameters are 400;
  - with --records, a server started again on the same file lists them again and its
    counters go on from what the file holds.

    rejections_api_test.py SERVER
"""
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "integration"))

from api_page import LIMIT, start_page, wait_until  # noqa: E402
from fault_support import connect  # noqa: E402

# A body announced longer than what is sent: the server waits for the rest until its
# request time-out, then closes the connection.
CUT = (b"POST /portico HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
       b"Content-Length: 100\r\n\r\nSession_Id=S-1")

REFUSALS = [
    ("an unknown kind", "/api/rejections?kind=refused"),
    ("limit 0", "/api/rejections?limit=0"),
    ("limit past 500", "/api/rejections?limit=501"),
    ("before 0", "/api/rejections?before=0"),
    ("a records filter", "/api/rejections?session_id=S"),
    ("a parameter twice", "/api/rejections?kind=lost&kind=lost"),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def refuse_and_lose(server):
    """One request refused, through curl, and one lost; waits until the lost one's
    connection is closed by the server."""
    done = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT",
                           "--max-time", "20", "http://127.0.0.1:%d/portico" % server.port],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check(done.stdout == b"405", "curl -X PUT: %s %s" % (done.stdout, done.stderr))
    with connect(server.port) as s:
        s.sendall(CUT)
        s.settimeout(LIMIT)
        try:
            while s.recv(4096):
                pass
        except socket.timeout:
            check(False, "the cut request's connection was not closed within %s s" % LIMIT)
        except ConnectionResetError:
            pass


def listed(page, count):
    p = page.value("/api/rejections")
    return p if isinstance(p, dict) and len(p.get("rejections", [])) >= count else None


def check_listed(page, kinds, rejected):
    """The page lists kinds (newest first) and counts rejected refusals."""
    if not check(wait_until(lambda: listed(page, len(kinds))),
                 "the rejections never reached %d: %s" % (len(kinds),
                                                          page.value("/api/rejections"))):
        return
    every = page.checked("GET", "/api/rejections", "/api/rejections", 200)
    if every is None:
        return
    rows = every["rejections"]
    check([r["Kind"] for r in rows] == kinds and not every["more"],
          "the kinds, newest first: %s" % rows)
    ids = [r["Id"] for r in rows]
    check(ids == sorted(ids, reverse=True), "newest first: %s" % ids)
    for row in rows:
        check((row["Status"] == 0) == (row["Kind"] == "lost"), "status and kind: %s" % row)
        check(row["Peer_Address"] == "127.0.0.1" and row["Peer_Port"] > 0, "the peer: %s" % row)
        if row["Kind"] == "rejected":
            check(row["Status"] == 405 and "PUT" in row["Reason"], "the refusal: %s" % row)
    lost = page.checked("GET", "/api/rejections?kind=lost", "/api/rejections", 200)
    check(lost is not None and [r["Kind"] for r in lost["rejections"]] == ["lost"] * kinds.count(
        "lost"), "kind=lost: %s" % lost)
    one = page.checked("GET", "/api/rejections?limit=1", "/api/rejections", 200)
    check(one is not None and [r["Id"] for r in one["rejections"]] == ids[:1] and one["more"],
          "limit=1: %s" % one)
    older = page.checked("GET", "/api/rejections?limit=1&before=%d" % ids[0], "/api/rejections",
                         200)
    check(older is not None and [r["Id"] for r in older["rejections"]] == ids[1:2],
          "before the newest: %s" % older)
    counters = page.checked("GET", "/api/counters", "/api/counters", 200)
    check(counters is not None and counters["rejected"] == rejected and
          counters["lost"] == len(ids) - rejected,
          "the counters count %d refused and %d lost: %s" % (rejected, len(ids) - rejected, counters))
    for name, target in REFUSALS:
        page.checked("GET", target, "/api/rejections", 400)
    page.checked("POST", "/api/rejections", "/api/rejections", 405)


def run(name, server_binary, args):
    print("--- %s" % name, flush=True)
    server, page = start_page(server_binary, args, check)
    try:
        refuse_and_lose(server)
        check_listed(page, ["lost", "rejected"], 1)
    finally:
        rc, _ = server.stop()
        check(rc == 0, "%s: the server's exit status is %s" % (name, rc))
        check(not server.sanitizer_reports(), "%s: %s" % (name, server.sanitizer_reports()))
    return server


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary = sys.argv[1]
    timeout = ["--request-timeout", "1"]
    with tempfile.TemporaryDirectory() as work:
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        run("in memory", server_binary, timeout)
        store = ["--records", os.path.join(work, "records.db")]
        run("in a store", server_binary, timeout + store)
        print("--- the same store again", flush=True)
        server, page = start_page(server_binary, timeout + store, check)
        try:
            check_listed(page, ["lost", "rejected"], 1)
            refuse_and_lose(server)
            check_listed(page, ["lost", "rejected", "lost", "rejected"], 2)
        finally:
            rc, _ = server.stop()
            check(rc == 0, "again: the server's exit status is %s" % rc)
    print("rejections API: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
