#!/usr/bin/env python3
"""Screenshot of a page in headless Chromium, taken once the page says it is ready.

    chromium_screenshot.py URL OUT.png WIDTH HEIGHT [CHROMIUM FLAGS...]

Chromium is driven over its debugging pipe (--remote-debugging-pipe): the page
is opened at WIDTH x HEIGHT CSS pixels, one device pixel each, and the
screenshot is taken when its document.title becomes "drawn" (a title that
begins with "failed" ends the run with an error; so does a minute without
either). Chromium's own messages go to chromium.log in the current folder.
"""
import base64
import json
import os
import subprocess
import sys
import time

url, out, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
to_chrome_r, to_chrome_w = os.pipe()
from_chrome_r, from_chrome_w = os.pipe()


def child_fds():
    # Chromium reads commands from fd 3 and answers on fd 4; the pipes are
    # moved out of the way first, since one of them may sit on 3 or 4.
    r, w = os.dup(to_chrome_r), os.dup(from_chrome_w)
    os.dup2(r, 3)
    os.dup2(w, 4)


log = open("chromium.log", "w")
proc = subprocess.Popen(["chromium", *sys.argv[5:], "--remote-debugging-pipe", "about:blank"], close_fds=False,
                        preexec_fn=child_fds, stdout=log, stderr=log)
os.close(to_chrome_r)
os.close(from_chrome_w)
pending = b""
last_id = 0


def call(method, params=None, session=None):
    global pending, last_id
    last_id += 1
    message = {"id": last_id, "method": method, "params": params or {}}
    if session:
        message["sessionId"] = session
    os.write(to_chrome_w, json.dumps(message).encode() + b"\0")
    while True:
        while b"\0" not in pending:
            chunk = os.read(from_chrome_r, 1 << 20)
            if not chunk:
                sys.exit("chromium closed its pipe (see chromium.log)")
            pending += chunk
        raw, pending = pending.split(b"\0", 1)
        reply = json.loads(raw)
        if reply.get("id") == last_id:
            if "error" in reply:
                sys.exit(f"{method}: {reply['error']}")
            return reply["result"]


try:
    target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    call("Emulation.setDeviceMetricsOverride",
         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
    call("Page.navigate", {"url": url}, session)
    deadline = time.time() + 60
    while True:
        title = call("Runtime.evaluate", {"expression": "document.title", "returnByValue": True},
                     session)["result"].get("value", "")
        if title == "drawn":
            break
        if title.startswith("failed") or time.time() > deadline:
            sys.exit(f"the page did not get ready ({title or 'timed out'})")
        time.sleep(0.1)
    shot = call("Page.captureScreenshot", {"format": "png"}, session)["data"]
    with open(out, "wb") as f:
        f.write(base64.b64decode(shot))
    call("Browser.close")
finally:
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
