#!/usr/bin/env python3
"""The devices' routes of a real `portico-server --headless --web 0` driven by
portico-device, every response checked against docs/openapi.yaml through api_schema.check:

  - a device known by its Device_Id and one known by its address (peer:127.0.0.1): the
    list, each device, its figures (requests by type, the last heartbeat);
  - the refusals: a name that is none (400), a device not known (404), forgetting without
    the token (401), a method not served (405);
  - forgetting a device (204, then 404);
  - the token rules: on a page bound to 127.0.0.1 reads need no token and changes do; on
    one bound to 0.0.0.0 (asked through 127.0.0.1) every API request needs it, the page's
    own files do not.

    devices_api_test.py SERVER DEVICE
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from api_page import start_page, wait_until  # noqa: E402
from device_support import device, heartbeat  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def check_devices(page, token, server, device_binary):
    heartbeat(device_binary, server, 7)
    heartbeat(device_binary, server, 7)
    device(device_binary, server, "Message_Type=1", "Device_Id=7", "Session_Id=S-7",
           "Card_Id=42")
    device(device_binary, server, "Message_Type=2", "Session_Id=S-0")  # no Device_Id

    def both_seen():
        listed = page.value("/api/devices")
        return listed if listed and len(listed.get("devices", [])) >= 2 else None

    if not check(wait_until(both_seen), "the roster never held two devices"):
        return
    listed = page.checked("GET", "/api/devices", "/api/devices", 200)
    if listed is None:
        return
    names = [d["Device"] for d in listed["devices"]]
    check(names == ["peer:127.0.0.1", "7"], "the most recently seen first: %s" % names)

    seven = page.checked("GET", "/api/devices/7", "/api/devices/{Id}", 200)
    if seven is not None:
        check(seven["Requests"] == {"I_Am_Here": 2, "Read_Card": 1},
              "device 7's requests: %s" % seven["Requests"])
        check(seven["Last_Heartbeat"] is not None and seven["Session_Id"] == "S-7" and
              seven["State"] == "online" and seven["Peer_Address"] == "127.0.0.1",
              "device 7: %s" % seven)
    peer = page.checked("GET", "/api/devices/peer:127.0.0.1", "/api/devices/{Id}", 200)
    check(peer is not None and peer["Device_Id"] == 0, "the peer device: %s" % peer)

    for name, method, target, status in [
            ("not a name", "GET", "/api/devices/seven", 400),
            ("Device_Id 0", "GET", "/api/devices/0", 400),
            ("not known", "GET", "/api/devices/8", 404),
            ("POST on a device", "POST", "/api/devices/7", 405),
            ("a body on a GET", "GET", "/api/devices", 400)]:
        template = "/api/devices" if target == "/api/devices" else "/api/devices/{Id}"
        body = b"{}" if name == "a body on a GET" else b""
        page.checked(method, target, template, status, body=body)

    page.token = None
    page.checked("DELETE", "/api/devices/7", "/api/devices/{Id}", 401)
    page.token = token
    page.checked("DELETE", "/api/devices/7", "/api/devices/{Id}", 204)
    page.checked("GET", "/api/devices/7", "/api/devices/{Id}", 404)
    page.checked("DELETE", "/api/devices/7", "/api/devices/{Id}", 404)
    page.checked("DELETE", "/api/devices/peer:127.0.0.1", "/api/devices/{Id}", 204)
    listed = page.checked("GET", "/api/devices", "/api/devices", 200)
    check(listed is not None and listed["devices"] == [], "all forgotten: %s" % listed)
    # A later request makes it known anew.
    heartbeat(device_binary, server, 7)
    check(wait_until(lambda: page.value("/api/devices/7")), "device 7 is not known anew")


def check_open_page(page, token):
    """A page bound to an address that is not loopback: every API request needs the token."""
    page.token = None
    page.checked("GET", "/api/devices", "/api/devices", 401)
    page.checked("GET", "/api/devices/7", "/api/devices/{Id}", 401)
    page.checked("GET", "/api/commands/1", "/api/commands/{Id}", 401)
    page.checked("GET", "/api/wait?timeout=0", "/api/wait", 401)
    own = page.ask("GET", "/")
    check(own.status == 200, "the page's own file needs no token: %d" % own.status)
    page.token = "0" * 32
    page.checked("GET", "/api/devices", "/api/devices", 401)
    page.token = token
    page.checked("GET", "/api/devices", "/api/devices", 200)
    page.checked("GET", "/api/devices/7", "/api/devices/{Id}", 404)


def run(name, server_binary, device_binary, work, web, body):
    print("--- %s" % name, flush=True)
    token_file = os.path.join(work, name.replace(" ", "_") + ".token")
    server, page = start_page(server_binary, ["--web-token-file", token_file], check, web)
    try:
        with open(token_file) as f:
            token = f.read().strip()
        body(page, token, server, device_binary)
    except AssertionError as e:
        check(False, "%s: %s" % (name, e))
    finally:
        rc, _ = server.stop()
        check(rc == 0, "%s: the server's exit status is %s" % (name, rc))
        reports = server.sanitizer_reports()
        check(not reports, "%s: %s" % (name, "\n".join(reports)))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, device_binary = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        run("page on loopback", server_binary, device_binary, work, "0", check_devices)
        run("page on every address", server_binary, device_binary, work, "0.0.0.0:0",
            lambda page, token, server, device_binary: check_open_page(page, token))
    print("devices API: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
