#!/usr/bin/env python3
"""What the server answered is kept in its record store, under load: every request that
got its reply is one row, and the stop line says so.

  defaults        portico-device sends card reads over 64 keep-alive connections to a
                  server started with --records and nothing else.
  stalled-writer  another program holds the store's write lock (for less than the five
                  seconds after which the store counts as failing) while form POSTs of
                  32 KiB (more than the store's queue holds) arrive: the connections wait
                  for the writer, and once the lock goes every answered request is a row.

    records_load_test.py SERVER DEVICE [--requests N] [--large L] [CASE ...]

Loopback only; the counts are bounded (ctest passes small ones, for the sanitizer builds).
"""
import argparse
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

from fault_support import Server

failures = []
# How long the stalled writer's lock is held at most: the store counts a lock held for
# five seconds as a failing file, which this case is not about.
LOCK_LIMIT = 3.0


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return ok


def device(binary, port, count, args, **popen):
    return subprocess.Popen(
        [binary, "--url", "http://127.0.0.1:%d/" % port, "--count", str(count),
         "--concurrency", "64"] + args,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **popen)


def rows(db):
    with sqlite3.connect(db) as c:
        return c.execute("select count(*), count(distinct Id) from records").fetchone()


def finish(name, server, db, sent, load):
    out = load.communicate(timeout=600)[0].decode("utf-8", "replace")
    check(load.returncode == 0, "%s: portico-device exit %s: %s" % (name, load.returncode,
                                                                   out[-500:]))
    rc, _ = server.stop(limit=120)
    check(rc == 0, "%s: server exit status %s" % (name, rc))
    # Answered: what the device got its 200 for (the log may drop entries when its reader
    # is slow, by its own bound; the records may not).
    m = re.search(r"replies by status: +200: (\d+)\n", out)
    answered = int(m.group(1)) if m else 0
    stop = [l for l in server.err_lines if l.startswith("portico-server: records: ") and
            " stored in " in l]
    check(answered == sent, "%s: %d of %d requests answered 200" % (name, answered, sent))
    check(stop == ["portico-server: records: %d stored in %s, 0 not stored" % (answered, db)],
          "%s: stop line %s" % (name, stop))
    count, ids = rows(db)
    check(count == answered and ids == answered,
          "%s: %d rows (%d Ids) for %d answered requests" % (name, count, ids, answered))
    slowed = [l for l in server.err_lines if "the store is behind" in l]
    check(all(re.fullmatch(r"portico-server: records: the store is behind; answers slowed "
                           r"for \d+ s", l) for l in slowed), "%s: %s" % (name, slowed))
    check(not server.sanitizer_reports(), "%s: %s" % (name, server.sanitizer_reports()))
    print("%s: %d answered, %d rows; %s" % (
        name, answered, count, " | ".join(slowed) if slowed else "no connection was held"),
        flush=True)


def defaults(args, work):
    db = os.path.join(work, "defaults.db")
    server = Server(args.server, ["--records", db])
    load = device(args.device, server.port, args.requests,
                  ["Session_Id=load", "Card_Id=4411", "Device_Id=7"])
    finish("defaults", server, db, args.requests, load)


def stalled_writer(args, work):
    db = os.path.join(work, "stalled.db")
    server = Server(args.server, ["--records", db])
    lock = sqlite3.connect(db, isolation_level=None, timeout=10)
    lock.execute("BEGIN IMMEDIATE")
    # A device's form POST whose user parameter is 32 KiB: a record of about 64 KiB.
    body = b"Session_Id=large&Device_Id=8&note=" + b"n" * 32768
    capture = os.path.join(work, "large.http")
    with open(capture, "wb") as f:
        f.write(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
                b"\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    load = device(args.device, server.port, args.large, ["--replay", capture])
    # The load either ends (nothing holds it) or waits for the writer; the lock goes in
    # time either way.
    began = time.monotonic()
    while load.poll() is None and time.monotonic() - began < LOCK_LIMIT:
        time.sleep(0.05)
    lock.execute("ROLLBACK")
    lock.close()
    finish("stalled-writer", server, db, args.large, load)


CASES = {"defaults": defaults, "stalled-writer": stalled_writer}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("device")
    parser.add_argument("--requests", type=int, default=400000)
    parser.add_argument("--large", type=int, default=4000)
    parser.add_argument("cases", nargs="*", default=list(CASES))
    args = parser.parse_intermixed_args()
    with tempfile.TemporaryDirectory(prefix="portico-records-load-") as work:
        for name in args.cases:
            CASES[name](args, work)
    if failures:
        sys.exit("%d failures" % len(failures))
    print("all passed")


if __name__ == "__main__":
    main()
