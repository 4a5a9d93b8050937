#!/usr/bin/env python3
"""What the programs say of a command line they cannot take, and of a load they are told to
stop: each row of the table is a program, its arguments, a text its standard error (or
output) must hold and the exit status; every row runs under C.UTF-8 and tr_TR.UTF-8. Then
portico-device's load stopped by SIGINT and SIGTERM, and a load whose server stops under
it: every request is counted once, and the parts add up to --count.

    command_lines_test.py SERVER DECODE DEVICE CTL

Loopback only; the loads are bounded by their counts.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading

from fault_support import Server

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return ok


def turkish_environment(work):
    """An environment whose locale is tr_TR.UTF-8: the system's, or one built with localedef
    into work when the system has none. None when neither can be had."""
    env = dict(os.environ, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8")
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    if "tr_tr.utf8" in listed:
        return env
    folder = os.path.join(work, "locale")
    built = subprocess.run(["localedef", "-c", "-i", "tr_TR", "-f", "UTF-8",
                            os.path.join(folder, "tr_TR.UTF-8")], capture_output=True)
    if not os.path.isdir(os.path.join(folder, "tr_TR.UTF-8")):
        print("no tr_TR.UTF-8 (localedef: %s)" % built.stderr.decode(errors="replace"))
        return None
    env["LOCPATH"] = folder
    return env


def rows(work):
    folder = os.path.join(work, "a-folder")
    missing = os.path.join(work, "no-such-folder")
    os.makedirs(folder, exist_ok=True)
    unknown = "unknown option "
    return [
        # program, arguments, what it says, exit status
        ("server", ["--prot", "5000"], "portico-server: unknown option --prot (did you mean --port?)\n", 2),
        ("server", ["--headless", "--prot=5000"], "unknown option --prot (did you mean --port?)", 2),
        ("server", ["--headless", "5000"], 'portico-server: unexpected argument "5000"', 2),
        ("server", ["--headless", "--verbose"], unknown + "--verbose\n", 2),
        ("server", ["--headless", "--port", "http"],
         'portico-server: --port must be a whole number from 0 to 65535 (got "http")', 2),
        ("server", ["--headless", "--port", "010"], "--port must be a whole number", 2),
        ("server", ["--headless", "--port"], "portico-server: --port needs a value", 2),
        ("server", ["--headless", "--max-body", "-3"],
         '--max-body must be a whole number, 1 or more (got "-3")', 2),
        ("server", ["--headless", "--delay", "1.5"],
         'portico-server: --delay must be a whole number of seconds (got "1.5")', 2),
        ("server", ["--headless", "--request-timeout", "x"],
         '--request-timeout must be a number of seconds from 0.001 to 86400 (got "x")', 2),
        # A comma is no decimal point here, whatever the locale says.
        ("server", ["--headless", "--idle-timeout", "1,5"],
         '--idle-timeout must be a number of seconds from 0.001 to 86400 (got "1,5")', 2),
        ("server", ["--headless", "--capture-fsync", "sometimes"],
         '--capture-fsync must be request, second or never (got "sometimes")', 2),
        ("server", ["--headless", "--records", folder],
         "portico-server: --records %s: is a directory\n" % folder, 2),
        ("server", ["--headless", "--records", os.path.join(missing, "r.sqlite")],
         "--records %s/r.sqlite: its folder %s does not exist" % (missing, missing), 2),
        ("server", ["--headless", "--web", "0", "--web-token-file", folder],
         "--web-token-file %s: is a directory" % folder, 2),
        ("server", ["--headless", "--password-file", folder],
         "--password-file %s: is a directory" % folder, 2),
        ("server", ["--help"], "--capture-fsync request|second|never\n", 0),
        ("decode", ["--jsno"], "portico-decode: unknown option --jsno (did you mean --json?)\n", 2),
        ("decode", ["--records", folder], "portico-decode: --records %s: is a directory\n" % folder, 2),
        ("decode", ["--records", os.path.join(missing, "r.sqlite")],
         "its folder %s does not exist" % missing, 2),
        ("decode", [folder], "portico-decode: %s: cannot be read: is a directory" % folder, 2),
        ("device", ["--cont", "5"], "portico-device: unknown option --cont (did you mean --count?)\n", 2),
        ("device", ["--count", "x", "Session_Id=S"],
         'portico-device: --count must be a whole number, 0 or more (got "x")', 2),
        ("device", ["--timeout", "1,5", "Session_Id=S"], "--timeout must be a number of seconds", 2),
        ("device", ["--replay", folder], "portico-device: --replay %s: is a directory\n" % folder, 2),
        ("device", ["--replay", os.path.join(work, "none.http")],
         "--replay %s/none.http: does not exist" % work, 2),
        ("device", ["--url"], "portico-device: --url needs a value", 2),
        ("device", ["--crypto", "--password", "x", "--dry-run", "Session_Id=S"],
         "portico-device: warning: --crypto has no effect with --form query", 0),
        ("device", ["--crypto", "--password", "x", "--form", "form", "--dry-run", "Session_Id=S"],
         "--crypto has no effect with --form form: it carries no block, so the request goes plain", 0),
        ("ctl", ["devices", "--jsn"], "portico-ctl: unknown option --jsn (did you mean --json?)\n", 2),
        ("ctl", ["--ulr", "http://127.0.0.1:1", "devices"], "unknown option --ulr (did you mean --url?)", 2),
        ("ctl", ["--jsno"], "portico-ctl: unknown option --jsno (did you mean --json?)\n", 2),
        ("ctl", ["frobnicate"], 'portico-ctl: unknown command "frobnicate"', 2),
        ("ctl", ["devices", "extra"], 'portico-ctl: unexpected argument "extra"', 2),
        ("ctl", ["--token-file", folder, "devices"],
         "portico-ctl: --token-file %s: is a directory\n" % folder, 2),
    ]


def run_table(programs, work, environments):
    with open(os.path.join(work, "file.txt"), "w") as f:
        f.write("x\n")
    for env_name, env in environments:
        for program, args, says, status in rows(work):
            what = "%s %s %s" % (env_name, program, " ".join(args))
            try:
                done = subprocess.run([programs[program]] + args, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=10)
            except subprocess.TimeoutExpired:
                check(False, what + ": did not end")
                continue
            said = (done.stderr + done.stdout).decode("utf-8", "replace")
            check(done.returncode == status,
                  "%s: exit status %s, not %s: %s" % (what, done.returncode, status, said))
            check(says in said, "%s: says %r, not %r" % (what, said, says))
            # The parser's own words never show.
            for internal in ("The following argument", "Run with --help", "->", "Could not convert",
                             "valid integer"):
                check(internal not in said, "%s: says the parser's %r: %s" % (what, internal, said))


def summary_parts(out):
    """(count, answered, failed, not sent) from the summary's first line, None without one."""
    m = re.search(r"^requests: +(\d+) = (\d+) answered \+ (\d+) failed \+ (\d+) not sent$", out, re.M)
    return tuple(int(g) for g in m.groups()) if m else None


def stop_by_signal(device):
    """A load against a listener that reads and never replies, stopped by a signal once its
    request has arrived: the summary counts it cut short, the rest not sent."""
    for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        port = listener.getsockname()[1]
        load = subprocess.Popen([device, "--url", "http://127.0.0.1:%d/" % port, "--count", "1000",
                                 "--timeout", "600", "Session_Id=S"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        listener.settimeout(30)
        try:
            connection, _ = listener.accept()
            connection.settimeout(30)
            arrived = connection.recv(1)
        except OSError as e:
            arrived = b""
            check(False, "%s: no request arrived: %s" % (sig.name, e))
        if arrived:
            load.send_signal(sig)
        try:
            out, err = load.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            load.kill()
            out, err = load.communicate()
            check(False, "%s: the load did not stop" % sig.name)
        out = out.decode("utf-8", "replace")
        check(load.returncode == status,
              "%s: exit status %s, not %s: %s" % (sig.name, load.returncode, status, err))
        check(summary_parts(out) == (1000, 0, 1, 999), "%s: summary %r" % (sig.name, out))
        check("(stopped by %s" % sig.name in out, "%s: names the signal: %r" % (sig.name, out))
        listener.close()


def server_stops_under_the_load(server_binary, device):
    """The server ends while the load runs: whatever each request met, the parts add up."""
    server = Server(server_binary, [])
    count = 1000000
    load = subprocess.Popen([device, "--url", "http://127.0.0.1:%d/" % server.port, "--count",
                             str(count), "--concurrency", "4", "--timeout", "10", "Session_Id=S"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    # Some requests answered first: the server's JSON log has lines.
    answered = threading.Event()

    def watch():
        while load.poll() is None and not answered.is_set():
            if len(server.out_lines) >= 100:
                answered.set()
            else:
                answered.wait(0.01)
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    watcher.join(60)
    rc, _ = server.stop()
    check(rc == 0, "server stopped under the load: exit status %s" % rc)
    try:
        out, err = load.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        load.kill()
        out, err = load.communicate()
        check(False, "the load did not end after its server did")
    out = out.decode("utf-8", "replace")
    parts = summary_parts(out)
    check(load.returncode == 1, "load without its server: exit status %s: %s" % (load.returncode, err))
    if check(parts is not None, "load without its server: no summary: %r" % out):
        total, answered_n, failed, not_sent = parts
        check(total == count and answered_n + failed + not_sent == count,
              "load without its server: the parts do not add up: %r" % out)
        check(answered_n >= 100, "load without its server: answered %d" % answered_n)
        check("refused connect" in out, "load without its server: no refused connects: %r" % out)


def capture_that_cannot_open(server_binary, work):
    """A capture in a folder that does not exist: said with what is wrong, and the server
    answers on without claiming to capture."""
    missing = os.path.join(work, "no-such-folder", "x.http")
    server = Server(server_binary, ["--capture", missing])
    rc, _ = server.stop()
    said = "\n".join(server.err_lines)
    check(rc == 0, "capture that cannot open: exit status %s" % rc)
    check("portico-server: warning: --capture %s: its folder %s does not exist"
          % (missing, os.path.dirname(missing)) in said, "capture warning: %r" % said)
    check("capture: cannot open %s" % missing in said, "capture failure: %r" % said)
    check("capturing requests to" not in said, "claims to capture: %r" % said)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    programs = dict(zip(("server", "decode", "device", "ctl"), sys.argv[1:]))
    with tempfile.TemporaryDirectory(prefix="portico-command-lines-") as work:
        environments = [("C.UTF-8", dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))]
        turkish = turkish_environment(work)
        if turkish is not None:
            environments.append(("tr_TR.UTF-8", turkish))
        run_table(programs, work, environments)
        capture_that_cannot_open(programs["server"], work)
        stop_by_signal(programs["device"])
        server_stops_under_the_load(programs["server"], programs["device"])
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
