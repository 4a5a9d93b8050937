#!/usr/bin/env python3
"""The page's Devices view in a real browser (headless Chromium driven by Selenium, as in
web_browser_test.py) against `portico-server --headless --web 127.0.0.1:0` with a small
--late-after and --offline-after:

  - the view is in the page's address (#view=devices, the chosen device after it), never
    the token; an address naming the view opens it;
  - a device heard from by portico-device appears online, then, silent, turns late and then
    offline on the page (each state a word, not a colour alone), and online again when it
    speaks;
  - a command queued on the page (with a Process_Id, its text holding markup) is shown as
    queued, reaches portico-device in the reply envelope of the device's next request, and
    its state on the page goes to sent, its life naming the record that carried it, whose
    detail opens from there;
  - a refusal of the server (a Timeout out of range) is shown with the server's reason;
  - Cancel on the page cancels a queued command (the API says cancelled too);
  - a device known by its address alone says why it cannot take commands, and Forget on
    the page forgets it; a device not heard from yet takes commands; a name no device has
    is said so, as text;
  - a device's records are one click away (the records view, filtered by the device);
  - the view fits 1024x768 and 1920x1080 without a sideways scroll.

    web_devices_test.py SERVER DEVICE

Exits 77 (skipped) when SERVER has no --web option, or after the cases of how numbers and
times are said when it does not serve /api/devices.
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By

from web_browser_test import (SKIPPED, STEP_LIMIT, Server, browser, check, click, failures,
                              no_alert, text_of, wait_for)

LATE_AFTER = 2     # seconds of silence before a device whose interval is not known is late
OFFLINE_AFTER = 4  # and offline
# A state change is waited for this long past when it is due: generous, as the page only
# has to draw the event it is sent.
STATE_LIMIT = OFFLINE_AFTER + STEP_LIMIT

# Every state the row of a device has shown, in order, recorded in the page as it changes
# (a wait that looks now and then could miss a short one).
WATCH_STATES = """
const name = arguments[0];
window.__states = window.__states || {};
const states = window.__states[name] = [];
const look = () => {
  const row = [...document.querySelectorAll('#devices tr')].find((r) => r.dataset.device === name);
  const state = row ? row.cells[0].textContent : null;
  if (state !== null && states[states.length - 1] !== state) states.push(state);
};
new MutationObserver(look).observe(document.getElementById('devices'),
                                   {subtree: true, childList: true, characterData: true});
look();
"""


# How the view says a device's numbers, asked of the page's own functions: (what, the
# expression, a pattern the JSON of its value must match in full).
FORMAT_CASES = [
    ("a clock ahead", "clockOffsetText(90.2)", r'"\+90\.2 s ahead"'),
    ("a clock behind", "clockOffsetText(-3.04)", r'"-3\.0 s behind"'),
    ("a clock in step", "clockOffsetText(0.01)", r'"\+0\.0 s in step"'),
    ("a clock far off, also in hours", "clockOffsetText(-7300)", r'"-7300\.0 s behind \(2 h 1 min\)"'),
    ("no clock offset yet", "clockOffsetText(null)", r'"\u2013"'),
    ("no heartbeat interval yet", "heartbeatText(null)", r'"\u2013"'),
    ("a heartbeat interval", "heartbeatText(20)", r'"20\.0 s"'),
    ("seen seconds ago", "lastSeenText('2027-01-04T10:00:00.000Z', new Date('2027-01-04T10:00:12.400Z'))",
     r'"12 s ago, \d\d:\d\d:\d\d"'),
    ("seen minutes ago", "lastSeenText('2027-01-04T10:00:00.000Z', new Date('2027-01-04T10:03:20.000Z'))",
     r'"3 min 20 s ago, \d\d:\d\d:\d\d"'),
    ("seen days ago, with the date", "lastSeenText('2027-01-02T08:00:00.000Z', new Date('2027-01-04T10:00:00.000Z'))",
     r'"2 d 2 h ago, 2027-01-0\d \d\d:\d\d:\d\d"'),
    ("seen just now", "lastSeenText('2027-01-04T10:00:00.000Z', new Date('2027-01-04T10:00:00.300Z'))",
     r'"just now, \d\d:\d\d:\d\d"'),
    ("seen by a clock ahead of this browser's", "lastSeenText('2027-01-04T10:00:09.000Z', new Date('2027-01-04T10:00:00.000Z'))",
     r'"just now, \d\d:\d\d:\d\d"'),
    ("never seen", "lastSeenText(null)", r'"\u2013"'),
    ("requests by type", "requestsText({I_Am_Here: 140, Read_Card: 12})", r'"I_Am_Here 140, Read_Card 12"'),
    ("a type holding a direction control", "requestsText({'a\u202eb': 1})", r'"a\\\\u202Eb 1"'),
    ("names of devices", "['7', '4294967295', 'peer:127.0.0.1', 'peer:::1', '07', '0', 'x', 'peer:', "
     "'peer:<b>'].map(isDeviceName)", r'\[true,true,true,true,false,false,false,false,false\]'),
]


def check_formats(driver):
    for what, expression, pattern in FORMAT_CASES:
        value = driver.execute_script("return JSON.stringify(%s);" % expression)
        check(re.fullmatch(pattern, value or "") is not None,
              "%s: %s gave %s, not %s" % (what, expression, value, pattern))


def api_json(server, path):
    """The status and JSON of GET path on the page, with the token."""
    request = urllib.request.Request(server.url.rstrip("/") + path)
    request.add_header("Authorization", "Bearer " + server.token)
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, json.loads(reply.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, None


def device_output(device, port, *fields):
    """What portico-device prints for one request: its reply and the commands it carried."""
    done = subprocess.run([device, "--url", "http://127.0.0.1:%d/" % port] + list(fields),
                          check=True, capture_output=True, text=True, timeout=20)
    return done.stdout


def cell_text(driver, selector):
    try:
        return [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, selector)]
    except StaleElementReferenceException:
        return []


def device_row(driver, name):
    for row in driver.find_elements(By.CSS_SELECTOR, "#devices tr"):
        try:
            if row.get_attribute("data-device") == name:
                return row
        except StaleElementReferenceException:
            return None
    return None


def device_state(driver, name):
    row = device_row(driver, name)
    try:
        return row.find_elements(By.TAG_NAME, "td")[0].get_attribute("textContent") if row else None
    except StaleElementReferenceException:
        return None


def command_row(driver, needle):
    """The row of the chosen device's commands whose command text is needle."""
    try:
        for row in driver.find_elements(By.CSS_SELECTOR, "#commands tr"):
            if row.find_elements(By.TAG_NAME, "td")[1].get_attribute("textContent") == needle:
                return row
    except StaleElementReferenceException:
        pass
    return None


def command_state(driver, needle):
    row = command_row(driver, needle)
    try:
        return row.get_attribute("data-state") if row else None
    except StaleElementReferenceException:
        return None


def address(driver):
    return driver.execute_script("return window.location.href;")


def queue(driver, command, process_id="", timeout=""):
    for field, value in (("queue-command", command), ("queue-process-id", process_id),
                         ("queue-timeout", timeout)):
        element = driver.find_element(By.ID, field)
        element.clear()
        if value:
            element.send_keys(value)
    driver.find_element(By.ID, "queue-send").click()


def fits(driver, what):
    """The page scrolls no sideways, and the chosen device's last column is on screen."""
    wide = driver.execute_script(
        "return [document.documentElement.scrollWidth, window.innerWidth,"
        " ...[...document.querySelectorAll('#devices-view .scroll')].map("
        "   (s) => s.scrollWidth - s.clientWidth)];")
    check(wide[0] <= wide[1], "%s: the page is wider than the window (%d > %d)" % (what, wide[0], wide[1]))
    check(all(extra <= 1 for extra in wide[2:]), "%s: a table of the view scrolls sideways: %r" % (what, wide[2:]))


def run(driver, server, device):
    driver.get(server.url + "#token=" + server.token)
    check(wait_for(driver, lambda d: d.find_element(By.ID, "live-state")
                   .get_attribute("data-state") == "live") is not None,
          "the live indicator never turned live")

    # The Devices tab opens the view and says so in the address, without the token.
    driver.find_element(By.ID, "view-devices").click()
    check(wait_for(driver, lambda d: d.find_element(By.ID, "devices-view").is_displayed()
                   and not d.find_element(By.ID, "records-view").is_displayed()) is not None,
          "the Devices tab did not open the devices")
    check("view=devices" in address(driver) and server.token not in address(driver),
          "the address after the tab: %s" % address(driver))
    check(driver.find_element(By.ID, "view-devices").get_attribute("aria-selected") == "true",
          "the Devices tab is not marked as the one open")
    check(wait_for(driver, lambda d: "no device" in text_of(d, "devices-note")) is not None,
          "the view did not say no device was heard from: %r" % text_of(driver, "devices-note"))

    # A device heard from appears online, falls late then offline when silent.
    driver.execute_script(WATCH_STATES, "61")
    out = device_output(device, server.port, "Session_Id=DEV-1", "Message_Type=2", "Device_Id=61")
    check("reply commands: 0" in out or "reply commands" not in out,
          "a device with nothing queued was sent commands: %r" % out)
    check(wait_for(driver, lambda d: device_row(d, "61")) is not None, "device 61 did not appear")
    check(wait_for(driver, lambda d: device_state(d, "61") == "offline", STATE_LIMIT) is not None,
          "device 61 did not turn offline: %r" % device_state(driver, "61"))
    states = driver.execute_script("return window.__states['61'];")
    check(states[:3] == ["online", "late", "offline"],
          "device 61's states on the page: %r (online, late, offline wanted)" % states)
    row = device_row(driver, "61")
    if row is not None:
        cells = [c.get_attribute("textContent") for c in row.find_elements(By.TAG_NAME, "td")]
        check(cells[2] == "127.0.0.1", "device 61's peer: %r" % cells[2])
        check(" ago, " in cells[3], "device 61's last seen is not relative and absolute: %r" % cells[3])
        check("I_Am_Here 1" in cells[6], "device 61's requests by type: %r" % cells[6])
    check("UTC" in text_of(driver, "devices-zone"), "the view does not say its times' zone: %r"
          % text_of(driver, "devices-zone"))

    # Chosen, it opens its panel, named in the address.
    row = device_row(driver, "61")
    if not check(row is not None, "device 61 is not listed"):
        return
    click(driver, row)
    check(wait_for(driver, lambda d: d.find_element(By.ID, "device-panel").is_displayed()) is not None,
          "choosing device 61 did not open its panel")
    check("device=61" in address(driver), "the address does not name the device: %s" % address(driver))
    check(text_of(driver, "device-state") == "offline", "the panel's state: %r" % text_of(driver, "device-state"))

    # A refusal is the server's reason.
    queue(driver, "OPEN 1", timeout="0")
    check(wait_for(driver, lambda d: text_of(d, "queue-note").startswith("refused: ")
                   and "Timeout" in text_of(d, "queue-note")) is not None,
          "a Timeout of 0 was not refused with the server's reason: %r" % text_of(driver, "queue-note"))

    # Queued on the page, a command reaches the device in its next reply, and is sent.
    hostile = "OPEN 1 <img src=x onerror=\"window.__pwned=1\">"
    queue(driver, hostile, process_id="42")
    check(wait_for(driver, lambda d: command_state(d, hostile) == "queued") is not None,
          "the command queued on the page is not shown queued: %r" % cell_text(driver, "#commands tr"))
    check(text_of(driver, "queue-note").startswith("queued as command "),
          "the queue note: %r" % text_of(driver, "queue-note"))
    out = device_output(device, server.port, "Session_Id=DEV-2", "Message_Type=2", "Device_Id=61")
    check(hostile in out, "portico-device's reply did not carry the command: %r" % out)
    check(wait_for(driver, lambda d: command_state(d, hostile) == "sent") is not None,
          "the command's state did not go to sent: %r" % command_state(driver, hostile))
    check(wait_for(driver, lambda d: device_state(d, "61") == "online", STATE_LIMIT) is not None,
          "device 61 did not come back online: %r" % device_state(driver, "61"))
    row = command_row(driver, hostile)
    if row is not None:
        life = row.find_elements(By.CSS_SELECTOR, "td.life li")
        steps = [li.find_element(By.CLASS_NAME, "step").get_attribute("textContent") for li in life]
        check(steps == ["queued", "sent"], "the command's life: %r" % steps)
        links = row.find_elements(By.CSS_SELECTOR, "button.record-link")
        check(len(links) == 1, "the sent step does not link its record")
        check("42" in row.get_attribute("textContent"), "the row lacks the Process_Id")
        if links:
            click(driver, links[0])
            check(wait_for(driver, lambda d: d.find_element(By.ID, "detail").is_displayed()
                           and "DEV-2" in text_of(d, "detail-fields")) is not None,
                  "the record that carried the command did not open")
            driver.find_element(By.ID, "detail-close").click()

    # Cancel on the page: the command is cancelled, here and in the API.
    queue(driver, "OPEN 2")
    check(wait_for(driver, lambda d: command_state(d, "OPEN 2") == "queued") is not None,
          "the second command is not shown queued")
    row = command_row(driver, "OPEN 2")
    if row is not None:
        command_id = row.get_attribute("data-id")
        click(driver, row.find_element(By.CSS_SELECTOR, "button[data-cancel]"))
        check(wait_for(driver, lambda d: command_state(d, "OPEN 2") == "cancelled") is not None,
              "Cancel did not cancel: %r" % command_state(driver, "OPEN 2"))
        status, body = api_json(server, "/api/commands/" + command_id)
        check(status == 200 and body and body.get("State") == "cancelled",
              "the API does not say the command was cancelled: %s %r" % (status, body))
        row = command_row(driver, "OPEN 2")
        check(row is not None and not row.find_elements(By.CSS_SELECTOR, "button[data-cancel]"),
              "a cancelled command still offers Cancel")

    fits(driver, "1024x768")
    driver.set_window_size(1920, 1080)
    fits(driver, "1920x1080")
    driver.set_window_size(1024, 768)

    # A device known by its address alone says why it takes no command.
    device_output(device, server.port, "Session_Id=DEV-3", "Message_Type=2")
    row = wait_for(driver, lambda d: device_row(d, "peer:127.0.0.1"))
    check(row is not None, "the device without a Device_Id did not appear")
    if row is not None:
        click(driver, row)
        check(wait_for(driver, lambda d: d.find_element(By.ID, "device-no-commands").is_displayed()
                       and "cannot take" in text_of(d, "device-no-commands")) is not None,
              "a peer: device did not say why it cannot take commands")
        check(not driver.find_element(By.ID, "queue-form").is_displayed(),
              "a peer: device offers to queue a command")

        # Forgotten from the page, it leaves the list and the server forgets it.
        driver.find_element(By.ID, "device-forget").click()
        check(wait_for(driver, lambda d: device_row(d, "peer:127.0.0.1") is None
                       and not d.find_element(By.ID, "device-panel").is_displayed()) is not None,
              "Forget did not take the device off the list")
        check(api_json(server, "/api/devices/peer:127.0.0.1")[0] == 404,
              "the server still knows the forgotten device")

    # A device not heard from yet can be given commands, named in the address; a name no
    # device has is said so, as text, and asks nothing.
    driver.get(server.url + "#view=devices&device=99")
    check(wait_for(driver, lambda d: d.find_element(By.ID, "device-panel").is_displayed()
                   and text_of(d, "device-state") == "not heard from") is not None,
          "an unseen device's panel: %r" % text_of(driver, "device-state"))
    queue(driver, "OPEN 9")
    check(wait_for(driver, lambda d: command_state(d, "OPEN 9") == "queued") is not None,
          "a command for a device not heard from yet is not shown queued: %r" % text_of(driver, "queue-note"))
    bad_name = "<img src=x onerror=\"window.__pwned=3\">"
    driver.get(server.url + "#" + urllib.parse.urlencode({"view": "devices", "device": bad_name}))
    check(wait_for(driver, lambda d: bad_name in text_of(d, "device-title")
                   and "no device is named so" in text_of(d, "device-no-commands")) is not None,
          "a name no device has: %r" % text_of(driver, "device-no-commands"))
    check(not driver.find_element(By.ID, "queue-form").is_displayed(),
          "a name no device has offers to queue a command")

    # An address naming the view and a device opens them (as a shared link would).
    driver.get(server.url + "#view=devices&device=61")
    check(wait_for(driver, lambda d: d.find_element(By.ID, "device-panel").is_displayed()
                   and command_state(d, hostile) == "sent") is not None,
          "the address with the view and the device did not open them")

    # The device's records are one click away.
    row = wait_for(driver, lambda d: device_row(d, "61"))
    if not check(row is not None, "device 61 is not listed after the address opened the view"):
        return
    click(driver, row.find_element(By.CSS_SELECTOR, "button[data-action=records]"))
    check(wait_for(driver, lambda d: d.find_element(By.ID, "records-view").is_displayed()
                   and "DEV-2" in text_of(d, "records")) is not None,
          "the device's Records did not show its records")
    check(driver.find_element(By.ID, "filter-device-id").get_attribute("value") == "61",
          "the records are not filtered by the device")
    check("DEV-3" not in text_of(driver, "records"), "the records hold another device's")
    check("view=records" in address(driver), "the address after Records: %s" % address(driver))

    injected = driver.execute_script(
        "return document.querySelectorAll('main img, main script').length"
        " + (window.__pwned === undefined ? 0 : 100);")
    check(injected == 0, "a command's text became markup or ran (%s)" % injected)
    check(no_alert(driver), "an alert was opened")


def main():
    server_binary, device = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([server_binary, "--help"], capture_output=True, text=True).stdout
    if "--web" not in help_text or "--late-after" not in help_text:
        print("skipped: this portico-server has no --web or no --late-after option")
        return SKIPPED
    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        print("skipped: this machine cannot resolve localhost (no /etc/hosts), which "
              "chromedriver needs to reach Chromium")
        return SKIPPED

    with tempfile.TemporaryDirectory() as work:
        server = Server(server_binary, work, extra=["--late-after", str(LATE_AFTER),
                                                    "--offline-after", str(OFFLINE_AFTER)])
        try:
            driver, service = browser(work)
        except BaseException:
            server.stop()
            raise
        console = []
        try:
            driver.get(server.url + "#token=" + server.token)
            check_formats(driver)
            if api_json(server, "/api/devices")[0] == 404:
                print("the rest skipped: this portico-server does not serve /api/devices")
                return 1 if failures else SKIPPED
            run(driver, server, device)
        finally:
            console += driver.get_log("browser")
            driver.quit()
            service.terminate()
            service.wait(10)
            server.stop()
    # The refusal the page was meant to get is a 400; anything else the console reports is a
    # fault (a content-policy refusal, a script error).
    for entry in console:
        message = entry["message"]
        if entry.get("level") in ("SEVERE", "WARNING") and "favicon.ico" not in message \
                and "400 (Bad Request)" not in message:
            check(False, "browser console: %s" % message)
    print("web_devices: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
