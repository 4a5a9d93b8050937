#!/usr/bin/env python3
"""portico-ctl against a real `portico-server --headless --web 0` driven by portico-device,
its token from PORTICO_TOKEN:

  - `portico-ctl wait --device 7 --type Read_Card --timeout 10` is answered by device 7's
    card read (a heartbeat before it is not taken), and times out (exit 1) without one;
  - `portico-ctl queue 7 'OPEN 1' --process-id 42 --wait` ends once portico-device's
    Completed request with Process_Id 42 has completed the command its heartbeat carried.

    ctl_api_test.py SERVER DEVICE CTL
"""
import os
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from api_page import start_page, wait_until  # noqa: E402
from device_support import LIMIT, completed, device, heartbeat  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


class Ctl:
    """portico-ctl with args, run on a thread of its own."""

    def __init__(self, ctl_binary, page, token, *args):
        self.done = None
        environment = dict(os.environ, PORTICO_TOKEN=token)
        command = [ctl_binary, "--url", "http://127.0.0.1:%d" % page.port] + list(args)

        def run():
            self.done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=environment, timeout=LIMIT)

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def result(self):
        """(exit status, standard output, standard error); raises when it did not end."""
        self.thread.join(LIMIT + 5)
        if self.done is None:
            raise AssertionError("portico-ctl did not end")
        return (self.done.returncode, self.done.stdout.decode("utf-8", "replace"),
                self.done.stderr.decode("utf-8", "replace"))


def check_wait(page, token, server, device_binary, ctl_binary):
    waiting = Ctl(ctl_binary, page, token, "wait", "--device", "7", "--type", "Read_Card",
                  "--timeout", "10")
    # The wait takes what comes after it reaches the server, which nothing here can see:
    # the device sends a heartbeat (not what it waits for) and a card read until it ends,
    # a bounded number of times.
    for _ in range(40):
        if waiting.done is not None:
            break
        heartbeat(device_binary, server, 7)
        device(device_binary, server, "Message_Type=1", "Device_Id=7", "Session_Id=S-7",
               "Card_Id=777")
        waiting.thread.join(0.2)
    status, out, err = waiting.result()
    check(status == 0, "portico-ctl wait: exit %d: %s %s" % (status, out, err))
    check("777" in out, "portico-ctl wait does not show the card read: %r" % out)

    status, out, err = Ctl(ctl_binary, page, token, "wait", "--device", "7", "--type",
                           "Read_Card", "--timeout", "1").result()
    check(status == 1, "portico-ctl wait without a card read: exit %d: %s %s" % (status, out, err))


def check_queue(page, token, server, device_binary, ctl_binary):
    queued = Ctl(ctl_binary, page, token, "queue", "7", "OPEN 1", "--process-id", "42", "--wait")

    def carried():
        listed = page.value("/api/devices/7/commands") or {}
        return any(c["State"] == "queued" for c in listed.get("commands", []))

    if not check(wait_until(carried), "portico-ctl queue queued nothing"):
        return
    reply = heartbeat(device_binary, server, 7)
    check("OPEN 1" in reply, "the heartbeat's reply does not carry the command: %r" % reply)
    check(wait_until(lambda: any(c["State"] == "sent" for c in (
        page.value("/api/devices/7/commands") or {}).get("commands", []))), "never sent")
    completed(device_binary, server, 7, 1, process_id=42)
    status, out, err = queued.result()
    check(status == 0, "portico-ctl queue --wait: exit %d: %s %s" % (status, out, err))
    check("completed" in out, "portico-ctl queue --wait does not say completed: %r" % out)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, device_binary, ctl_binary = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        token_file = os.path.join(work, "token")
        server, page = start_page(server_binary, ["--web-token-file", token_file], check)
        try:
            with open(token_file) as f:
                token = f.read().strip()
            print("--- portico-ctl wait", flush=True)
            check_wait(page, token, server, device_binary, ctl_binary)
            print("--- portico-ctl queue --wait", flush=True)
            check_queue(page, token, server, device_binary, ctl_binary)
        except AssertionError as e:
            check(False, str(e))
        finally:
            rc, _ = server.stop()
            check(rc == 0, "the server's exit status is %s" % rc)
            reports = server.sanitizer_reports()
            check(not reports, "\n".join(reports))
    print("portico-ctl: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
