#!/usr/bin/env python3
"""The exports and the raw download of a real `portico-server --headless --web 0`:

  - requests of every form from portico-device (plain, enciphered with a wrong password,
    markup and controls, long texts, the largest Card_Id, a text that begins with "-"), and
    requests sent as raw bytes whose captures must come back byte for byte;
  - /api/records.csv read with Python's csv module (its header the store's columns, a row
    per record with the detail's values, a formula guarded), each line of
    /api/records.jsonl one record's object, /api/records.har as JSON with HAR 1.2's keys;
    the filters, limit and before narrowing them; HEAD; the refusals;
  - /api/records/{Id}/raw: the bytes sent, or 404 saying why there are none;
  - on a page bound beyond loopback, the exports need the token.

    exports_api_test.py SERVER DEVICE
"""
import csv
import http.client
import io
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "integration"))

from api_page import start_page, wait_until  # noqa: E402
from fault_support import connect, read_reply  # noqa: E402
from records_api_test import DEVICE_REQUESTS  # noqa: E402

# What a text cell that begins with a sign becomes: the sign kept, a "'" before it.
GUARDED_SESSION = "-S-7"
MORE_DEVICE_REQUESTS = [
    ("a text that begins with a sign", ["--form", "query", "Session_Id=" + GUARDED_SESSION,
                                        "note==1+2", "Device_Id=7"]),
]

# Requests sent as bytes: what /raw must give back.
RAW_REQUESTS = [
    b"GET /?Session_Id=R-1&Device_Id=21&Card_Id=5&note=%C3%B6n HTTP/1.1\r\nHost: %HOST%\r\n"
    b"User-Agent: exports-test\r\n\r\n",
    b"POST / HTTP/1.1\r\nHost: %HOST%\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    b"Content-Length: 30\r\n\r\nSession_Id=R-2&Device_Id=22&x=",
    b"POST /upload HTTP/1.1\r\nHost: %HOST%\r\nContent-Type: multipart/form-data; boundary=XY\r\n"
    b"Content-Length: 98\r\n\r\n--XY\r\nContent-Disposition: form-data; name=\"SA\"\r\n\r\nR-3\r\n"
    b"--XY\r\nContent-Disposition: form-data; name=\"D\"\r\n\r\n\x00\xff\xfe\r\n--XY--\r\n",
]

HAR_REQUEST_KEYS = {"method", "url", "httpVersion", "cookies", "headers", "queryString",
                    "headersSize", "bodySize"}
HAR_RESPONSE_KEYS = {"status", "statusText", "httpVersion", "cookies", "headers", "content",
                     "redirectURL", "headersSize", "bodySize"}
HAR_ENTRY_KEYS = {"startedDateTime", "time", "request", "response", "cache", "timings"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def fixed_lengths(raw):
    """raw with its Content-Length set to its body's length."""
    head, _, body = raw.partition(b"\r\n\r\n")
    if b"Content-Length:" not in head:
        return raw
    lines = [l if not l.startswith(b"Content-Length:") else b"Content-Length: %d" % len(body)
             for l in head.split(b"\r\n")]
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def send_requests(device_binary, server):
    """Sends every request, the raw ones last; returns the raw requests' bytes in order."""
    url = "http://127.0.0.1:%d/" % server.port
    for name, args in DEVICE_REQUESTS + MORE_DEVICE_REQUESTS:
        done = subprocess.run([device_binary, "--url", url] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        check(done.returncode in (0, 1), "portico-device %s: exit %d: %s" %
              (name, done.returncode, done.stderr.decode("utf-8", "replace")))
    sent = []
    for i, raw in enumerate(RAW_REQUESTS):
        raw = fixed_lengths(raw.replace(b"%HOST%", b"127.0.0.1:%d" % server.port))
        with connect(server.port) as s:
            s.sendall(raw)
            reply, _ = read_reply(s)
            check(reply is not None and reply.status == 200,
                  "raw request %d: %s" % (i, reply and reply.status))
        sent.append(raw)
    return sent


def fetch(page, method, target, token=None):
    """(status, headers as a lower-cased dict, body bytes) of one request, through
    http.client, which reads a chunked body."""
    conn = http.client.HTTPConnection("127.0.0.1", page.port, timeout=60)
    headers = {"Authorization": "Bearer " + token} if token else {}
    try:
        conn.request(method, target, headers=headers)
        reply = conn.getresponse()
        body = reply.read()
        return reply.status, {k.lower(): v for k, v in reply.getheaders()}, body
    finally:
        conn.close()


def check_download(page, target, media, filename):
    """The body of a 200 export with its type and name; None when it is not one."""
    status, headers, body = fetch(page, "GET", target)
    if not check(status == 200, "%s: status %d: %r" % (target, status, body[:200])):
        return None
    check(headers.get("content-type", "").split(";")[0] == media,
          "%s: Content-Type %s" % (target, headers.get("content-type")))
    check(headers.get("content-disposition") == 'attachment; filename="%s"' % filename,
          "%s: Content-Disposition %s" % (target, headers.get("content-disposition")))
    check(headers.get("transfer-encoding") == "chunked", "%s: not chunked" % target)
    head_status, head_headers, head_body = fetch(page, "HEAD", target)
    check(head_status == 200 and not head_body and
          head_headers.get("content-disposition") == headers.get("content-disposition"),
          "HEAD %s: %d %s" % (target, head_status, head_headers))
    return body


def read_csv(body):
    text = body.decode("utf-8")
    check(text.startswith("\ufeff"), "the CSV does not begin with the byte order mark")
    return list(csv.reader(io.StringIO(text.lstrip("\ufeff"), newline="")))


def check_exports(page, details, captured, raw_list):
    ids = sorted(details, reverse=True)
    # Each raw request is told apart by its session or, the multipart one, by its path. A
    # record is numbered once its reply has left, so two requests answered one after the
    # other may be numbered either way round.
    raw_sent = {}
    for raw in raw_list:
        session = re.search(rb"Session_Id=(R-\d)", raw)
        matching = [i for i in ids if
                    (details[i].get("Session_Id") == session.group(1).decode() if session
                     else details[i].get("Path") == "/upload")]
        if check(len(matching) == 1, "records of raw request %r: %s" % (raw[:40], matching)):
            raw_sent[matching[0]] = raw

    # CSV: the store's columns, one row per record, as the detail has them.
    body = check_download(page, "/api/records.csv", "text/csv", "portico-records.csv")
    if body is not None:
        rows = read_csv(body)
        header = rows[0]
        columns = [k for k in details[ids[0]] if k not in ("Captured", "Raw_Request",
                                                           "Raw_Request_Error")]
        check(header == columns, "the CSV's header %s is not the columns %s" % (header, columns))
        check([int(r[0]) for r in rows[1:]] == ids, "the CSV's Ids %s" % [r[0] for r in rows[1:]])
        for row in rows[1:]:
            cells = dict(zip(header, row))
            detail = details[int(cells["Id"])]
            for key in ("Time_Received", "Peer_Address", "Path", "Status", "Device_Id",
                        "Card_Id", "Reply", "Notice"):
                want = str(detail[key])
                if want[:1] in ("=", "+", "-", "@", "\t", "\r"):
                    want = "'" + want
                check(cells[key] == want, "CSV record %s: %s is %r, not %r" %
                      (cells["Id"], key, cells[key], want))
            check(json.loads(cells["User_Params"]) == detail["User_Params"],
                  "CSV record %s: User_Params %r" % (cells["Id"], cells["User_Params"]))
        sessions = [dict(zip(header, r))["Session_Id"] for r in rows[1:]]
        check("'" + GUARDED_SESSION in sessions, "no guarded Session_Id among %s" % sessions)

    # JSON lines: each line one object, the detail without its raw request.
    body = check_download(page, "/api/records.jsonl", "application/x-ndjson",
                          "portico-records.jsonl")
    if body is not None:
        lines = body.decode("utf-8").split("\n")
        check(lines[-1] == "", "the JSON lines do not end with a line end")
        objects = [json.loads(line) for line in lines[:-1]]
        check(all(isinstance(o, dict) for o in objects), "a line is not an object")
        check([o["Id"] for o in objects] == ids, "the JSON lines' Ids")
        for o in objects:
            want = {k: v for k, v in details[o["Id"]].items()
                    if k not in ("Raw_Request", "Raw_Request_Error")}
            check(o == want, "JSON line of record %d differs from its detail" % o["Id"])

    # HAR: HAR 1.2's keys, an entry per record, the request rebuilt when captured.
    body = check_download(page, "/api/records.har", "application/json", "portico-records.har")
    if body is not None:
        log = page_json(body)["log"]
        check(log["version"] == "1.2" and log["creator"]["name"] == "Portico" and
              isinstance(log["creator"]["version"], str), "the HAR's log: %s" %
              {k: log[k] for k in ("version", "creator")})
        entries = log["entries"]
        check(len(entries) == len(ids), "%d HAR entries for %d records" % (len(entries), len(ids)))
        for entry, record_id in zip(entries, ids):
            detail = details[record_id]
            check(HAR_ENTRY_KEYS <= set(entry) and HAR_REQUEST_KEYS <= set(entry["request"]) and
                  HAR_RESPONSE_KEYS <= set(entry["response"]),
                  "HAR entry of record %d lacks keys: %s" % (record_id, sorted(entry)))
            check(entry["startedDateTime"] == detail["Time_Received"] and
                  entry["response"]["status"] == detail["Status"] and
                  entry["response"]["content"]["text"] == detail["Reply"],
                  "HAR entry of record %d: %s" % (record_id, entry["startedDateTime"]))
            request = entry["request"]
            if captured:
                check(request["url"].startswith("http://127.0.0.1:") and
                      request["method"] == detail["Method"],
                      "HAR entry of record %d: %s %s" % (record_id, request["method"],
                                                         request["url"]))
                raw = raw_sent.get(record_id)
                if raw is not None and raw.startswith(b"POST /"):
                    body_sent = raw.partition(b"\r\n\r\n")[2]
                    text = request["postData"]["text"]
                    got = text.encode("utf-8") if "Latin-1" not in entry["comment"] else \
                        text.encode("latin-1")
                    check(got == body_sent, "HAR record %d: postData %r" % (record_id, text))
            else:
                check(request["url"] == "http://portico.invalid" + detail["Path"] and
                      "the raw request was not captured" in entry["comment"],
                      "HAR entry without a capture: %s, %s" % (request["url"], entry["comment"]))

    # The filters, limit and before narrow an export as they do a page.
    seven = [i for i in ids if details[i]["Device_Id"] == 7]
    status, _, body = fetch(page, "GET", "/api/records.jsonl?device_id=7")
    check(status == 200 and [json.loads(l)["Id"] for l in body.splitlines()] == seven,
          "device_id=7: %s, not %s" % (body[:200], seven))
    status, _, body = fetch(page, "GET", "/api/records.csv?limit=2&before=%d" % ids[0])
    rows = read_csv(body) if status == 200 else []
    check([int(r[0]) for r in rows[1:]] == ids[1:3], "limit=2&before: %s" % rows[1:])
    for target in ("/api/records.csv?device_id=x", "/api/records.jsonl?limit=0",
                   "/api/records.har?colour=red"):
        page.checked("GET", target, target.split("?")[0], 400)

    # The raw requests, byte for byte.
    for record_id in ids:
        detail = details[record_id]
        target = "/api/records/%d/raw" % record_id
        status, headers, body = fetch(page, "GET", target)
        if not captured:
            check(status == 404 and b"not captured" in body,
                  "%s without a capture: %d %r" % (target, status, body[:200]))
            continue
        check(status == 200 and headers.get("content-type") == "application/octet-stream" and
              headers.get("content-disposition") ==
              'attachment; filename="record-%d.http"' % record_id,
              "%s: %d %s" % (target, status, headers))
        raw = raw_sent.get(record_id)
        if raw is not None:
            check(body == raw, "%s: %r, not the %r sent" % (target, body, raw))
        else:
            check(body.startswith(detail["Method"].encode("latin-1") + b" "),
                  "%s: %r" % (target, body[:80]))
    page.checked("GET", "/api/records/999999/raw", "/api/records/{Id}/raw", 404)


def page_json(body):
    try:
        return json.loads(body.decode("utf-8"))
    except ValueError as e:
        check(False, "not JSON: %s" % e)
        return {"log": {"version": None, "creator": {}, "entries": []}}


def run(name, server_binary, device_binary, args, captured):
    print("--- %s" % name, flush=True)
    server, page = start_page(server_binary, args, check)
    try:
        raw_sent = send_requests(device_binary, server)
        sent = len(DEVICE_REQUESTS) + len(MORE_DEVICE_REQUESTS) + len(RAW_REQUESTS)

        def listed_all():
            p = page.value("/api/records?limit=500")
            return p if isinstance(p, dict) and len(p.get("records", [])) >= sent else None

        if not check(wait_until(listed_all), "the records never reached %d rows" % sent):
            return
        details = {}
        for row in listed_all()["records"]:
            details[row["Id"]] = page.checked("GET", "/api/records/%d" % row["Id"],
                                              "/api/records/{Id}", 200)
        check_exports(page, details, captured, raw_sent)
    finally:
        rc, _ = server.stop()
        check(rc == 0, "%s: the server's exit status is %s" % (name, rc))
        reports = server.sanitizer_reports()
        check(not reports, "%s: %s" % (name, "\n".join(reports)))


def run_beyond_loopback(server_binary, work):
    print("--- a page beyond loopback", flush=True)
    token_file = os.path.join(work, "token")
    with open(token_file, "w") as f:
        f.write("0123456789abcdef0123456789abcdef\n")
    os.chmod(token_file, 0o600)
    server, page = start_page(server_binary, ["--web-token-file", token_file], check,
                              web="0.0.0.0:0")
    try:
        for target in ("/api/records.csv", "/api/records.jsonl", "/api/records.har",
                       "/api/records/1/raw"):
            status, _, _ = fetch(page, "GET", target)
            check(status == 401, "%s without the token: %d" % (target, status))
        status, _, body = fetch(page, "GET", "/api/records.csv",
                                token="0123456789abcdef0123456789abcdef")
        check(status == 200 and len(read_csv(body)) == 1,
              "the CSV with the token: %d %r" % (status, body[:100]))
    finally:
        rc, _ = server.stop()
        check(rc == 0, "beyond loopback: the server's exit status is %s" % rc)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, device_binary = sys.argv[1:]
    crypto = ["--crypto", "--password", "yanlis"]
    with tempfile.TemporaryDirectory() as work:
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        run("records in memory, capture on", server_binary, device_binary,
            crypto + ["--capture", os.path.join(work, "capture.http")], True)
        run("records in a store, capture on", server_binary, device_binary,
            crypto + ["--records", os.path.join(work, "records.db"),
                      "--capture", os.path.join(work, "capture2.http")], True)
        run("records in a store, no capture", server_binary, device_binary,
            crypto + ["--records", os.path.join(work, "records2.db")], False)
        run_beyond_loopback(server_binary, work)
    print("exports API: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
