#!/usr/bin/env python3
"""What the headless server answers is what it logs, and nothing holds up serving:

  stop-in-flight       SIGTERM while 150 connections each have a request under way: every
                       logged entry's client got its reply, and every reply is logged.
  stdout-not-read      nobody reads standard output: requests are still answered, SIGTERM
                       still ends the server promptly, and the dropped entries are said.
  large-requests       a card read sent while four large form bodies are being decoded
                       is answered before any of them.

    delivery_test.py SERVER [CASE ...]
"""
import signal
import socket
import subprocess
import sys
import threading
import time

from fault_support import HOST, REPLY_BODY, Server, connect, local_port, read_reply

STOP_LIMIT = 3.0  # a stop takes about a second at worst; sanitizer builds are slower
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def stop_in_flight(server_binary):
    for round_ in range(3):
        server = Server(server_binary, [])
        socks = [connect(server.port) for _ in range(150)]
        for i, s in enumerate(socks):
            s.sendall(b"GET /?inflight=%d HTTP/1.1\r\nHost: t\r\n\r\n" % i)
        server.proc.send_signal(signal.SIGTERM)
        answered = set()
        for s in socks:
            s.settimeout(10)
            try:
                reply, _ = read_reply(s)
            except OSError:
                reply = None
            if reply is not None and reply.status == 200 and reply.body == REPLY_BODY:
                answered.add(local_port(s))
            s.close()
        rc, took = server.stop(limit=30)
        check(rc == 0, "stop-in-flight: exit status %s" % rc)
        logged = [e.get("Peer_Port") for e in server.entries()]
        check(len(logged) == len(set(logged)), "stop-in-flight: an entry logged twice")
        check(set(logged) <= answered, "stop-in-flight: %d logged without a reply" %
              len(set(logged) - answered))
        check(answered <= set(logged), "stop-in-flight: %d answered but not logged" %
              len(answered - set(logged)))
        print("stop-in-flight round %d: %d of 150 answered and logged, the rest closed" % (
            round_ + 1, len(answered)), flush=True)


def stdout_not_read(server_binary):
    # Standard output is a pipe that nobody reads; each entry of --show-fields is about 3 KB,
    # so the pipe (64 KiB) is full after a few dozen requests.
    proc = subprocess.Popen([server_binary, "--headless", "--port", "0", "--show-fields"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    err_lines = []
    listening = threading.Event()
    port = [None]

    def read_err():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            err_lines.append(line)
            if line.startswith("listening on 0.0.0.0 port "):
                port[0] = int(line.split()[4])
                listening.set()
        listening.set()

    reader = threading.Thread(target=read_err, daemon=True)
    reader.start()
    listening.wait(20)
    if not check(port[0] is not None, "stdout-not-read: no listening line: %s" % err_lines):
        proc.kill()
        return
    answered = 0
    with connect(port[0]) as s:
        for i in range(2000):
            s.sendall(b"GET /?Session_Id=S-%d&Card_Id=%d&door=front HTTP/1.1\r\nHost: t\r\n\r\n"
                      % (i, i))
            reply, _ = read_reply(s)
            if reply is None or reply.status != 200:
                break
            answered += 1
    check(answered == 2000, "stdout-not-read: only %d of 2000 requests answered" % answered)
    began = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        rc = proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
    took = time.monotonic() - began
    reader.join(10)
    check(rc == 0, "stdout-not-read: exit status %s" % rc)
    check(took < STOP_LIMIT, "stdout-not-read: exit took %.1f s" % took)
    said = [l for l in err_lines if "log entries dropped: standard output not read" in l]
    check(said, "stdout-not-read: the dropped entries were not said: %s" % err_lines[-5:])
    print("stdout-not-read: 2000 answered, exit in %.2f s; %s" % (
        took, said[-1] if said else "nothing said"), flush=True)
    proc.stdout.close()


def large_requests(server_binary):
    server = Server(server_binary, [])
    body = b"&".join(b"p%d=v%d" % (i, i) for i in range(400000))  # about 5 MB
    head = (b"POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body))
    big = [connect(server.port, timeout=120) for _ in range(4)]
    for s in big:
        s.sendall(head + body)
    replies = {}

    def await_reply(i, s):
        reply, _ = read_reply(s)
        replies[i] = (reply.status if reply else None, time.monotonic())

    waiters = [threading.Thread(target=await_reply, args=(i, s)) for i, s in enumerate(big)]
    for w in waiters:
        w.start()
    with connect(server.port) as s:
        s.sendall(b"GET /?Card_Id=4411 HTTP/1.1\r\nHost: t\r\n\r\n")
        reply, _ = read_reply(s)
        card_read_answered = time.monotonic()
    check(reply is not None and reply.status == 200, "large-requests: the card read failed")
    for w in waiters:
        w.join(120)
    for s in big:
        s.close()
    check(all(v[0] == 200 for v in replies.values()) and len(replies) == 4,
          "large-requests: large requests not all answered 200: %s" % replies)
    later = [i for i, v in replies.items() if v[1] > card_read_answered]
    check(len(later) == 4, "large-requests: the card read waited for %d large requests" % (
        4 - len(later)))
    rc, _ = server.stop(limit=30)
    check(rc == 0, "large-requests: exit status %s" % rc)
    print("large-requests: the card read was answered before %d of 4 large requests" % len(later),
          flush=True)


CASES = {"stop-in-flight": stop_in_flight, "stdout-not-read": stdout_not_read,
         "large-requests": large_requests}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    wanted = sys.argv[2:] or list(CASES)
    for name in wanted:
        try:
            CASES[name](sys.argv[1])
        except (AssertionError, OSError, subprocess.SubprocessError) as e:
            check(False, "%s: %s: %s" % (name, type(e).__name__, e))
    for f in failures:
        print("FAIL:", f[:2000], file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
