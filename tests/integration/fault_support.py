"""Helpers for driving a real `portico-server --headless --json` with raw sockets: start it on a
free loopback port, collect its JSON log and standard error, stop it with a signal, and speak
just enough HTTP/1.1 to send a request and read one reply."""
import json
import resource
import signal
import socket
import subprocess
import threading
import time

REPLY_BODY = b"<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>"
HOST = "127.0.0.1"


def raise_fd_limit():
    """Raises the soft descriptor limit to the hard one (children inherit it); returns it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


class Server:
    """One headless server process. Its standard output (one JSON object per request) and
    standard error are read on threads so that it never blocks on a full pipe."""

    def __init__(self, binary, args, max_descriptors=None):
        def limit():
            if max_descriptors is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (max_descriptors, max_descriptors))
        self.proc = subprocess.Popen(
            [binary, "--headless", "--port", "0", "--json"] + args,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=limit)
        self.out_lines = []
        self.err_lines = []
        self.port = None
        listening = threading.Event()

        def read_err():
            for raw in self.proc.stderr:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                self.err_lines.append(line)
                if line.startswith("listening on 0.0.0.0 port ") and self.port is None:
                    self.port = int(line.split()[4])
                    listening.set()
            listening.set()

        def read_out():
            for raw in self.proc.stdout:
                self.out_lines.append(raw)

        self.readers = [threading.Thread(target=f, daemon=True) for f in (read_err, read_out)]
        for r in self.readers:
            r.start()
        listening.wait(20)
        if self.port is None:
            self.proc.kill()
            raise AssertionError("server did not listen: %s" % "\n".join(self.err_lines))

    def stop(self, sig=signal.SIGTERM, limit=10.0):
        """Sends sig and waits for the exit; returns (exit status, seconds taken). A server still
        running after `limit` seconds is killed and reported as status None."""
        began = time.monotonic()
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            rc = None
        took = time.monotonic() - began
        for r in self.readers:
            r.join(10)
        return rc, took

    def entries(self):
        """The JSON log as parsed objects; raises if a line is not one JSON object."""
        return [json.loads(line) for line in self.out_lines]

    def sanitizer_reports(self):
        marks = ("Sanitizer", "runtime error:", "terminate called", "Segmentation")
        return [l for l in self.err_lines if any(m in l for m in marks)]


def connect(port, timeout=10.0):
    s = socket.create_connection((HOST, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def local_port(sock):
    return sock.getsockname()[1]


def send_quietly(sock, data):
    """Sends what the server will take; a server that has answered and closed resets us."""
    try:
        sock.sendall(data)
    except OSError:
        pass


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body


def read_reply(sock, buffer=b""):
    """Reads one reply (head and Content-Length body) from sock. Returns (Reply, rest of the
    buffer), or (None, bytes read) when the connection closes before a whole reply."""
    data = buffer
    while b"\r\n\r\n" not in data:
        chunk = _recv(sock)
        if not chunk:
            return None, data
        data += chunk
    head, _, data = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(data) < length:
        chunk = _recv(sock)
        if not chunk:
            return None, head + data
        data += chunk
    return Reply(status, headers, data[:length]), data[length:]


def _recv(sock):
    try:
        return sock.recv(65536)
    except ConnectionResetError:
        return b""


def closed_within(sock, seconds):
    """True when the peer closes (or resets) the connection within `seconds`; bytes it sends
    meanwhile are dropped."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            if not sock.recv(65536):
                return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True
    return False


def get(port, query):
    """A normal keep-alive GET on a new connection: (Reply or None, the client's port)."""
    with connect(port) as s:
        s.sendall(b"GET /?" + query.encode() + b" HTTP/1.1\r\nHost: t\r\n\r\n")
        reply, _ = read_reply(s)
        return reply, local_port(s)
