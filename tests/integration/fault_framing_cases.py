"""Hostile framing for faults_test.py: chunk extensions and trailers without end, heads of
empty fields, Transfer-Encodings that do not end in chunked, two Host fields, bodies
announced and never sent, the corners of a head (empty lines, folds, Host values, "*",
versions, a bare LF after the last chunk). Each case also bounds the server's peak memory. Same begin/finish
contract as fault_cases.py."""
from fault_cases import State, expect_reply
from fault_support import connect, local_port, read_reply, send_quietly

CHUNKED_HEAD = (b"POST /?fault=framing HTTP/1.1\r\nHost: t\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n")
MIB = 1 << 20


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def check_peak(ctx, fail, what, limit_mib):
    """The server's peak resident size grew by less than limit_mib over its size once it
    listened. Measured from there, not from zero: a sanitizer's own shadow memory and
    quarantine make a server of the same code start several times larger."""
    peak = status_kib(ctx.server_pid, "VmHWM")
    grown = peak - ctx.server_start_kib
    fail.check(grown < limit_mib * 1024, "%s: peak RSS %d KiB, %d KiB over its %d KiB at the "
               "start, bound %d MiB" % (what, peak, grown, ctx.server_start_kib, limit_mib))
    ctx.note = "(peak RSS %d KiB, %+d KiB)" % (peak, grown)


def endless(sock, head, piece, total):
    """Sends head, then piece over and over up to total bytes, until the server closes."""
    def run():
        send_quietly(sock, head)
        sent = 0
        try:
            while sent < total:
                sock.sendall(piece)
                sent += len(piece)
        except OSError:
            pass
    return run


# (what, request bytes or None for an endless one, status)
CHUNK_CASES = [
    ("1 MiB chunk extension", CHUNKED_HEAD + b"5;" + b"e" * MIB + b"\r\nhello\r\n0\r\n\r\n", 400),
    ("5 KiB chunk extension", CHUNKED_HEAD + b"5;x=" + b"e" * 5000 + b"\r\nhello\r\n0\r\n\r\n",
     400),
    ("endless chunk extension", None, 400),
    ("200,000-field trailer", CHUNKED_HEAD + b"5\r\nhello\r\n0\r\n" + b"t: v\r\n" * 200000 +
     b"\r\n", 431),
    ("12 KiB trailer", CHUNKED_HEAD + b"5\r\nhello\r\n0\r\n" + b"t: v\r\n" * 2000 + b"\r\n", 431),
    ("endless trailer", None, 431),
]


def chunk_lines(port, ctx):
    state = State()
    for what, request, _ in CHUNK_CASES:
        s = connect(port)
        state.socks.append(s)
        if request is not None:
            state.spawn(lambda s=s, r=request: send_quietly(s, r))
        elif "extension" in what:
            state.spawn(endless(s, CHUNKED_HEAD + b"5;", b"e" * 65536, 400 * MIB))
        else:
            state.spawn(endless(s, CHUNKED_HEAD + b"5\r\nhello\r\n0\r\n", b"t: v\r\n" * 10000,
                                300 * MIB))
    return state


def chunk_lines_answered(port, state, fail):
    for (what, _, status), s in zip(CHUNK_CASES, state.socks):
        expect_reply(fail, what, s, status, then_closed=True)
    check_peak(state.ctx, fail, "chunk lines", 100)
    return []


def empty_fields(port, ctx):
    # 50,925 lines "a:" (203,743 bytes), once answered, and 200 connections parked in such
    # a head, never finished.
    head = b"GET /?fault=fields HTTP/1.1\r\nHost: t\r\n" + b"a:\r\n" * 50925
    state = State()
    s = connect(port)
    state.socks.append(s)
    state.spawn(lambda: send_quietly(s, head + b"\r\n"))
    for _ in range(200):
        parked = connect(port)
        send_quietly(parked, head[:8000])
        state.socks.append(parked)
    return state


def empty_fields_answered(port, state, fail):
    expect_reply(fail, "head of 50,925 empty fields", state.socks[0], 431, then_closed=True)
    check_peak(state.ctx, fail, "heads of empty fields", 100)
    return []


SMUGGLED = b"GET /?Session_Id=SMUGGLED&Card_Id=666 HTTP/1.1\r\nHost: t\r\n\r\n"
CODINGS = [b"gzip", b"identity", b"chunked, gzip", b"xchunked"]


def framing_fields(port, ctx):
    state = State()
    for coding in CODINGS:
        s = connect(port)
        s.sendall(b"POST /?fault=te HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: " + coding +
                  b"\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + SMUGGLED)
        state.socks.append(s)
    s = connect(port)
    s.sendall(b"GET /?fault=hosts HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
    state.socks.append(s)
    s = connect(port)
    s.sendall(b"GET /?fault=nohost HTTP/1.1\r\n\r\n")  # simple devices may omit it
    state.socks.append(s)
    return state


def framing_fields_answered(port, state, fail):
    for coding, s in zip(CODINGS, state.socks):
        expect_reply(fail, "Transfer-Encoding: " + coding.decode(), s, 400, then_closed=True)
    expect_reply(fail, "two Host fields", state.socks[len(CODINGS)], 400, then_closed=True)
    last = state.socks[-1]
    expect_reply(fail, "no Host field", last, 200, then_closed=False)
    return [{"Peer_Port": local_port(last), "User_Params_has": [["fault", "nohost"]]}]


def announced_bodies(port, ctx):
    # 300 heads announcing 16 MiB less one byte, each followed by one byte of body.
    state = State()
    for _ in range(300):
        s = connect(port)
        s.sendall(b"POST /?fault=announced HTTP/1.1\r\nHost: t\r\nContent-Type: application/"
                  b"octet-stream\r\nContent-Length: %d\r\n\r\nx" % (16 * MIB - 1))
        state.socks.append(s)
    return state


def announced_bodies_answered(port, state, fail):
    # Nothing to answer yet (the bodies are not there); what they cost is what arrived.
    import time
    time.sleep(1)
    check_peak(state.ctx, fail, "300 announced bodies of 16 MiB", 100)
    return []


def beyond_memory(port, ctx):
    s = connect(port)
    s.sendall(b"POST /?fault=huge HTTP/1.1\r\nHost: t\r\nContent-Type: application/"
              b"octet-stream\r\nContent-Length: 100000000000000\r\n\r\n")
    return State(s)


def beyond_memory_answered(port, state, fail):
    state.socks[0].settimeout(5)
    expect_reply(fail, "Content-Length beyond the machine's memory", state.socks[0], 413,
                 then_closed=True)
    return []


FORM = b"Content-Type: application/x-www-form-urlencoded\r\n"
# (what, request bytes, status) for one connection each; the refused ones close.
HEAD_CORNERS = [
    ("two empty lines before a request line", b"\r\n\r\nGET /?fault=lines HTTP/1.1\r\nHost: t"
     b"\r\n\r\n", 400),
    ("folded Transfer-Encoding, a request behind it",
     b"POST /?fault=fold HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:\r\n chunked\r\n" + FORM +
     b"\r\n0\r\n\r\n" + SMUGGLED, 400),
    ("folded field", b"GET /?fault=fold HTTP/1.1\r\nHost: t\r\nX-A: 1\r\n 2\r\n\r\n", 400),
    ("Host list", b"GET /?fault=host HTTP/1.1\r\nHost: 127.0.0.1:1, other.example.com\r\n\r\n",
     400),
    ("Host with a path", b"GET /?fault=host HTTP/1.1\r\nHost: 127.0.0.1:1/path\r\n\r\n", 400),
    ("Host with userinfo", b"GET /?fault=host HTTP/1.1\r\nHost: u@127.0.0.1\r\n\r\n", 400),
    ("GET *", b"GET * HTTP/1.1\r\nHost: t\r\n\r\n", 400),
    ("HTTP/2.0", b"GET /?fault=v2 HTTP/2.0\r\nHost: t\r\n\r\n", 505),
    # Waited for the 30 s request timeout before.
    ("last chunk ending in a bare LF", CHUNKED_HEAD + b"5\r\na=b&c\r\n0\r\n\n", 400),
]


def head_corners(port, ctx):
    state = State()
    for _, request, _ in HEAD_CORNERS:
        s = connect(port)
        s.settimeout(5)
        s.sendall(request)
        state.socks.append(s)
    # Taken: a stray CR LF after a body (as some embedded clients send), then the next
    # request on the same connection; a later HTTP/1 minor version.
    s = connect(port)
    s.sendall(b"POST /?fault=stray HTTP/1.1\r\nHost: t\r\n" + FORM + b"Content-Length: 3\r\n\r\n"
              b"a=1\r\nGET /?fault=after-stray HTTP/1.1\r\nHost: t\r\n\r\n")
    state.socks.append(s)
    s = connect(port)
    s.sendall(b"GET /?fault=v12 HTTP/1.2\r\nHost: t\r\n\r\n")
    state.socks.append(s)
    return state


def head_corners_answered(port, state, fail):
    import socket
    for (what, _, status), s in zip(HEAD_CORNERS, state.socks):
        try:
            expect_reply(fail, what, s, status, then_closed=True)
        except socket.timeout:
            fail.check(False, "%s: no reply within 5 s" % what)
    stray, v12 = state.socks[len(HEAD_CORNERS):]
    reply, rest = read_reply(stray)
    fail.check(reply is not None and reply.status == 200, "POST before a stray CR LF: %s" % (
        reply and reply.status))
    reply, _ = read_reply(stray, rest)
    fail.check(reply is not None and reply.status == 200, "GET after a stray CR LF: %s" % (
        reply and reply.status))
    expect_reply(fail, "HTTP/1.2", v12, 200, then_closed=False)
    return [{"Peer_Port": local_port(stray), "User_Params_has": [["fault", "stray"]]},
            {"Peer_Port": local_port(stray), "User_Params_has": [["fault", "after-stray"]]},
            {"Peer_Port": local_port(v12), "User_Params_has": [["fault", "v12"]]}]
