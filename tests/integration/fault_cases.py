"""The faults of faults_test.py. A case's begin() puts its fault under way on a server's port
and returns a State; finish() completes it, records what went wrong in `fail` and returns the
log entries the server must have written for it (fields to match, one entry each)."""
import selectors
import socket
import struct
import threading
import time

from fault_support import (HOST, REPLY_BODY, closed_within, connect, local_port,
                           raise_fd_limit, read_reply, send_quietly)


class Context:
    server_binary = None

    def __init__(self, device):
        self.device = device
        self.note = ""


class State:
    def __init__(self, *socks):
        self.socks = list(socks)
        self.threads = []
        self.stop = threading.Event()

    def spawn(self, target):
        t = threading.Thread(target=target, daemon=True)
        t.start()
        self.threads.append(t)

    def cleanup(self):
        self.stop.set()
        for s in self.socks:
            try:
                s.close()
            except OSError:
                pass
        for t in self.threads:
            t.join(5)


class Case:
    def __init__(self, name, begin, finish, args=(), max_descriptors=None):
        self.name, self.begin, self.finish = name, begin, finish
        self.args = list(args)
        self.max_descriptors = max_descriptors  # the server's RLIMIT_NOFILE, soft and hard


def expect_reply(fail, what, sock, status, then_closed):
    reply, _ = read_reply(sock)
    got = reply.status if reply else None
    fail.check(got == status, "%s: status %s, want %s" % (what, got, status))
    if then_closed:
        fail.check(closed_within(sock, 5), "%s: connection left open after %s" % (what, got))
    return reply


def send_and_hold(port, data):
    s = connect(port)
    s.sendall(data)
    return State(s)


def drop(port, state, fail):
    time.sleep(0.1)
    state.socks[0].close()
    return []


# -- Disconnects ------------------------------------------------------------------------------

def mid_head(port, ctx):
    return send_and_hold(port, b"GET /?fault=head HTTP/1.1\r\nHost: t\r\nX-Half: ab")


def mid_body(port, ctx):
    return send_and_hold(port, b"POST /?fault=body HTTP/1.1\r\nHost: t\r\nContent-Type: "
                         b"application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n"
                         b"Session_Id=X&pad=" + b"a" * 400)


def during_delay(port, ctx):
    return send_and_hold(port, b"GET /?fault=delay HTTP/1.1\r\nHost: t\r\n\r\n")


def drop_during_delay(port, state, fail):
    # The request arrived whole, so it is handled and logged when its delay runs out, even
    # though nobody is left to take the reply.
    time.sleep(0.3)
    peer = local_port(state.socks[0])
    state.socks[0].close()
    time.sleep(1.2)
    return [{"Peer_Port": peer, "User_Params_has": [["fault", "delay"]]}]


# -- A slow client ----------------------------------------------------------------------------

TRICKLE = b"GET /?fault=trickle HTTP/1.1\r\nHost: t\r\n\r\n"


def trickle(port, ctx):
    state = send_and_hold(port, TRICKLE[:1])
    state.began = time.monotonic()
    return state


def trickle_until_closed(port, state, fail):
    s = state.socks[0]
    closed = False
    for byte in TRICKLE[1:10]:  # 10 s at most; the limit is 2 s
        if closed_within(s, 1.0):
            closed = True
            break
        send_quietly(s, bytes([byte]))
    took = time.monotonic() - state.began
    fail.check(closed, "trickle: still open after %.1f s" % took)
    fail.check(1.5 <= took <= 6, "trickle: closed after %.1f s, the request limit is 2 s" % took)
    return []


# -- 10,000 connections at once ---------------------------------------------------------------

STORM = 10_000


def retransmissions(sock):
    """How many segments the kernel sent again on this connection (the handshake's SYN
    included): tcp_info's tcpi_total_retrans."""
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
    return struct.unpack_from("I", info, 100)[0]


def storm_of(count):
    """Opens `count` connections at once, without waiting for any of them."""
    def begin(port, ctx):
        hard = raise_fd_limit()
        n = min(count, hard - 256)  # the server and this process each hold one end
        if n < count:
            ctx.note = "(scaled down to %d connections: descriptor hard limit %d)" % (n, hard)
        state = State()
        for _ in range(n):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex((HOST, port))
            state.socks.append(s)
        return state
    return begin


def storm_answered(port, state, fail, without_retransmission=False):
    """Each connection of the storm sends one GET and must get a 200. With
    without_retransmission, no connection may have needed a retransmission either: a
    handshake the accept queue dropped is retried by the client's kernel a second later (and
    with SYN cookies the request itself waits on retransmissions), so none means every
    connect went straight into the queue."""
    sel = selectors.DefaultSelector()
    pending, got, ports, resent = {}, {}, {}, {}
    for i, s in enumerate(state.socks):
        sel.register(s, selectors.EVENT_WRITE, i)
        pending[i] = b""
    deadline = time.monotonic() + 60
    while pending and time.monotonic() < deadline:
        for key, events in sel.select(1.0):
            i, s = key.data, key.fileobj
            if events & selectors.EVENT_WRITE:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                    sel.unregister(s)
                    got[i] = "connect failed"
                    del pending[i]
                    continue
                s.send(b"GET /?storm=%d HTTP/1.1\r\nHost: t\r\n\r\n" % i)
                ports[i] = local_port(s)
                sel.modify(s, selectors.EVENT_READ, i)
                continue
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            pending[i] += data
            if not data or pending[i].endswith(REPLY_BODY):
                sel.unregister(s)
                got[i] = pending.pop(i).split(b" ", 2)[1:2]
                resent[i] = retransmissions(s)
    sel.close()
    bad = {i: v for i, v in got.items() if v != [b"200"]}
    fail.check(not pending and not bad, "storm: %d unanswered, %d not 200 (%s)" % (
        len(pending), len(bad), list(bad.items())[:5]))
    if without_retransmission:
        again = sorted(n for n in resent.values() if n)
        fail.check(not again, "storm: %d of %d connections needed retransmissions (%s)" % (
            len(again), len(resent), again[-5:]))
    return [{"Peer_Port": ports[i], "User_Params_has": [["storm", str(i)]]}
            for i in ports if got.get(i) == [b"200"]]


def burst_answered(port, state, fail):
    return storm_answered(port, state, fail, without_retransmission=True)


# -- An idle flood -------------------------------------------------------------------------

def idle_flood(port, ctx):
    """Opens 400 connections that never send a byte, one after the other."""
    state = State()
    for _ in range(400):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex((HOST, port))
        state.socks.append(s)
    time.sleep(0.5)  # the server accepts them, closing the longest idle as it goes
    return state


def idle_flood_served(port, state, fail):
    # A device that connects now is served although the flood holds more sockets than the
    # server has descriptors.
    for i in range(3):
        try:
            with connect(port, timeout=5) as s:
                s.sendall(b"GET /?flood=%d HTTP/1.1\r\nHost: t\r\n\r\n" % i)
                reply, _ = read_reply(s)
                fail.check(reply is not None and reply.status == 200,
                           "idle flood: request %d got %s" % (i, reply and reply.status))
                expected = {"Peer_Port": local_port(s), "User_Params_has": [["flood", str(i)]]}
                state.served = getattr(state, "served", []) + [expected]
        except OSError as e:
            fail.check(False, "idle flood: request %d: %s" % (i, e))
    return getattr(state, "served", [])
