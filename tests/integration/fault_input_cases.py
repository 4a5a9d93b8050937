"""The hostile-input faults of faults_test.py: oversized heads and bodies, chunked bodies good
and bad, broken escapes, an unclosed multipart body and blocks that fail authentication. Same
begin/finish contract as fault_cases.py."""
import subprocess

from fault_cases import State, expect_reply, send_and_hold
from fault_support import connect, local_port, read_reply, send_quietly

FORM = b"Content-Type: application/x-www-form-urlencoded\r\n"


def head_1mib(port, ctx):
    s = connect(port)
    state = State(s)
    # Sent from a thread: the server stops reading at its head limit, so this blocks until
    # the server has answered and closed.
    state.spawn(lambda: send_quietly(
        s, b"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n"))
    return state


def answered_431(port, state, fail):
    expect_reply(fail, "1 MiB head", state.socks[0], 431, then_closed=True)
    return []


def length_beyond_limit(port, ctx):
    # A terabyte announced and nothing sent: the answer must not wait for the body.
    return send_and_hold(port, b"POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/"
                         b"octet-stream\r\nContent-Length: 1000000000000\r\n\r\n")


def answered_413(port, state, fail):
    state.socks[0].settimeout(5)
    expect_reply(fail, "Content-Length beyond --max-body", state.socks[0], 413, then_closed=True)
    return []


def chunked(*pieces):
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"


CHUNKED_FORM = (b"POST /?chunk=1 HTTP/1.1\r\nHost: t\r\n" + FORM +
                b"Transfer-Encoding: chunked\r\n\r\n" +
                chunked(b"Session_Id=CH", b"-1&Card_Id=4", b"2&door=1"))
MULTIPART = (b'--XyZ\r\nContent-Disposition: form-data; name="SA"\r\n\r\nCH-2\r\n'
             b'--XyZ\r\nContent-Disposition: form-data; name="CI"\r\n\r\n77\r\n--XyZ--\r\n')
CHUNKED_MULTIPART = (b"POST /?chunk=2 HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; "
                     b"boundary=XyZ\r\nTransfer-Encoding: chunked\r\n\r\n" +
                     chunked(MULTIPART[:30], MULTIPART[30:31], MULTIPART[31:]))


def chunked_bodies(port, ctx):
    # The first request whole, the second cut inside a chunk: finish() sends the rest on the
    # same kept-alive connection.
    cut = len(CHUNKED_MULTIPART) - 40
    state = send_and_hold(port, CHUNKED_FORM + CHUNKED_MULTIPART[:cut])
    state.rest = CHUNKED_MULTIPART[cut:]
    return state


def chunked_answered(port, state, fail):
    s = state.socks[0]
    first, buffer = read_reply(s)
    s.sendall(state.rest)
    second, _ = read_reply(s, buffer)
    statuses = [r.status if r else None for r in (first, second)]
    fail.check(statuses == [200, 200], "chunked bodies: statuses %s" % statuses)
    p = local_port(s)
    return [{"Peer_Port": p, "Session_Id": "CH-1", "Card_Id": 42,
             "User_Params_has": [["door", "1"], ["chunk", "1"]]},
            {"Peer_Port": p, "Session_Id": "CH-2", "Card_Id": 77,
             "User_Params_has": [["chunk", "2"]]}]


BAD_CHUNKS = [  # (what, body after the head, status)
    ("not hex", b"zz\r\nabc\r\n0\r\n\r\n", 400),
    ("negative", b"-5\r\nabcde\r\n0\r\n\r\n", 400),
    ("beyond 64 bits", b"1" + b"0" * 16 + b"\r\nab\r\n0\r\n\r\n", 400),
    ("empty size line", b"\r\nabc\r\n0\r\n\r\n", 400),
    ("0x prefix", b"0x5\r\nabcde\r\n0\r\n\r\n", 400),
    ("data longer than its size", b"5\r\nabcdefg\r\n0\r\n\r\n", 400),
    ("no line end after the data", b"3\r\nabcXY0\r\n\r\n", 400),
    ("valid size beyond --max-body", b"fffffffffffffff\r\nabc", 413),
]


def bad_chunk_sizes(port, ctx):
    state = State()
    for _, body, _ in BAD_CHUNKS:
        state.socks.append(connect(port))
        state.socks[-1].sendall(b"POST /?fault=chunk HTTP/1.1\r\nHost: t\r\n" + FORM +
                                b"Transfer-Encoding: chunked\r\n\r\n" + body)
    return state


def bad_chunks_answered(port, state, fail):
    for (what, _, status), s in zip(BAD_CHUNKS, state.socks):
        expect_reply(fail, "chunk size " + what, s, status, then_closed=True)
    return []


# (query bytes, user parameter the JSON log shows): a broken escape stays as it came, bytes
# that are not UTF-8 become U+FFFD each, control characters arrive intact for JSON to escape.
BAD_QUERIES = [
    (b"a=%zz", ["a", "%zz"]),
    (b"p=%4", ["p", "%4"]),
    (b"c=%", ["c", "%"]),
    (b"d=%C3%28", ["d", "\ufffd("]),
    (b"e=%FF%FE", ["e", "\ufffd\ufffd"]),
    (b"f=%E2%82", ["f", "\ufffd\ufffd"]),
    (b"g=%00%1B%5B31m%0D%0A", ["g", "\x00\x1b[31m\r\n"]),
    (b"h=\xff\xfe\x80", ["h", "\ufffd\ufffd\ufffd"]),
    (b"%ZZ%=%%", ["%ZZ%", "%%"]),
]


def bad_escapes(port, ctx):
    query = b"&".join(q for q, _ in BAD_QUERIES)
    return send_and_hold(port, b"GET /?" + query + b" HTTP/1.1\r\nHost: t\r\n\r\n")


def bad_escapes_answered(port, state, fail):
    expect_reply(fail, "bad escapes", state.socks[0], 200, then_closed=False)
    return [{"Peer_Port": local_port(state.socks[0]),
             "User_Params_has": [pair for _, pair in BAD_QUERIES]}]


UNCLOSED = [  # (what, body, Session_Id decoded)
    ("after a whole part", b'--XyZ\r\nContent-Disposition: form-data; name="SA"\r\n\r\nMP-1\r\n'
     b'--XyZ\r\nContent-Disposition: form-data; name="CI"\r\n\r\n42', "MP-1"),
    ("inside a part's head", b'--XyZ\r\nContent-Disposition: form-data; name="SA"\r\n\r\nMP-2\r\n'
     b'--XyZ\r\nContent-Disposition: form-da', "MP-2"),
    ("no boundary at all", b"just some bytes", ""),
]


def multipart_unclosed(port, ctx):
    state = State()
    for i, (_, body, _) in enumerate(UNCLOSED):
        state.socks.append(connect(port))
        state.socks[-1].sendall(
            b"POST /?unclosed=%d HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; "
            b"boundary=XyZ\r\nContent-Length: %d\r\n\r\n%s" % (i, len(body), body))
    return state


def unclosed_answered(port, state, fail):
    expected = []
    for i, ((what, _, session), s) in enumerate(zip(UNCLOSED, state.socks)):
        expect_reply(fail, "unclosed multipart " + what, s, 200, then_closed=False)
        expected.append({"Peer_Port": local_port(s), "Session_Id": session,
                         "User_Params_has": [["unclosed", str(i)]]})
    return expected


def device_request(ctx, port, *args):
    return subprocess.run([ctx.device, "--dry-run", "--url", "http://127.0.0.1:%d/" % port] +
                          list(args), check=True, capture_output=True, timeout=30).stdout


def flip_byte_in_part(request):
    """Alters one byte in the middle of the multipart request's only part."""
    start = request.index(b"\r\n\r\n", request.index(b'name="b"')) + 4
    end = request.index(b"\r\n--", start)
    middle = (start + end) // 2
    return request[:middle] + bytes([request[middle] ^ 0x01]) + request[middle + 1:]


def bad_blocks(port, ctx):
    # The server's password is "gizli"; the first block is right, to show that the cipher is
    # on and that the others fail only for what was done to them.
    good = device_request(ctx, port, "--form", "block", "--crypto", "--password", "gizli",
                          "Session_Id=BA-OK", "case=good")
    other = device_request(ctx, port, "--form", "block", "--crypto", "--password", "other",
                           "Session_Id=BA-1", "case=password")
    altered = flip_byte_in_part(device_request(
        ctx, port, "--form", "multipart-block", "--crypto", "--password", "gizli",
        "Session_Id=BA-2", "case=altered"))
    state = State()
    for request in (good, other, altered):
        state.socks.append(connect(port))
        state.socks[-1].sendall(request)
    return state


def bad_blocks_answered(port, state, fail):
    expected = []
    for (case, session), s in zip([("good", "BA-OK"), ("password", ""), ("altered", "")],
                                  state.socks):
        expect_reply(fail, "block " + case, s, 200, then_closed=False)
        expected.append({"Peer_Port": local_port(s), "Session_Id": session,
                         "User_Params_has": [["case", case]]})
    return expected
