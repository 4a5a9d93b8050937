"""The web API of a real `portico-server --headless --web 0` for the API's tests: the
server started on free loopback ports, and its page asked over raw sockets, each answer
checked against docs/openapi.yaml through api_schema.

    server, page = start_page(SERVER, ["--records", db], report)
    rows = page.checked("GET", "/api/records?limit=5", "/api/records", 200)
    server.stop()

report(ok, what) hears each check (a test's own failure list). Set page.token to send
`Authorization: Bearer TOKEN` with every request.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))

import api_schema  # noqa: E402
from fault_support import Server, connect, read_reply  # noqa: E402

LIMIT = 20.0  # seconds for the server to start, and for what it answered to show
WEB_PREFIX = "portico-server: web page on http://"


def wait_until(condition, limit=LIMIT):
    """condition()'s first true value within limit seconds, looked at every 50 ms; its
    last value (false) after that."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Page:
    """The server's web port, asked over raw loopback sockets, one connection a request."""

    def __init__(self, port, report):
        self.port = port
        self.report = report
        self.token = None

    def ask(self, method, target, head_lines=(), body=b""):
        """The reply (fault_support.Reply) to one request; head_lines are added to its
        head (a Host among them replaces the page's own). Raises AssertionError when the
        connection closes without a reply."""
        lines = ["%s %s HTTP/1.1" % (method, target)]
        if not any(l.lower().startswith("host:") for l in head_lines):
            lines.append("Host: 127.0.0.1:%d" % self.port)
        if self.token:
            lines.append("Authorization: Bearer " + self.token)
        lines += list(head_lines)
        if body:
            lines += ["Content-Type: application/json", "Content-Length: %d" % len(body)]
        lines += ["Connection: close", "", ""]
        with connect(self.port) as s:
            s.sendall("\r\n".join(lines).encode("latin-1") + body)
            reply, _ = read_reply(s)
        if reply is None:
            raise AssertionError("%s %s: the connection closed without a reply" % (method, target))
        return reply

    def value(self, target):
        """The JSON a GET of target answers with 200, unchecked; None for anything else
        (for waiting on a condition, whose answer is checked once it holds)."""
        reply = self.ask("GET", target)
        try:
            return api_schema.parse_json(reply.body) if reply.status == 200 else None
        except ValueError:
            return None

    def checked(self, method, target, template, status, head_lines=(), body=b""):
        """The JSON of the reply when its status is status and its body is as the
        document says for template; None (and a failure reported) otherwise."""
        reply = self.ask(method, target, head_lines, body)
        what = "%s %s" % (method, target[:80])
        if not self.report(reply.status == status, "%s: status %d, not %d: %s" %
                           (what, reply.status, status, reply.body[:200])):
            return None
        try:
            return api_schema.check(method, template, status, reply.body,
                                    reply.headers.get("content-type"))
        except api_schema.ApiSchemaError as e:
            self.report(False, "%s: %s" % (what, e))
            return None


def start_page(server_binary, args, report, web="0"):
    """portico-server --headless --port 0 --web WEB (a free port on 127.0.0.1 unless WEB
    names an address: "0.0.0.0:0") with args; (fault_support.Server, Page) once both ports
    listen, the page asked through 127.0.0.1. Raises AssertionError when the page does not
    listen."""
    server = Server(server_binary, ["--web", web] + args)
    line = wait_until(lambda: next((l for l in server.err_lines if l.startswith(WEB_PREFIX)),
                                   None))
    if not line:
        server.stop()
        raise AssertionError("the page did not listen: %s" % "\n".join(server.err_lines))
    return server, Page(int(line.rstrip("/").rsplit(":", 1)[1]), report)
