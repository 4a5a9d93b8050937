#!/usr/bin/env python3
"""The commands' routes and the waits of a real `portico-server --headless --web 0`
driven by portico-device, every response checked against docs/openapi.yaml through
api_schema.check:

  - a command's whole life: queued (201, Queued_By the client's address), carried by
    the device's next heartbeat (its reply shows it), sent, then completed by a Completed
    request with its Process_Id, which answers the command's wait;
  - an untagged command completed by the device's next completion; a failed one (an
    ..._Error completion); a cancelled one (200, then 409), whose wait answers at once;
  - the refusals: 400 for bodies and values the queue does not take, 409 for a peer:
    device, 429 past the device's 1,000 queued, 404 for no such command, 401 without the
    token, 408 for a wait that runs out;
  - /api/wait answered by a card read within its timeout, and 408 without one.

    commands_api_test.py SERVER DEVICE
"""
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from api_page import start_page, wait_until  # noqa: E402
from device_support import Asking, completed, device, heartbeat  # noqa: E402
import api_schema  # noqa: E402

QUEUE = "/api/devices/{Device_Id}/commands"
ONE = "/api/commands/{Id}"
WAIT = "/api/commands/{Id}/wait"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def body(value):
    return json.dumps(value).encode("utf-8")


def queue(page, device_id, value, status=201):
    return page.checked("POST", "/api/devices/%s/commands" % device_id, QUEUE, status,
                        body=body(value))


def waited(page, asking, state, what):
    """The COMMAND a command's wait answered, checked; None when it is not in state."""
    reply = asking.reply()
    if not check(reply.status == 200, "%s: the wait answered %d: %s" % (what, reply.status,
                                                                      reply.body[:200])):
        return None
    try:
        command = api_schema.check("GET", WAIT, 200, reply.body)
    except api_schema.ApiSchemaError as e:
        check(False, "%s: %s" % (what, e))
        return None
    check(command["State"] == state, "%s: %s, not %s" % (what, command["State"], state))
    return command


def check_life(page, server, device_binary):
    command = queue(page, 7, {"Command": "OPEN 1", "Process_Id": 42, "Timeout": 60})
    if command is None:
        return
    check(command["State"] == "queued" and command["Queued_By"] == "127.0.0.1" and
          command["Process_Id"] == 42, "as queued: %s" % command)
    path = "/api/commands/%d" % command["Id"]
    waiting = Asking(page, "GET", path + "/wait?timeout=25")
    reply = heartbeat(device_binary, server, 7)
    check("OPEN 1" in reply, "the heartbeat's reply does not carry the command: %r" % reply)
    sent = wait_until(lambda: (page.value(path) or {}).get("State") == "sent")
    check(sent, "the command is not sent after the reply left")
    now = page.checked("GET", path, ONE, 200)
    check(now is not None and now["Sent_In"] is not None, "Sent_In: %s" % now)
    # Another tag completes nothing of it.
    completed(device_binary, server, 7, 1, process_id=41)
    check((page.value(path) or {}).get("State") == "sent", "another Process_Id completed it")
    completed(device_binary, server, 7, 1, process_id=42)
    done = waited(page, waiting, "completed", "the tagged command")
    if done:
        check(done["Completed_Type"] == "User_Inserted" and done["Completed_By"] is not None,
              "the completion: %s" % done)
    listed = page.checked("GET", "/api/devices/7/commands", QUEUE, 200)
    check(listed is not None and [c["Id"] for c in listed["commands"]] == [command["Id"]],
          "the device's commands: %s" % listed)


def check_untagged_and_failed(page, server, device_binary):
    untagged = queue(page, 8, {"Command": "OPEN 2"})
    tagged = queue(page, 8, {"Command": "WRITE 1", "Process_Id": 43})
    if untagged is None or tagged is None:
        return
    check(untagged["Process_Id"] is None, "untagged: Process_Id %s" % untagged["Process_Id"])
    first = Asking(page, "GET", "/api/commands/%d/wait?timeout=25" % untagged["Id"])
    second = Asking(page, "GET", "/api/commands/%d/wait?timeout=25" % tagged["Id"])
    reply = heartbeat(device_binary, server, 8)
    check("OPEN 2" in reply and "WRITE 1" in reply, "both carried: %r" % reply)
    check(wait_until(lambda: (page.value("/api/commands/%d" % tagged["Id"]) or {}).get(
        "State") == "sent"), "not sent")
    completed(device_binary, server, 8, 7, process_id=43)  # User_Write_Data_Error
    failed = waited(page, second, "failed", "the command whose completion is an error")
    check(failed is None or failed["Completed_Type"] == "User_Write_Data_Error",
          "failed: %s" % failed)
    completed(device_binary, server, 8, 2)  # untagged: the next completion
    waited(page, first, "completed", "the untagged command")


def check_cancel(page):
    command = queue(page, 9, {"Command": "OPEN 3"})
    if command is None:
        return
    path = "/api/commands/%d" % command["Id"]
    cancelled = page.checked("DELETE", path, ONE, 200)
    check(cancelled is not None and cancelled["State"] == "cancelled" and
          cancelled["Cancelled"] is not None, "cancelled: %s" % cancelled)
    page.checked("DELETE", path, ONE, 409)
    waited(page, Asking(page, "GET", path + "/wait?timeout=25"), "cancelled", "a cancelled one")


def check_refusals(page, token):
    for name, device_id, value in [
            ("two lines", 7, {"Command": "A\nB"}),
            ("a NUL", 7, {"Command": "A\u0000"}),
            ("past 4 KiB", 7, {"Command": "A" * 4097}),
            ("a character ISO-8859-9 lacks", 7, {"Command": "\u20ac"}),
            ("Timeout 0", 7, {"Command": "A", "Timeout": 0}),
            ("Timeout past a day", 7, {"Command": "A", "Timeout": 86401}),
            ("Resends past 100", 7, {"Command": "A", "Resends": 101}),
            ("Process_Id a string", 7, {"Command": "A", "Process_Id": "42"}),
            ("no Command", 7, {"Process_Id": 42}),
            ("an unknown member", 7, {"Command": "A", "Colour": "red"}),
            ("not an object", 7, ["A"]),
            ("a bad device name", "x", {"Command": "A"})]:
        check(queue(page, device_id, value, 400) is not None, name)
    queue(page, "peer:127.0.0.1", {"Command": "A"}, 409)
    page.checked("GET", "/api/devices/peer:127.0.0.1/commands", QUEUE, 409)
    page.checked("POST", "/api/devices/7/commands", QUEUE, 400, body=b"{not json")
    page.checked("GET", "/api/commands/999999", ONE, 404)
    page.checked("GET", "/api/commands/0", ONE, 400)
    page.checked("DELETE", "/api/commands/999999", ONE, 404)
    page.checked("GET", "/api/commands/999999/wait", WAIT, 404)
    page.checked("GET", "/api/commands/1/wait?timeout=301", WAIT, 400)
    page.token = None
    queue(page, 7, {"Command": "A"}, 401)
    page.checked("DELETE", "/api/commands/1", ONE, 401)
    page.token = token
    # A command that is never sent: its wait runs out.
    command = queue(page, 10, {"Command": "NEVER"})
    if command:
        page.checked("GET", "/api/commands/%d/wait?timeout=1" % command["Id"], WAIT, 408)
    # 1,000 queued for one device at most.
    statuses = [page.ask("POST", "/api/devices/11/commands", body=body({"Command": "X"})).status
                for _ in range(1000)]
    check(statuses == [201] * 1000, "1,000 queued: %s" % sorted(set(statuses)))
    queue(page, 11, {"Command": "X"}, 429)
    queue(page, 12, {"Command": "X"}, 201)  # another device still may


def check_record_wait(page, server, device_binary):
    # The wait takes records above the newest now, whenever it reaches the server: a
    # heartbeat of the device comes first, which it does not take, then the card read.
    newest = page.checked("GET", "/api/records?limit=1", "/api/records", 200)
    after = newest["records"][0]["Id"] if newest and newest["records"] else 0
    waiting = Asking(page, "GET",
                     "/api/wait?device_id=7&message_type=1&after=%d&timeout=25" % after)
    heartbeat(device_binary, server, 7)
    device(device_binary, server, "Message_Type=1", "Device_Id=7", "Session_Id=S-7",
           "Card_Id=4242")
    reply = waiting.reply()
    if check(reply.status == 200, "/api/wait: %d %s" % (reply.status, reply.body[:200])):
        try:
            row = api_schema.check("GET", "/api/wait", 200, reply.body)["record"]
            check(row["Card_Id"] == "4242" and row["Message_Type"] == 1,
                  "/api/wait's record: %s" % row)
        except api_schema.ApiSchemaError as e:
            check(False, "/api/wait: %s" % e)
    page.checked("GET", "/api/wait?device_id=7&message_type=1&timeout=1", "/api/wait", 408)
    page.checked("GET", "/api/wait?device_id=7&message_type=1&after=0&timeout=1", "/api/wait",
                 200)
    page.checked("GET", "/api/wait?limit=3", "/api/wait", 400)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, device_binary = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        os.environ["HOME"] = work
        os.environ["XDG_RUNTIME_DIR"] = work
        token_file = os.path.join(work, "token")
        server, page = start_page(server_binary, ["--web-token-file", token_file], check)
        try:
            with open(token_file) as f:
                token = f.read().strip()
            page.token = token
            for step in (check_life, check_untagged_and_failed):
                print("--- " + step.__name__, flush=True)
                step(page, server, device_binary)
            print("--- check_cancel", flush=True)
            check_cancel(page)
            print("--- check_record_wait", flush=True)
            check_record_wait(page, server, device_binary)
            print("--- check_refusals", flush=True)
            check_refusals(page, token)
        except AssertionError as e:
            check(False, str(e))
        finally:
            rc, _ = server.stop()
            check(rc == 0, "the server's exit status is %s" % rc)
            reports = server.sanitizer_reports()
            check(not reports, "\n".join(reports))
    print("commands API: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
