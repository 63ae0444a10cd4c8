#!/usr/bin/env python3
"""A form of the printer application's web interface filled in and sent by headless Chromium,
driven over its DevTools protocol (on loopback):
  web_form.py URL OUT.html NAME=VALUE...
starts Chromium with a profile of its own, loads URL, sets the named fields of the page's form
(text and number fields, selects and check boxes, as a user would leave them; a field that is not
there is an error), clicks the form's submit button with the mouse, waits for the answer page
and writes its HTML to OUT.html. Exits 1 with the reason when any step fails."""
import json
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

TIMEOUT = 60  # seconds for Chromium to start, and for each page to load


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """Chromium's first tab over the DevTools protocol: calls, and the events in between."""

    def __init__(self, port):
        deadline = time.time() + TIMEOUT
        while True:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=5) as answer:
                    tabs = [t for t in json.load(answer) if t.get("type") == "page"]
                if tabs:
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise RuntimeError("Chromium's DevTools port %d did not answer" % port)
            time.sleep(0.2)
        self.ws = websocket.create_connection(tabs[0]["webSocketDebuggerUrl"], timeout=TIMEOUT, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            self.events.append(message.get("method"))

    def wait_event(self, name):
        while name not in self.events:
            self.events.append(json.loads(self.ws.recv()).get("method"))
        self.events.remove(name)

    def evaluate(self, script):
        result = self.call("Runtime.evaluate", expression=script, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")


# Sets one field of the form as a user would leave it; answers the form's submit button's
# centre on the screen, or an error text.
SET_FIELD = """(function (name, value) {
  const field = document.querySelector('[name="' + name + '"]');
  if (!field || !field.form) return "no field " + name + " in a form";
  if (field.type === "checkbox") field.checked = value !== "" && value !== "0";
  else field.value = value;
  if (field.value !== value && field.type !== "checkbox") return name + " does not take " + value;
  field.dispatchEvent(new Event("input", {bubbles: true}));
  field.dispatchEvent(new Event("change", {bubbles: true}));
  const button = field.form.querySelector('[type="submit"]');
  if (!button) return "the form has no submit button";
  button.scrollIntoView({block: "center"});
  const box = button.getBoundingClientRect();
  return [box.left + box.width / 2, box.top + box.height / 2];
})(%s, %s)"""


def fill_and_send(browser, url, fields, out):
    browser.call("Page.enable")
    browser.call("Page.navigate", url=url)
    browser.wait_event("Page.loadEventFired")
    button = None
    for name, value in fields:
        button = browser.evaluate(SET_FIELD % (json.dumps(name), json.dumps(value)))
        if isinstance(button, str):
            raise RuntimeError(button)
    x, y = button
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)
    browser.wait_event("Page.loadEventFired")
    with open(out, "w") as f:
        f.write(browser.evaluate("document.documentElement.outerHTML"))


def main():
    if len(sys.argv) < 4 or any("=" not in a for a in sys.argv[3:]):
        sys.exit(__doc__)
    url, out = sys.argv[1], sys.argv[2]
    fields = [tuple(a.split("=", 1)) for a in sys.argv[3:]]
    port = free_port()
    profile = tempfile.mkdtemp(prefix="web_form-")
    chromium = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--window-size=1000,1400",
         "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=%d" % port,
         "--user-data-dir=" + profile, "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        fill_and_send(Browser(port), url, fields, out)
    except (RuntimeError, OSError, websocket.WebSocketException) as e:
        sys.exit("web_form: %s" % e)
    finally:
        chromium.terminate()
        try:
            chromium.wait(10)
        except subprocess.TimeoutExpired:
            chromium.kill()
            chromium.wait()
        shutil.rmtree(profile, ignore_errors=True)


main()
