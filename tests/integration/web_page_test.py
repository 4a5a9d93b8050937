#!/usr/bin/env python3
"""The page as an inspector, in a real browser (headless Chromium driven by Selenium, as in
web_browser_test.py) against `portico-server --headless --web 127.0.0.1:0 --capture ...`:

  - the address holds the view, the filters, the page of results and the open record: the
    address of a view opened in a new tab shows the same view; Back goes back step by step;
  - the detail lies over none of the filter fields and their buttons, at 1024x768 and at
    1920x1080;
  - each field is shown once in the detail; a record's times say their zone;
  - every row colour has its legend, of the same colour;
  - dark mode follows prefers-color-scheme; a browser that asks for Turkish gets the page
    in Turkish, and the TR | EN switch is kept;
  - "Copy as curl" of a captured request gives a command that, run by bash, sends the same
    request again: the request line, the headers and the body arrive as the device sent
    them, quotes, non-ASCII letters, line breaks and shell syntax in its values included;
    rebuilt from the record when the request was not captured, it still sends the message.

    web_page_test.py SERVER DEVICE

Exits 77 (skipped) when SERVER has no --web option.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium.webdriver.common.by import By

from web_browser_test import (SKIPPED, Server, browser, check, click, failures,
                              row_with, send_device, text_of, wait_for, STEP_LIMIT)

# Chromium answers a 404 in the console; some checks ask for what is not there on purpose.
EXPECTED_CONSOLE = ("favicon.ico", "404 (Not Found)")


def api_json(server, path):
    """The status and JSON of GET path on the page, with the token."""
    request = urllib.request.Request(server.url.rstrip("/") + path)
    request.add_header("Authorization", "Bearer " + server.token)
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            body = reply.read()
            try:
                return reply.status, json.loads(body or b"null")
            except ValueError:
                return reply.status, body
    except urllib.error.HTTPError as e:
        return e.code, None


def api_bytes(server, path):
    """The status and bytes of GET path on the page, with the token."""
    request = urllib.request.Request(server.url.rstrip("/") + path)
    request.add_header("Authorization", "Bearer " + server.token)
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


def address(driver):
    return driver.execute_script("return window.location.hash;")


def address_params(driver):
    return dict(urllib.parse.parse_qsl(address(driver).lstrip("#")))


def record_ids(driver, body_id="records"):
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((r) => r.dataset.id);",
        "#%s tr" % body_id)


def detail_open(driver, record_id):
    return driver.find_element(By.ID, "detail").is_displayed() and \
        text_of(driver, "detail-title").endswith(" %s" % record_id) and \
        text_of(driver, "detail-fields") != ""


def newest_id(server, query=""):
    status, page = api_json(server, "/api/records?limit=1" + query)
    return page["records"][0]["Id"] if status == 200 and page["records"] else None


def records_since(server, after, query=""):
    """The records above after, once there is one: a record is kept just after its reply
    has left, so a client that has its answer may ask before it is there."""
    deadline = time.monotonic() + STEP_LIMIT
    while True:
        status, page = api_json(server, "/api/records?limit=500" + query)
        found = [r for r in page["records"] if r["Id"] > after] if status == 200 else []
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.02)


def apply_filters(driver, **fields):
    driver.find_element(By.ID, "filter-clear").click()
    wait_for(driver, lambda d: "device" not in address_params(d))
    for field, value in fields.items():
        driver.find_element(By.ID, "filter-" + field).send_keys(value)
    driver.find_element(By.ID, "filter-apply").click()


def check_address(driver, server, device):
    """Filters, a page of results and an open record in the address; a new tab given the
    address shows the same; Back and Forward step through what was done."""
    # More records of device 3 than a page holds, a few of device 7.
    subprocess.run([device, "--url", "http://127.0.0.1:%d/" % server.port, "--count", "60",
                    "Session_Id=PAGE-3", "Message_Type=2", "Device_Id=3"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    for session, tag in (("ADR-71", "adr"), ("ADR-72", "ADR"), ("OTHER-7", "other")):
        send_device(device, server.port, "Session_Id=" + session, "Message_Type=1", "Device_Id=7",
                    "Card_Id=1001", "tag=" + tag)
    driver.get(server.url + "#view=records")
    wait_for(driver, lambda d: len(record_ids(d)) > 0)
    start = address(driver)

    apply_filters(driver, **{"device-id": "7", "text": "adr"})
    check(wait_for(driver, lambda d: len(record_ids(d)) == 2 and row_with(d, "records", "ADR-71")
                   and row_with(d, "records", "ADR-72")) is not None,
          "device 7 and text adr did not find the two ADR- records: %r" % record_ids(driver))
    params = address_params(driver)
    check(params.get("view") == "records" and params.get("device") == "7"
          and params.get("q") == "adr", "the filters are not in the address: %r" % params)
    filtered = address(driver)
    row = row_with(driver, "records", "ADR-71")
    opened = row.get_attribute("data-id") if row is not None else None
    if row is not None:
        click(driver, row)
    check(wait_for(driver, lambda d: detail_open(d, opened)) is not None, "the detail did not open")
    check(address_params(driver).get("record") == opened,
          "the open record is not in the address: %r" % address(driver))
    check("open" in (row_with(driver, "records", "ADR-71").get_attribute("class") or ""),
          "the open record's row is not marked")
    link = driver.execute_script("return window.location.href;")

    # The same address in a new tab: the same filters, rows and detail.
    first_tab = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(link)
    check(wait_for(driver, lambda d: detail_open(d, opened) and len(record_ids(d)) == 2) is not None,
          "the link did not reopen the filtered table and the record: %r" % record_ids(driver))
    check(driver.find_element(By.ID, "filter-device-id").get_attribute("value") == "7"
          and driver.find_element(By.ID, "filter-text").get_attribute("value") == "adr",
          "the link did not fill the filter fields")

    # A page of older results, in the address too.
    apply_filters(driver, **{"device-id": "3"})
    wait_for(driver, lambda d: len(record_ids(d)) == 50)
    newest_page = record_ids(driver)
    driver.find_element(By.ID, "page-older").click()
    check(wait_for(driver, lambda d: "before" in address_params(d) and record_ids(d)
                   and record_ids(d)[0] != newest_page[0]) is not None, "Older did not page")
    older_page = record_ids(driver)
    check(len(older_page) == 10 and int(older_page[0]) < int(newest_page[-1]),
          "the older page: %r after %r" % (older_page, newest_page))
    older_link = driver.execute_script("return window.location.href;")
    driver.get("about:blank")
    driver.get(older_link)
    check(wait_for(driver, lambda d: record_ids(d) == older_page) is not None,
          "the address of the older page did not show it: %r" % record_ids(driver))
    check(not driver.find_element(By.ID, "page-newer").get_attribute("disabled"),
          "Newer is off on an older page reached by its address")
    driver.find_element(By.ID, "page-newer").click()
    check(wait_for(driver, lambda d: record_ids(d) == newest_page) is not None,
          "Newer from a page reached by its address did not show the newest")
    driver.close()
    driver.switch_to.window(first_tab)

    # Back: the record closes, then the filters go as they came.
    driver.back()
    check(wait_for(driver, lambda d: not d.find_element(By.ID, "detail").is_displayed()
                   and address(d) == filtered) is not None,
          "Back did not close the record: %r" % address(driver))
    driver.forward()
    check(wait_for(driver, lambda d: detail_open(d, opened)) is not None, "Forward did not reopen the record")
    driver.back()
    wait_for(driver, lambda d: address(d) == filtered)
    for _ in range(6):  # the filters applied before, then the address the page was opened with
        driver.back()
        if wait_for(driver, lambda d: address(d) == start, 2) is not None:
            break
    check(address(driver) == start and
          wait_for(driver, lambda d: driver.find_element(By.ID, "filter-device-id").get_attribute("value") == ""
                   and len(record_ids(d)) > 2) is not None,
          "Back did not come back to the unfiltered table: %r" % address(driver))

    # Views are steps too.
    driver.find_element(By.ID, "view-devices").click()
    wait_for(driver, lambda d: address_params(d).get("view") == "devices")
    driver.back()
    check(wait_for(driver, lambda d: d.find_element(By.ID, "records-view").is_displayed()) is not None,
          "Back from the devices did not show the records")


def check_session_prefix(driver, server):
    """Session_Id matches by prefix, letter case as sent; the text finds a Session_Id."""
    status, page = api_json(server, "/api/records?device_id=7&session_id=ADR-")
    check(status == 200 and page["records"], "Session_Id ADR- found nothing: matched by equality?")
    driver.get(server.url + "#view=records")
    apply_filters(driver, **{"device-id": "7", "session-id": "ADR-"})
    check(wait_for(driver, lambda d: len(record_ids(d)) == 2 and row_with(d, "records", "ADR-71")
                   and row_with(d, "records", "ADR-72")) is not None,
          "Session_Id ADR- did not find the two ADR- records: %r" % record_ids(driver))
    apply_filters(driver, **{"device-id": "7", "session-id": "adr-"})
    check(wait_for(driver, lambda d: text_of(d, "records-note") != "" and not record_ids(d)) is not None,
          "Session_Id adr- matched records of another letter case: %r" % record_ids(driver))
    apply_filters(driver, **{"device-id": "7", "text": "OTHER-"})
    check(wait_for(driver, lambda d: len(record_ids(d)) == 1 and row_with(d, "records", "OTHER-7")) is not None,
          "the text OTHER- did not find the Session_Id OTHER-7: %r" % record_ids(driver))


def rect(driver, element):
    return driver.execute_script("const r = arguments[0].getBoundingClientRect();"
                                 "return [r.left, r.top, r.right, r.bottom];", element)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_layout(driver, server):
    """With a record open, the detail lies over no filter field or button, and shows the
    request's fields once, its time in the browser's zone and in UTC."""
    record_id = newest_id(server, "&device_id=7")
    driver.get(server.url + "#view=records&device=7&record=%s" % record_id)
    wait_for(driver, lambda d: detail_open(d, record_id))
    for width, height in ((1024, 768), (1920, 1080)):
        inner = driver.execute_script("return [window.outerWidth - window.innerWidth,"
                                      " window.outerHeight - window.innerHeight];")
        driver.set_window_size(width + inner[0], height + inner[1])
        wait_for(driver, lambda d: d.execute_script("return window.innerWidth;") == width)
        detail = rect(driver, driver.find_element(By.ID, "detail"))
        check(detail[2] - detail[0] > 300, "%dx%d: the detail is %r wide" % (width, height, detail))
        controls = driver.find_elements(By.CSS_SELECTOR, "#filters input, #filters select, #filters button,"
                                        " #page-older, #page-newer, .exports button")
        check(len(controls) >= 12, "the filters' controls were not found")
        for control in controls:
            box = rect(driver, control)
            name = control.get_attribute("id") or control.text
            check(not overlaps(detail, box), "%dx%d: the detail %r lies over %s %r" %
                  (width, height, detail, name, box))
            check(box[2] <= width and box[3] <= height and box[0] >= 0,
                  "%dx%d: %s is off the screen: %r" % (width, height, name, box))
    driver.set_window_size(1024, 768)

    # Each field once: the request's fields and the decoded record's share no name.
    fields = driver.execute_script(
        "return [...document.querySelectorAll('#detail-fields > table > tr > th')].map((e) => e.textContent);")
    decoded = driver.execute_script(
        "return [...document.querySelectorAll('#detail-record > table > tr > th')].map((e) => e.textContent);")
    check(len(fields) > 5 and len(decoded) > 5, "the detail's sections: %r %r" % (fields, decoded))
    both = set(fields) & set(decoded)
    check(not both, "shown twice in the detail: %r" % sorted(both))
    for name in ("Method", "Path", "Form", "Block", "Session_Id", "Card_Id"):
        check((fields + decoded).count(name) == 1, "%s is shown %d times" % (name, (fields + decoded).count(name)))
    check(len(set(fields)) == len(fields) and len(set(decoded)) == len(decoded), "a name twice in a section")
    time_row = driver.execute_script(
        "const th = [...document.querySelectorAll('#detail-fields th')].find((e) => e.textContent === "
        "'Time_Received'); return th ? th.nextElementSibling.textContent : '';")
    check("UTC" in time_row and time_row.count(":") >= 4, "the detail's time does not say UTC: %r" % time_row)
    head = driver.find_element(By.CSS_SELECTOR, "#records-view th.time-head").get_attribute("textContent")
    check(head.startswith("Time (UTC+") or head.startswith("Time (UTC-"),
          "the table's time head does not say its zone: %r" % head)


# The background of a row given the class, and of the legend's swatch of that class.
ROW_COLOURS = """
const body = document.getElementById('records');
const row = body.rows[0];
const seen = {};
for (const sheet of document.styleSheets) {
  for (const rule of sheet.cssRules) {
    const found = /table\\.rows tr\\.([a-z-]+)(?![a-z-])/.exec(rule.selectorText || '');
    if (!found || !/background/.test(rule.cssText)) continue;
    const name = found[1];
    const before = row.className;
    row.className = name;
    const rowColour = getComputedStyle(row).backgroundColor;
    row.className = before;
    const swatch = document.querySelector('.legend .swatch.' + name);
    seen[name] = [rowColour, swatch ? getComputedStyle(swatch).backgroundColor : null,
                  swatch ? swatch.parentElement.textContent.trim() : ''];
  }
}
return seen;
"""


def cdp(driver, command, params):
    """A DevTools command through chromedriver (the remote driver has no method for it)."""
    driver.command_executor._commands["executeCdpCommand"] = ("POST", "/session/$sessionId/goog/cdp/execute")
    return driver.execute("executeCdpCommand", {"cmd": command, "params": params})["value"]


def luminance(colour):
    """0 to 1 from "rgb(r, g, b)"."""
    parts = [int(p) for p in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3]]
    return (0.2126 * parts[0] + 0.7152 * parts[1] + 0.0722 * parts[2]) / 255


def check_legend_and_colours(driver, server):
    driver.get(server.url + "#view=records")
    wait_for(driver, lambda d: len(record_ids(d)) > 0)
    for scheme in ("light", "dark"):
        cdp(driver, "Emulation.setEmulatedMedia",
            {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        colours = driver.execute_script(ROW_COLOURS)
        check({"failed", "undeciphered", "open", "chosen"} <= set(colours), "row colours found: %r" % colours)
        for name, (row_colour, swatch_colour, words) in colours.items():
            check(swatch_colour is not None and words != "", "%s rows have no legend" % name)
            check(row_colour == swatch_colour, "%s, %s: row %s, legend %s" %
                  (scheme, name, row_colour, swatch_colour))
        page = driver.execute_script("return getComputedStyle(document.documentElement).backgroundColor;")
        text = driver.execute_script("return getComputedStyle(document.body).color;")
        if scheme == "dark":
            check(luminance(page) < 0.2 and luminance(text) > 0.7, "dark mode: page %s, text %s" % (page, text))
        else:
            check(luminance(page) > 0.8 and luminance(text) < 0.3, "light mode: page %s, text %s" % (page, text))
    cdp(driver, "Emulation.setEmulatedMedia", {"features": []})
    check(driver.find_element(By.CSS_SELECTOR, ".swatch.notice") is not None, "no legend for a row with a notice")


def check_turkish(server, work):
    """A browser asking for Turkish gets the page in Turkish; the switch to English is kept."""
    driver, service = browser(work, "chromium-tr", ["--lang=tr"], {"intl.accept_languages": "tr-TR,tr"})
    try:
        driver.get(server.url + "#token=" + server.token)
        check(wait_for(driver, lambda d: text_of(d, "filter-apply") == "Bul") is not None,
              "the Find button is not Turkish: %r" % text_of(driver, "filter-apply"))
        words = {"view-records": "Kayıtlar", "view-devices": "Cihazlar", "view-refused": "Reddedilen",
                 "filter-clear": "Temizle", "page-older": "Daha eski", "detail-close": "Kapat"}
        for element_id, word in words.items():
            check(text_of(driver, element_id) == word, "%s: %r, not %r" % (element_id, text_of(driver, element_id), word))
        check(driver.execute_script("return document.documentElement.lang;") == "tr", "the page's lang is not tr")
        head = driver.find_element(By.CSS_SELECTOR, "#records-view th.time-head").get_attribute("textContent")
        check(head.startswith("Zaman (UTC"), "the time head: %r" % head)
        formats = [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, ".date-format")]
        check(formats == ["gg.aa.yyyy ss:dd"] * 2, "the date fields' format: %r" % formats)
        hint = driver.find_element(By.ID, "filter-session-id").find_element(By.XPATH, "..").get_attribute("title")
        check("başlayan" in hint, "the Session_Id hint is not Turkish: %r" % hint)
        # No English text of the page's own is left in the views shown.
        leftovers = driver.execute_script(
            "return [...document.querySelectorAll('[data-t]')].filter((e) => e.offsetParent !== null)"
            ".map((e) => e.textContent).filter((s) => /^(Records|Find|Clear|Live|Pause|Newer|Older|Close)$/.test(s));")
        check(leftovers == [], "English left on the Turkish page: %r" % leftovers)
        driver.find_element(By.ID, "lang-en").click()
        check(wait_for(driver, lambda d: text_of(d, "filter-apply") == "Find") is not None,
              "EN did not switch the page to English")
        driver.get(server.url)
        check(wait_for(driver, lambda d: text_of(d, "filter-apply") == "Find") is not None,
              "the choice of English was not kept")
        driver.find_element(By.ID, "lang-tr").click()
        check(wait_for(driver, lambda d: text_of(d, "filter-apply") == "Bul") is not None,
              "TR did not switch the page back to Turkish")
    finally:
        driver.quit()
        service.terminate()
        service.wait(10)


def raw_parts(text):
    """A raw request's line, its headers (lower-case names, sorted) and its body."""
    head, _, body = text.partition("\r\n\r\n")
    lines = head.split("\r\n")
    headers = sorted((n.strip().lower(), v.strip()) for n, _, v in (h.partition(":") for h in lines[1:]))
    return lines[0], headers, body


def copied_command(driver, record_id, button="detail-curl"):
    driver.get("about:blank")
    driver.execute_script("window.location.href = arguments[0];", SERVER_URL[0] + "#record=%s" % record_id)
    wait_for(driver, lambda d: detail_open(d, record_id) and not d.find_element(By.ID, button).get_attribute("disabled"))
    driver.find_element(By.ID, button).click()
    wait_for(driver, lambda d: d.find_element(By.ID, "detail-copy-text").get_attribute("value") != "")
    return driver.find_element(By.ID, "detail-copy-text").get_attribute("value")


SERVER_URL = [None]

# Requests whose curl command is run: values with a quote, shell syntax, non-ASCII letters
# and a line break, in each of the forms.
CURL_CASES = [
    ("query", ["Session_Id=CURL-Q", "Message_Type=1", "Device_Id=11", "Card_Id=5",
               "note=it's $(touch MARK) `touch MARK`", "visitor=Ayşe Işık"]),
    ("form", ["--form", "form", "Session_Id=CURL-F", "Message_Type=1", "Device_Id=11",
              "note=a;b|c&d>MARK", "quote='\"'"]),
    ("multipart", ["--form", "multipart", "Session_Id=CURL-M", "Message_Type=1", "Device_Id=11",
                   "lines=one\ntwo\r\nthree", "visitor=Çağrı Öztürk"]),
]


# Texts a command line must carry through bash unchanged: (text, read as Latin-1, bytes).
QUOTE_CASES = [
    ("plain", False, b"plain"),
    ("", False, b""),
    ("it's", False, b"it's"),
    ("''", False, b"''"),
    ("a b  c", False, b"a b  c"),
    ("$(touch MARK) `touch MARK` $HOME ${X}", False, b"$(touch MARK) `touch MARK` $HOME ${X}"),
    ("a;b|c&d>MARK<e", False, b"a;b|c&d>MARK<e"),
    ("back\\slash \\'", False, b"back\\slash \\'"),
    ("tab\there", False, b"tab\there"),
    ("lines\none\r\ntwo", False, b"lines\none\r\ntwo"),
    ("\u0001\u001b[31m", False, b"\x01\x1b[31m"),
    ("a\u202eb\u2066", False, "a\u202eb\u2066".encode()),
    ("Ayşe Işık ÇĞÖÜ", False, "Ayşe Işık ÇĞÖÜ".encode()),
    ("-n", False, b"-n"),
    ("!x !! ~ * ? [a] {a,b}", False, b"!x !! ~ * ? [a] {a,b}"),
    ("\u00e7\u00fe\u00ff'\u0000z", True, b"\xe7\xfe\xff'\x00z"),
]


def check_shell_quoting(driver, work):
    """Each text made a shell word by the page reads back in bash as the same bytes, and
    runs nothing."""
    mark = os.path.join(work, "MARK")
    for text, latin1, expected in QUOTE_CASES:
        if b"\x00" in expected:  # bash cannot hold a NUL in a word: it ends the argument there
            expected = expected[:expected.index(b"\x00")]
        word = driver.execute_script("return shellQuote(arguments[0], arguments[1]);", text, latin1)
        done = subprocess.run(["/bin/bash", "-c", "printf %s " + word], cwd=work, capture_output=True, timeout=10)
        check(done.returncode == 0 and done.stdout == expected,
              "%r as %s read back as %r (%s)" % (text, word, done.stdout, done.stderr))
        check("\n" not in word and "\r" not in word and "\u202e" not in word,
              "%r: the word holds a line break or a direction control: %r" % (text, word))
    check(not os.path.exists(mark), "a quoted word ran a command")


# Requests sent as they are, for bodies no device tool makes: bytes that are not UTF-8 and
# NULs (as an enciphered part may hold), a chunked body (captured as its data).
RAW_CURL_CASES = [
    ("binary", b"POST /portico?Device_Id=11&Session_Id=CURL-B HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
               b"Content-Type: application/octet-stream\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
               b"a\x00b\xff\xfe'\\%\r\n\x00z"),
    ("chunked", b"POST /portico?Device_Id=11&Session_Id=CURL-C HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n"
                b"Connection: close\r\n\r\n5\r\nMessa\r\n10\r\nge_Type=1&door=b\r\n0\r\n\r\n"),
]


def send_raw(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(request)
        while connection.recv(4096):
            pass


def check_copy_as_curl(driver, server, device, work):
    SERVER_URL[0] = server.url
    mark = os.path.join(work, "MARK")
    cases = [(name, fields, None) for name, fields in CURL_CASES] + \
            [(name, None, request.replace(b"PORT", str(server.port).encode())) for name, request in RAW_CURL_CASES]
    for name, fields, raw in cases:
        before = newest_id(server) or 0
        if fields:
            send_device(device, server.port, *fields)
        else:
            send_raw(server.port, raw)
        # A body that is no form leaves the query's fields undecoded: the raw requests
        # are found as the newest record of all.
        among = "&device_id=11" if fields else ""
        sent = records_since(server, before, among)
        original_id = sent[0]["Id"] if sent else None
        status, original = api_json(server, "/api/records/%s" % original_id)
        check(fields or "CURL-" + name[0].upper() in original["Raw_Request"]["Text"],
              "%s: the newest record is not the request sent" % name)
        command = copied_command(driver, original_id)
        check(command.startswith("curl "), "%s: the copied text: %r" % (name, command))
        check("DEVICE-PORT-HOST" not in command, "%s: a captured request's Host was not used: %r" % (name, command))
        done = subprocess.run(["/bin/bash", "-c", command], cwd=work, capture_output=True, timeout=30)
        check(done.returncode == 0, "%s: the command failed (%d): %s" % (name, done.returncode, done.stderr))
        check(not os.path.exists(mark), "%s: the command ran text of the request" % name)
        again = records_since(server, original_id, among)
        check(len(again) == 1, "%s: the command sent %d records" % (name, len(again)))
        if len(again) != 1:
            continue
        status, copy = api_json(server, "/api/records/%s" % again[0]["Id"])
        for key in ("Method", "Path", "Form", "Block", "Session_Id", "User_Params", "Message_Type", "Device_Id"):
            check(copy.get(key) == original.get(key), "%s: %s %r, sent %r" % (name, key, copy.get(key), original.get(key)))
        line, headers, body = raw_parts(copy["Raw_Request"]["Text"])
        line0, headers0, body0 = raw_parts(original["Raw_Request"]["Text"])
        check(copy["Raw_Request"]["Bytes_As"] == original["Raw_Request"]["Bytes_As"],
              "%s: the bytes differ in kind" % name)
        check(line == line0, "%s: request line %r, sent %r" % (name, line, line0))
        check(headers == headers0, "%s: headers %r, sent %r" % (name, headers, headers0))
        check(body == body0, "%s: body %r, sent %r" % (name, body, body0))

    # Rebuilt from a record that was not captured: the same message.
    plain = Server(SERVER_BINARY[0], work, name="plain", capture=False)
    try:
        SERVER_URL[0] = plain.url
        send_device(device, plain.port, "Session_Id=RE-1", "Message_Type=1", "Device_Id=12", "Card_Id=77",
                    "note=it's", "visitor=Ayşe")
        record_id = newest_id(plain)
        status, original = api_json(plain, "/api/records/%s" % record_id)
        command = copied_command(driver, record_id)
        check("DEVICE-PORT-HOST:PORT" in command, "a rebuilt command without its placeholder: %r" % command)
        note = text_of(driver, "detail-copy-note")
        check("rebuilt" in note and "DEVICE-PORT-HOST" in note, "the rebuilt command's note: %r" % note)
        done = subprocess.run(["/bin/bash", "-c", command.replace("DEVICE-PORT-HOST:PORT", "127.0.0.1:%d" % plain.port)],
                              cwd=work, capture_output=True, timeout=30)
        check(done.returncode == 0, "the rebuilt command failed: %s" % done.stderr)
        again = records_since(plain, record_id)
        check(len(again) == 1, "the rebuilt command sent %d records" % len(again))
        if again:
            status, copy = api_json(plain, "/api/records/%s" % again[0]["Id"])
            for key in ("Method", "Path", "Form", "Session_Id", "Card_Id", "Device_Id", "User_Params"):
                check(copy.get(key) == original.get(key), "rebuilt: %s %r, sent %r" % (key, copy.get(key), original.get(key)))
        check(not driver.find_element(By.ID, "detail-download").is_displayed()
              and not driver.find_element(By.ID, "detail-replay").is_displayed(),
              "a record not captured offers its raw request")
    finally:
        driver.get("about:blank")
        plain.stop()
        SERVER_URL[0] = server.url


SERVER_BINARY = [None]


def check_exports(driver, server, work):
    """The export buttons download what /api/records.csv|.jsonl|.har gives for the
    filters shown; a captured record's raw request downloads as its bytes."""
    check(api_json(server, "/api/records.csv")[0] != 404, "no export at /api/records.csv")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads, exist_ok=True)
    # A page of its own, loaded as a user opens it (the copy checks before it leave one
    # that a script navigated to).
    driver.get("about:blank")
    driver.get(server.url + "#view=records&device=7")
    wait_for(driver, lambda d: len(record_ids(d)) > 0)
    for kind in ("csv", "jsonl", "har"):
        target = os.path.join(downloads, "portico-records." + kind)
        driver.find_element(By.ID, "export-" + kind).click()
        check(wait_for(driver, lambda d: os.path.exists(target)) is not None,
              "%s: nothing downloaded (%r; in %s: %r)" % (kind, text_of(driver, "export-note"), downloads, os.listdir(downloads)))
        status, expected = api_bytes(server, "/api/records.%s?device_id=7" % kind)
        if os.path.exists(target):
            with open(target, "rb") as f:
                got = f.read()
            if kind == "har":  # the export's own time may differ: the entries may not
                same = json.loads(got)["log"]["entries"] == json.loads(expected)["log"]["entries"]
            else:
                same = got == expected
            check(status == 200 and same, "%s: the download differs from the API's" % kind)
    record_id = newest_id(server, "&device_id=7")
    driver.get(server.url + "#record=%s" % record_id)
    wait_for(driver, lambda d: detail_open(d, record_id))
    driver.find_element(By.ID, "detail-download").click()
    target = os.path.join(downloads, "record-%s.http" % record_id)
    check(wait_for(driver, lambda d: os.path.exists(target)) is not None, "the raw request was not downloaded")
    if os.path.exists(target):
        with open(target, "rb") as f:
            check(f.read() == api_bytes(server, "/api/records/%s/raw" % record_id)[1],
                  "the raw request downloaded differs from the API's")


def check_replay(driver, server, device, work):
    """The copied portico-device --replay command downloads the raw request and sends it
    again: the same bytes arrive."""
    send_device(device, server.port, "--form", "multipart", "Session_Id=REPLAY-1", "Message_Type=1",
                "Device_Id=13", "visitor=Ayşe")
    record_id = newest_id(server, "&device_id=13")
    check(api_bytes(server, "/api/records/%s/raw" % record_id)[0] != 404, "no raw request at /api/records/ID/raw")
    SERVER_URL[0] = server.url
    command = copied_command(driver, record_id, "detail-replay")
    check("--replay record-%s.http" % record_id in command, "the replay command: %r" % command)
    environment = dict(os.environ, PATH=os.path.dirname(device) + os.pathsep + os.environ.get("PATH", ""),
                       PORTICO_TOKEN=server.token)
    done = subprocess.run(["/bin/bash", "-c", command], cwd=work, env=environment, capture_output=True, timeout=60)
    check(done.returncode == 0, "the replay command failed (%d): %s" % (done.returncode, done.stderr))
    again = records_since(server, int(record_id), "&device_id=13")
    check(len(again) == 1, "the replay sent %d records" % len(again))
    if again:
        sent = raw_parts(api_json(server, "/api/records/%s" % record_id)[1]["Raw_Request"]["Text"])
        replayed = raw_parts(api_json(server, "/api/records/%s" % again[0]["Id"])[1]["Raw_Request"]["Text"])
        check(replayed == sent, "the replayed request differs: %r, sent %r" % (replayed, sent))


def check_refused(driver, server):
    """A request the server refuses and one it loses appear in the Refused view, which is
    open meanwhile: the counters' change brings them."""
    check(api_json(server, "/api/rejections?limit=1")[0] != 404, "no /api/rejections")
    driver.get(server.url + "#view=refused")
    wait_for(driver, lambda d: d.find_element(By.ID, "refused-view").is_displayed())
    request = urllib.request.Request("http://127.0.0.1:%d/portico" % server.port, method="PUT", data=b"x")
    try:
        urllib.request.urlopen(request, timeout=10)
    except urllib.error.HTTPError:
        pass
    row = wait_for(driver, lambda d: row_with(d, "refused", "405"))
    check(row is not None, "the refused PUT did not appear in the Refused view: %r" % text_of(driver, "refused-note"))
    if row is not None:
        check("refused" in row.get_attribute("textContent") and "127.0.0.1" in row.get_attribute("textContent"),
              "the refused row: %r" % row.get_attribute("textContent"))
    # A connection closed within a request's head.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as connection:
        connection.sendall(b"GET /portico?Session_Id=CUT HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    check(wait_for(driver, lambda d: row_with(d, "refused", "lost")) is not None,
          "the lost request did not appear in the Refused view")
    check(wait_for(driver, lambda d: text_of(d, "count-lost") not in ("", "0", "\u2013")) is not None,
          "the counters do not say the lost request: %r" % text_of(driver, "count-lost"))


def main():
    server_binary, device = sys.argv[1], sys.argv[2]
    SERVER_BINARY[0] = server_binary
    help_text = subprocess.run([server_binary, "--help"], capture_output=True, text=True).stdout
    if "--web" not in help_text:
        print("skipped: this portico-server has no --web option")
        return SKIPPED
    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        print("skipped: this machine cannot resolve localhost (no /etc/hosts), which "
              "chromedriver needs to reach Chromium")
        return SKIPPED

    with tempfile.TemporaryDirectory() as work:
        server = Server(server_binary, work)
        try:
            # Downloads go to the work folder without a question.
            os.makedirs(os.path.join(work, "downloads"))
            driver, service = browser(work, prefs={
                "download.default_directory": os.path.join(work, "downloads"),
                "download.prompt_for_download": False})
        except BaseException:
            server.stop()
            raise
        console = []
        try:
            driver.get(server.url + "#token=" + server.token)
            wait_for(driver, lambda d: d.find_element(By.ID, "live-state").get_attribute("data-state") == "live")
            check_address(driver, server, device)
            check_session_prefix(driver, server)
            check_layout(driver, server)
            check_legend_and_colours(driver, server)
            # Before the copy buttons: once a page has written to the clipboard, headless
            # Chromium saves no more downloads of it.
            check_exports(driver, server, work)
            check_refused(driver, server)
            check_shell_quoting(driver, work)
            check_copy_as_curl(driver, server, device, work)
            check_replay(driver, server, device, work)
            console += driver.get_log("browser")
            check_turkish(server, work)
        finally:
            console += driver.get_log("browser")
            driver.quit()
            service.terminate()
            service.wait(10)
            server.stop()
    for entry in console:
        if entry.get("level") in ("SEVERE", "WARNING") and \
                not any(expected in entry["message"] for expected in EXPECTED_CONSOLE):
            check(False, "browser console: %s" % entry["message"])
    print("web_page: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
