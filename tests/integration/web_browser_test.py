#!/usr/bin/env python3
"""The web page in a real browser (headless Chromium driven by Selenium) against
`portico-server --headless --web 127.0.0.1:0`:

  - the page opened with its token (#token=...) takes it and removes it from the address
    at once; the token is never on the server's standard error (not a terminal);
  - the page loads, its live indicator turns live, and nothing breaks its content policy;
  - a request sent by portico-device appears in the live tail within a second;
  - a filter narrows the records table to the matching record;
  - clicking a row shows the record's fields, user parameters and reply;
  - device texts holding markup (<script>, an <img> with onerror) and direction controls
    are shown as text: no alert, no element made from them, the controls written visibly.

and against `--web 0.0.0.0:0` (reached through 127.0.0.1), where every read of the API
needs the token: without it the API is 401 and the page says it needs its token; opened
with it, the page's live tail and table work.

    web_browser_test.py SERVER DEVICE

Exits 77 (skipped) when SERVER has no --web option.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import (NoAlertPresentException, StaleElementReferenceException,
                                        TimeoutException)
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SKIPPED = 77
START_LIMIT = 20.0  # seconds for the server to listen
STEP_LIMIT = 10.0   # seconds for the page to show what it was asked to (not the live tail's)
TAIL_LIMIT = 1.0    # a device's request reaches the live tail within this

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


class Server:
    """portico-server --headless with the page on a free port of ADDRESS (loopback unless
    another is named), its token in a file of the test's, capturing the requests unless
    capture is off; extra: more of its options."""

    def __init__(self, binary, work, address="127.0.0.1", name="server", extra=(), capture=True):
        self.token_file = os.path.join(work, name + "-token")
        capturing = ["--capture", os.path.join(work, name + "-capture.http")] if capture else []
        self.proc = subprocess.Popen(
            [binary, "--headless", "--port", "0", "--web", address + ":0",
             "--web-token-file", self.token_file] + capturing + list(extra),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.port = None
        self.url = None
        self.token_said = None
        self.err = []
        ready = threading.Event()

        def read_err():
            for raw in self.proc.stderr:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                self.err.append(line)
                m = re.match(r"listening on 0\.0\.0\.0 port (\d+)", line)
                if m:
                    self.port = int(m.group(1))
                m = re.match(r"portico-server: web page on http://[0-9.]+:(\d+)/", line)
                if m:
                    # A page on every address is reached through loopback.
                    self.url = "http://127.0.0.1:%s/" % m.group(1)
                m = re.match(r"portico-server: web: token in (.+)$", line)
                if m:
                    self.token_said = m.group(1)
                if self.port and self.url:
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read_err, daemon=True)
        self.reader.start()
        ready.wait(START_LIMIT)
        if not (self.port and self.url):
            self.stop()
            raise AssertionError("server did not listen: %s" % "\n".join(self.err))
        with open(self.token_file) as f:
            self.token = f.read().strip()

    def api(self, path, token=None):
        """The status of GET path on the page, with the token or without."""
        request = urllib.request.Request(self.url.rstrip("/") + path)
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status
        except urllib.error.HTTPError as e:
            return e.code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)


def browser(work, name="chromium", arguments=(), prefs=None):
    """Headless Chromium at 1024x768 with a profile of its own (name) in work, more
    command-line arguments and preferences (a language, a download folder) when given."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1024,768", "--no-first-run", "--disable-extensions",
                "--user-data-dir=" + os.path.join(work, name)) + tuple(arguments):
        options.add_argument(arg)
    if prefs:
        options.add_experimental_option("prefs", prefs)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The driver is started here and reached at 127.0.0.1: Selenium's own service would
    # wait for it at "localhost", which a machine without /etc/hosts cannot resolve.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    log_path = os.path.join(work, name + "-chromedriver.log")
    with open(log_path, "w") as log:
        service = subprocess.Popen(["/usr/bin/chromedriver", "--port=%d" % port],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + START_LIMIT
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if service.poll() is not None or time.monotonic() > deadline:
                service.kill()
                with open(log_path) as log:
                    raise AssertionError("chromedriver did not start: " + log.read())
            time.sleep(0.1)
    try:
        driver = webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)
    except Exception:
        service.kill()
        raise
    return driver, service


def wait_for(driver, condition, limit=STEP_LIMIT):
    try:
        return WebDriverWait(driver, limit, poll_frequency=0.02).until(lambda d: condition(d))
    except TimeoutException:
        return None


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).get_attribute("textContent")


def row_with(driver, body_id, needle):
    """The row of that table whose text holds needle, or None (also when the table was
    redrawn while it was being read: the wait looks again)."""
    try:
        for row in driver.find_elements(By.CSS_SELECTOR, "#%s tr" % body_id):
            if needle in row.get_attribute("textContent"):
                return row
    except StaleElementReferenceException:
        pass
    return None


def click(driver, element):
    """Clicks element as a user would, once it is in the middle of its scrolled box (at the
    top, the table's sticky head would take the click)."""
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", element)
    element.click()


def no_alert(driver):
    try:
        driver.switch_to.alert.dismiss()
        return False
    except NoAlertPresentException:
        return True


def send_device(device, port, *fields):
    subprocess.run([device, "--url", "http://127.0.0.1:%d/" % port] + list(fields),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def main():
    server_binary, device = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([server_binary, "--help"], capture_output=True, text=True).stdout
    if "--web" not in help_text:
        print("skipped: this portico-server has no --web option")
        return SKIPPED

    # chromedriver reaches Chromium's DevTools at "localhost": a machine that cannot
    # resolve it (a bare chroot without /etc/hosts) cannot run a browser under test.
    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        print("skipped: this machine cannot resolve localhost (no /etc/hosts), which "
              "chromedriver needs to reach Chromium")
        return SKIPPED

    with tempfile.TemporaryDirectory() as work:
        server = Server(server_binary, work)
        try:
            driver, service = browser(work)
        except BaseException:
            server.stop()
            raise
        console = []
        try:
            run(driver, server, device)
            console += driver.get_log("browser")
            server.stop()
            check(server.token_said == server.token_file,
                  "standard error did not name the token's file: %r" % server.token_said)
            check(not any(server.token in line for line in server.err),
                  "the token was written to standard error")
            wide = Server(server_binary, work, "0.0.0.0", "wide")
            try:
                console += run_wide(driver, wide, device)
            finally:
                wide.stop()
        finally:
            console += driver.get_log("browser")
            driver.quit()
            service.terminate()
            service.wait(10)
            server.stop()
    # The favicon is not the page's; anything else the console reports is a fault (a
    # content-policy refusal, a script error).
    for entry in console:
        if entry.get("level") in ("SEVERE", "WARNING") and "favicon.ico" not in entry["message"]:
            check(False, "browser console: %s" % entry["message"])
    print("web_browser: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


def token_gone(driver, token):
    """Whether the page's address carries the token no more (checked once loaded)."""
    href = driver.execute_script("return window.location.href;")
    return check(token not in href and "#" not in href, "the token stayed in the address: %s" % href)


def run(driver, server, device):
    driver.get(server.url + "#token=" + server.token)
    check(driver.title == "Portico", "page title: %r" % driver.title)
    token_gone(driver, server.token)
    check(driver.execute_script("return sessionStorage.getItem('portico-token');") == server.token,
          "the tab did not keep the token")
    check(wait_for(driver, lambda d: d.find_element(By.ID, "live-state")
                   .get_attribute("data-state") == "live") is not None,
          "the live indicator never turned live")

    # A card read appears in the live tail within a second of its reply.
    send_device(device, server.port, "Session_Id=WEB-1", "Message_Type=1", "Device_Id=4242",
                "Card_Id=98765", "door=front")
    sent = time.monotonic()
    row = wait_for(driver, lambda d: row_with(d, "tail", "WEB-1"), TAIL_LIMIT)
    check(row is not None, "the card read did not reach the live tail within %.1f s" % TAIL_LIMIT)
    if row is not None:
        print("live tail: the row appeared %.0f ms after portico-device returned" %
              ((time.monotonic() - sent) * 1000), flush=True)
        check("Read_Card" in row.get_attribute("textContent"), "the tail row names the type")
    send_device(device, server.port, "Session_Id=WEB-2", "Message_Type=2", "Device_Id=5151")
    check(wait_for(driver, lambda d: row_with(d, "tail", "WEB-2")) is not None,
          "the second request did not reach the live tail")
    check(text_of(driver, "count-answered") == "2",
          "answered counter: %r" % text_of(driver, "count-answered"))

    # A filter narrows the table to the one record of that device.
    driver.find_element(By.ID, "filter-device-id").send_keys("4242")
    driver.find_element(By.ID, "filter-apply").click()
    narrowed = wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#records tr")) == 1
                        and row_with(d, "records", "WEB-1"))
    check(narrowed is not None, "the Device_Id filter did not narrow the table to WEB-1")

    # Clicking the row shows every field, the user parameters and the reply.
    if narrowed is not None:
        click(driver, narrowed)
        shown = wait_for(driver, lambda d: d.find_element(By.ID, "detail").is_displayed()
                         and "98765" in text_of(d, "detail-fields"))
        check(shown is not None, "the detail did not show the record's fields")
        fields = text_of(driver, "detail-fields")
        for word in ("Session_Id", "WEB-1", "Device_Id", "4242", "Read_Card", "Peer_Address"):
            check(word in fields, "detail fields lack %s" % word)
        check("door" in text_of(driver, "detail-params") and "front" in text_of(driver, "detail-params"),
              "detail lacks the user parameter door=front")
        check("Log_Event_Text" in text_of(driver, "detail-record"), "detail lacks the decoded record")
        check(text_of(driver, "detail-reply").strip() != "", "detail lacks the reply")
        check("GET /" in text_of(driver, "detail-raw"), "detail lacks the captured request")
        driver.find_element(By.ID, "detail-close").click()

    # Markup and direction controls from a device stay text.
    script = "<script>window.__pwned=1;alert(1)</script>"
    image = "<img src=x onerror=\"window.__pwned=2;alert(2)\">"
    query = urllib.parse.urlencode({"Session_Id": script, "Message_Type": "1",
                                    "note": image, "bidi": "a\u202eb"})
    with urllib.request.urlopen("http://127.0.0.1:%d/portico?%s" % (server.port, query),
                                timeout=10) as reply:
        check(reply.status == 200, "the hostile request was not answered")
    row = wait_for(driver, lambda d: row_with(d, "tail", script))
    check(row is not None, "the hostile request did not reach the live tail as text")
    if row is not None:
        click(driver, row)
        check(wait_for(driver, lambda d: image in text_of(d, "detail-params")) is not None,
              "the detail did not show the <img> value as text")
        check("a\\u202Eb" in text_of(driver, "detail-params"),
              "the direction control is not written visibly")
    injected = driver.execute_script(
        "return document.querySelectorAll('main script, main img, #detail script, #detail img')"
        ".length + (window.__pwned === undefined ? 0 : 100);")
    check(injected == 0, "device text became markup or ran (%s)" % injected)
    check(no_alert(driver), "an alert was opened by device text")


def run_wide(driver, server, device):
    """The page on every address: its API needs the token for reads too. Returns the
    browser's console entries but the 401s the page was meant to get."""
    for path in ("/api/counters", "/api/records", "/events"):
        check(server.api(path) == 401, "%s without the token: not 401" % path)
    for path in ("/api/counters", "/api/records"):
        check(server.api(path, server.token) == 200, "%s with the token: not 200" % path)
    check(server.api("/api/counters", "0" * 32) == 401, "a wrong token was taken")
    check(server.api("/") == 200, "the page's own file wanted the token")

    # Opened without its token, the page says what it needs.
    driver.get(server.url)
    check(wait_for(driver, lambda d: d.find_element(By.ID, "token-needed").is_displayed())
          is not None, "the page did not say it needs its token")
    check("needs its token" in text_of(driver, "token-needed"), "the token note's text")
    console = [e for e in driver.get_log("browser") if "401" not in e["message"]]

    # The same tab given the address with the token starts again with it.
    driver.get(server.url + "#token=" + server.token)
    check(wait_for(driver, lambda d: d.find_element(By.ID, "live-state")
                   .get_attribute("data-state") == "live") is not None,
          "the live indicator never turned live on a page on every address")
    token_gone(driver, server.token)
    check(not driver.find_element(By.ID, "token-needed").is_displayed(),
          "the token note stayed once the page had its token")
    send_device(device, server.port, "Session_Id=WIDE-1", "Message_Type=2", "Device_Id=777")
    check(wait_for(driver, lambda d: row_with(d, "tail", "WIDE-1"), TAIL_LIMIT) is not None,
          "a request did not reach the live tail of a page on every address")
    driver.find_element(By.ID, "filter-device-id").send_keys("777")
    driver.find_element(By.ID, "filter-apply").click()
    check(wait_for(driver, lambda d: row_with(d, "records", "WIDE-1")) is not None,
          "the records table did not load with the token: %r" % text_of(driver, "records-note"))
    return console


if __name__ == "__main__":
    sys.exit(main())
