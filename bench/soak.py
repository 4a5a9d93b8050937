#!/usr/bin/env python3
"""Soak: a million requests, mixed across the six request forms of portico-device, over
keep-alive connections to `portico-server --headless --json --crypto` on loopback. Checks
that every request is answered 200, that the log holds exactly one entry per request (each
naming its form), and that the server's resident size at the end is within 10% of its size
after the first 10,000 requests (with a store: of its size halfway, once the store's cache
and the page's ring are full). Prints the figures; exit status 1 when a check fails.

    nice -n 10 bench/soak.py [--build-dir build/release] [--requests 1000000]
                             [--warmup 10000] [--connections-per-form 4] [--timeout 10]
                             [--backlog N (default: the server's)]
                             [--records FILE (a store: then every answered request must be
                              a row of it, and the records counted not stored are printed)]

Long (minutes): not part of ctest. Build portico-server and portico-device first.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import threading
import time

FORMS = ["query", "block", "form", "form-block", "multipart", "multipart-block"]
PASSWORD = "soak-pw"
SESSION = re.compile(rb'"Session_Id":"SOAK-([a-z-]+)"')


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


class Log:
    """Counts the server's JSON lines as they arrive, by form and by status."""

    def __init__(self, stream):
        self.entries = 0
        self.by_form = dict.fromkeys(FORMS, 0)
        self.not_200 = 0
        self.unknown = 0
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            self.entries += 1
            if b'"Status":200,' not in line:
                self.not_200 += 1
            m = SESSION.search(line)
            if m and m.group(1).decode() in self.by_form:
                self.by_form[m.group(1).decode()] += 1
            else:
                self.unknown += 1

    def wait_for(self, count, seconds=120):
        end = time.monotonic() + seconds
        while self.entries < count and time.monotonic() < end:
            time.sleep(0.05)
        return self.entries


def start_server(build, backlog, records=None):
    server = subprocess.Popen(
        [os.path.join(build, "app/server/portico-server"), "--headless", "--port", "0", "--json",
         "--crypto", "--password", PASSWORD]
        + ([] if backlog is None else ["--backlog", str(backlog)])
        + ([] if records is None else ["--records", records]),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = server.stderr.readline().decode()
    m = re.match(r"listening on 0\.0\.0\.0 port (\d+)", line)
    if not m:
        server.kill()
        sys.exit("the server did not start: " + line)
    # Keep standard error drained; a notice per request would otherwise fill the pipe. The
    # store's lines are kept: its closing line counts the records not stored.
    server.store_lines = []

    def drain():
        for err in server.stderr:
            if b" records: " in err or err.startswith(b"records:"):
                server.store_lines.append(err.decode(errors="replace").rstrip())

    server.drain = threading.Thread(target=drain, daemon=True)
    server.drain.start()
    return server, int(m.group(1))


def run_devices(build, port, per_form, connections, timeout):
    """Runs one portico-device load per form at the same time; returns {form: summary text}."""
    procs = {}
    for form in FORMS:
        procs[form] = subprocess.Popen(
            [os.path.join(build, "tools/device/portico-device"), "--url",
             "http://127.0.0.1:%d/soak" % port, "--form", form, "--crypto", "--password",
             PASSWORD, "--count", str(per_form), "--concurrency", str(connections),
             "--timeout", str(timeout),
             "Session_Id=SOAK-" + form, "Message_Type=1", "Card_Id=42", "Reader_Count=2",
             "Log_Time=2026-12-14 10:11:12", "Data=00FF10", "door=front"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return {form: p.communicate()[0].decode() for form, p in procs.items()}


def replies_200(summary):
    m = re.search(r"replies by status:\s+(.*)", summary)
    statuses = dict(re.findall(r"(\d+): (\d+)", m.group(1))) if m else {}
    errors = re.search(r"failed requests:\s+(\d+)", summary)
    return int(statuses.pop("200", 0)), statuses, int(errors.group(1)) if errors else -1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build-dir", default="build/release")
    ap.add_argument("--requests", type=int, default=1_000_000)
    ap.add_argument("--warmup", type=int, default=10_000)
    ap.add_argument("--connections-per-form", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=10,
                    help="portico-device's wait for each reply, in seconds")
    # None: the server's default (the system's largest accept queue). A backlog of 0 leaves a
    # one-place queue: when the 24 connections open at once, some handshakes overflow it and
    # their requests wait on retransmissions, for minutes at worst.
    ap.add_argument("--backlog", type=int, default=None, help="the server's listen backlog")
    ap.add_argument("--records", default=None,
                    help="a record store for the server (a new file): every answered request "
                         "must be a row of it")
    a = ap.parse_args()
    if a.records and os.path.exists(a.records):
        sys.exit("soak: %s exists; name a new file for the records" % a.records)
    warm_per_form = -(-a.warmup // len(FORMS))
    rest_per_form = -(-(a.requests - warm_per_form * len(FORMS)) // len(FORMS))
    total = (warm_per_form + rest_per_form) * len(FORMS)

    server, port = start_server(a.build_dir, a.backlog, a.records)
    log = Log(server.stdout)
    failures = []
    began = time.monotonic()
    per_device = (a.connections_per_form, a.timeout)
    summaries = [run_devices(a.build_dir, port, warm_per_form, *per_device)]
    log.wait_for(warm_per_form * len(FORMS))
    rss_first = rss_kib(server.pid)
    print("after %d requests: RSS %d KiB" % (warm_per_form * len(FORMS), rss_first), flush=True)

    samples = []
    done = threading.Event()

    def sample():
        while not done.wait(10):
            samples.append((log.entries, rss_kib(server.pid)))
            print("  %9d logged, RSS %d KiB" % samples[-1], flush=True)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    summaries.append(run_devices(a.build_dir, port, rest_per_form, *per_device))
    log.wait_for(total)
    seconds = time.monotonic() - began
    rss_end = rss_kib(server.pid)
    done.set()
    sampler.join()
    server.send_signal(signal.SIGTERM)
    rc = server.wait(30)
    log.thread.join(30)

    answered = 0
    for form in FORMS:
        ok = sum(replies_200(s[form])[0] for s in summaries)
        other = [replies_200(s[form])[1:] for s in summaries]
        answered += ok
        print("%-16s %8d answered 200, %8d logged; other statuses / failed requests: %s" % (
            form, ok, log.by_form[form], other))
        for s in summaries:
            for line in re.findall(r"first error:.*", s[form]):
                print("  " + line)
        if ok != warm_per_form + rest_per_form or any(o != ({}, 0) for o in other):
            failures.append("%s: %d of %d answered 200 (%s)" % (
                form, ok, warm_per_form + rest_per_form, other))
        if log.by_form[form] != ok:
            failures.append("%s: %d log entries for %d answered" % (form, log.by_form[form], ok))
    # A store's page cache and the page's ring of records fill up to their bounds over the
    # first hundreds of thousands of records: with a store the resident size is held to the
    # one halfway through instead, by when both are full.
    rss_base, base_at = rss_first, warm_per_form * len(FORMS)
    if a.records:
        halfway = [s for s in samples if s[0] >= total // 2]
        if halfway:
            base_at, rss_base = halfway[0]
    growth = (rss_end - rss_base) / rss_base
    print("requests %d, answered 200 %d, log entries %d (not 200: %d, unknown: %d)" % (
        total, answered, log.entries, log.not_200, log.unknown))
    print("time %.0f s, %.0f requests/s overall" % (seconds, total / seconds))
    print("RSS after %d: %d KiB, at the end: %d KiB (%+.1f%% from %d KiB after %d), "
          "largest sample %d KiB" % (
              warm_per_form * len(FORMS), rss_first, rss_end, 100 * growth, rss_base, base_at,
              max([rss_end] + [s[1] for s in samples])))
    print("server exit status after SIGTERM: %s" % rc)
    if log.entries != total or log.not_200 or log.unknown:
        failures.append("log: %d entries for %d requests" % (log.entries, total))
    if abs(growth) > 0.10:
        failures.append("RSS moved by %+.1f%%" % (100 * growth))
    if rc != 0:
        failures.append("exit status %s" % rc)
    if a.records:
        import sqlite3
        server.drain.join(30)
        for line in server.store_lines:
            print("server: " + line)
        with sqlite3.connect(a.records) as db:
            rows = db.execute("select count(*) from records").fetchone()[0]
        print("records: %d rows for %d answered" % (rows, answered))
        if rows != answered:
            failures.append("records: %d rows for %d answered" % (rows, answered))
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    print("soak: %s" % ("FAILED" if failures else "passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
