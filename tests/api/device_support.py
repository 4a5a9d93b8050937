"""What the devices' and commands' API tests share: portico-device run as a device of a
real server, its reply returned, and a request that waits asked on a thread of its own.

    reply = device(DEVICE, server, "Message_Type=2", "Device_Id=7", "Session_Id=S-1")
    waiting = Asking(page, "GET", "/api/commands/1/wait?timeout=20")
    ...; reply = waiting.reply()
"""
import subprocess
import threading

LIMIT = 30.0  # seconds a waiting request, or portico-device, may take at most


def device(device_binary, server, *message):
    """portico-device's standard output (the server's reply) for one message to server;
    raises AssertionError when it fails."""
    done = subprocess.run([device_binary, "--url", "http://127.0.0.1:%d/" % server.port] +
                          list(message), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=LIMIT)
    if done.returncode != 0:
        raise AssertionError("portico-device %s: exit %d: %s" % (
            " ".join(message), done.returncode, done.stderr.decode("utf-8", "replace")))
    return done.stdout.decode("utf-8", "replace")


def heartbeat(device_binary, server, device_id):
    return device(device_binary, server, "Message_Type=2", "Device_Id=%d" % device_id,
                  "Session_Id=S-%d" % device_id)


def completed(device_binary, server, device_id, completed_type, process_id=None):
    message = ["Message_Type=4", "Device_Id=%d" % device_id, "Session_Id=S-%d" % device_id,
               "Completed_Type=%d" % completed_type]
    if process_id is not None:
        message.append("Process_Id=%d" % process_id)
    return device(device_binary, server, *message)


class Asking:
    """One request of page asked on a thread of its own (a request that waits)."""

    def __init__(self, page, method, target):
        self.result = None
        self.thread = threading.Thread(target=self.run, args=(page, method, target), daemon=True)
        self.thread.start()

    def run(self, page, method, target):
        try:
            self.result = page.ask(method, target)
        except Exception as e:  # noqa: BLE001 - reported by reply()
            self.result = e

    def reply(self):
        """The reply (fault_support.Reply); raises AssertionError when none came in time."""
        self.thread.join(LIMIT)
        if self.thread.is_alive():
            raise AssertionError("no reply within %s s" % LIMIT)
        if isinstance(self.result, Exception):
            raise AssertionError(str(self.result))
        return self.result
