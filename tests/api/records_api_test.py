#!/usr/bin/env python3
"""The records' routes and /api/counters of a real `portico-server --headless --web 0`,
every response checked against docs/openapi.yaml through api_schema.check:

  - requests of every form from portico-device (plain, enciphered with a wrong password,
    device texts with markup, controls and more than a row holds, the largest Card_Id)
    and one the server rejects;
  - the page of records, a filtered page, a page cut short (more), each record's detail
    (with the raw request read back when a capture is on), the counters;
  - the refusals: bad filters (400), no such record (404), a method not served (405), a
    request body (400), a Host the page does not answer (421), another site (403).

Each runs against a server that keeps its records in memory with a capture on, and one
that keeps them in a record store (SQLite).

    records_api_test.py SERVER DEVICE
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "integration"))

from api_page import start_page, wait_until  # noqa: E402
from fault_support import connect, read_reply  # noqa: E402

LONG_TEXT = "x" * 3000  # more than a row shows of a text
MARKUP = "<script>alert(1)</script>\u202e\x01\x7f"

# What portico-device sends: (name, arguments).
DEVICE_REQUESTS = [
    ("query", ["--form", "query", "Session_Id=S-1", "Message_Type=1", "Card_Id=42",
               "Device_Id=7", "door=front"]),
    ("form with a log time", ["--form", "form", "Session_Id=S-2", "Message_Type=3",
                              "Log_Event=21", "Log_Time=2026-12-14 10:00:05"]),
    ("multipart", ["--form", "multipart", "Session_Id=S-4", "Reader_Count=2", "Sensors=-1",
                   "Data=000102FF", "Device_Id=9"]),
    ("block, wrong password", ["--form", "block", "--crypto", "--password", "gizli",
                               "Session_Id=S-5", "Card_Id=7"]),
    ("markup and controls", ["--form", "form", "Session_Id=" + MARKUP, "note=" + MARKUP,
                             "Device_Id=11"]),
    ("long texts", ["--form", "multipart", "Session_Id=" + LONG_TEXT, "long=" + LONG_TEXT]),
    # -1 wraps to the largest Card_Id, beyond what SQLite's integers hold.
    ("largest Card_Id", ["--form", "query", "Session_Id=S-6", "Card_Id=-1"]),
]

# A request the device port refuses, sent over a raw socket.
REJECTED = b"BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"

# Refusals of the records' routes: (name, method, target, template, status, extra head
# lines, body).
REFUSALS = [
    ("device_id not a number", "GET", "/api/records?device_id=x", "/api/records", 400, [], b""),
    ("limit 0", "GET", "/api/records?limit=0", "/api/records", 400, [], b""),
    ("limit past 500", "GET", "/api/records?limit=501", "/api/records", 400, [], b""),
    ("unknown parameter", "GET", "/api/records?colour=red", "/api/records", 400, [], b""),
    ("a parameter twice", "GET", "/api/records?limit=1&limit=2", "/api/records", 400, [], b""),
    ("from not a time", "GET", "/api/records?from=yesterday", "/api/records", 400, [], b""),
    ("text too long", "GET", "/api/records?text=" + "a" * 257, "/api/records", 400, [], b""),
    ("a body on a GET", "GET", "/api/counters", "/api/counters", 400, [], b"{}"),
    ("no such record", "GET", "/api/records/999999", "/api/records/{Id}", 404, [], b""),
    ("record 0", "GET", "/api/records/0", "/api/records/{Id}", 404, [], b""),
    ("record -1", "GET", "/api/records/-1", "/api/records/{Id}", 404, [], b""),
    ("record not a number", "GET", "/api/records/abc", "/api/records/{Id}", 404, [], b""),
    ("POST on the records", "POST", "/api/records", "/api/records", 405, [], b""),
    ("another Host", "GET", "/api/records", "/api/records", 421,
     ["Host: records.example"], b""),
    ("another site", "GET", "/api/records/1", "/api/records/{Id}", 403,
     ["Sec-Fetch-Site: cross-site"], b""),
    ("another site, counters", "GET", "/api/counters", "/api/counters", 403,
     ["Sec-Fetch-Site: same-site"], b""),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def send_requests(device_binary, server):
    url = "http://127.0.0.1:%d/" % server.port
    for name, args in DEVICE_REQUESTS:
        # A request that is answered is what counts here, whatever the device made of it.
        done = subprocess.run([device_binary, "--url", url] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        check(done.returncode in (0, 1), "portico-device %s: exit %d: %s" %
              (name, done.returncode, done.stderr.decode("utf-8", "replace")))
    with connect(server.port) as s:
        s.sendall(REJECTED)
        reply, _ = read_reply(s)
        check(reply is not None and reply.status == 405,
              "the device port's refusal of BREW: %s" % (reply and reply.status))


def check_records(page, sent, captured):
    # Wait unchecked, so that a wrong answer fails once, below, not at every look.
    def counted():
        c = page.value("/api/counters")
        return c if isinstance(c, dict) and c.get("answered", 0) >= sent and \
            c.get("rejected", 0) >= 1 else None

    def listed_all():
        p = page.value("/api/records")
        return p if isinstance(p, dict) and len(p.get("records", [])) >= sent else None

    if not check(wait_until(counted), "the counters never reached %d answered and one rejected"
                 % sent):
        return
    counters = page.checked("GET", "/api/counters", "/api/counters", 200)
    check(counters is not None and counters["undeciphered"] >= 1,
          "the wrong password is not counted: %s" % counters)

    # The store writes in batches: wait for every answered request to be a row.
    if not check(wait_until(listed_all), "the records never reached %d rows" % sent):
        return
    listed = page.checked("GET", "/api/records", "/api/records", 200)
    if listed is None:
        return
    ids = [row["Id"] for row in listed["records"]]
    check(ids == sorted(ids, reverse=True) and not listed["more"],
          "the page is not newest first and whole: %s, more %s" % (ids, listed["more"]))
    rows = {row["Id"]: row for row in listed["records"]}
    check(any(row["Params"].endswith("\u2026") for row in rows.values()),
          "no row's Params is cut with an ellipsis")
    check(any(row["Card_Id"] == "18446744073709551615" for row in rows.values()),
          "the largest Card_Id is not kept whole")
    check(any(MARKUP in row["Session_Id"] for row in rows.values()),
          "device text with markup and controls does not come back as sent")

    one = page.checked("GET", "/api/records?limit=1", "/api/records", 200)
    check(one is not None and len(one["records"]) == 1 and one["more"],
          "limit=1: one record and more: %s" % one)
    seven = page.checked("GET", "/api/records?device_id=7", "/api/records", 200)
    check(seven is not None and [r["Device_Id"] for r in seven["records"]] == [7],
          "device_id=7: the one record of device 7: %s" % seven)
    door = page.checked("GET", "/api/records?text=DOOR", "/api/records", 200)
    check(door is not None and len(door["records"]) == 1, "text=DOOR: one record: %s" % door)

    for record_id in sorted(rows):
        detail = page.checked("GET", "/api/records/%d" % record_id, "/api/records/{Id}", 200)
        if detail is None:
            continue
        row = rows[record_id]
        for key, value in row.items():
            if key != "Params" and not str(value).endswith("\u2026"):
                check(detail[key] == value, "record %d: the detail's %s is %r, the row's %r" %
                      (record_id, key, detail[key], value))
        check(detail["Captured"] == captured,
              "record %d: Captured is %s" % (record_id, detail["Captured"]))
        if captured:
            check("Raw_Request" in detail, "record %d: no raw request read back" % record_id)


def check_refusals(page):
    for name, method, target, template, status, head_lines, body in REFUSALS:
        page.checked(method, target, template, status, head_lines, body)
    allowed = page.ask("POST", "/api/records")
    check("allow" in allowed.headers, "a 405 names the methods served (Allow)")


def run(name, server_binary, device_binary, args, captured):
    print("--- %s" % name, flush=True)
    server, page = start_page(server_binary, args, check)
    try:
        send_requests(device_binary, server)
        # The rejected request is counted, but is no record.
        check_records(page, len(DEVICE_REQUESTS), captured)
        check_refusals(page)
    finally:
        rc, _ = server.stop()
        check(rc == 0, "%s: the server's exit status is %s" % (name, rc))
        reports = server.sanitizer_reports()
        check(not reports, "%s: %s" % (name, "\n".join(reports)))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, device_binary = sys.argv[1:]
    # A password other than the device's: its enciphered block deciphers to nothing.
    crypto = ["--crypto", "--password", "yanlis"]
    with tempfile.TemporaryDirectory() as work:
        # The server keeps its page's files (its token) under these.
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        run("records in memory, capture on", server_binary, device_binary,
            crypto + ["--capture", os.path.join(work, "capture.http")], True)
        run("records in a store", server_binary, device_binary,
            crypto + ["--records", os.path.join(work, "records.db")], False)
    print("records API: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
