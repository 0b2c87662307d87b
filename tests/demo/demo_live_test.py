#!/usr/bin/env python3
"""scripts/demo --live, as a user runs it: it prints the live scope's address,
the scope there is connected to the emulated sine and completes buffers,
and Ctrl-C (to the whole process group, as a terminal sends it) ends it
with 130. Without a desktop nothing tries to open the page (a stand-in
xdg-open on PATH records any call: under Wine its browser launcher runs it).

    demo_live_test.py native|win32 NATIVE_BUILD_DIR WIN32_BUILD_DIR

Exit 0 passed, 1 failed, 77 skipped (win32 without a Wine prefix or build)."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def main():
    kind, native, win32 = sys.argv[1:4]
    if kind == "win32" and not (os.environ.get("WINEPREFIX") and os.path.isfile(os.path.join(win32, "voltlink.dll"))):
        print("no Wine prefix or no Win32 build: skipped")
        return 77
    with tempfile.TemporaryDirectory(prefix="voltlink-demo-live.") as base:
        opened = os.path.join(base, "opened")
        os.mkdir(os.path.join(base, "bin"))
        opener = os.path.join(base, "bin", "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "$*" >>"%s"\n' % opened)
        os.chmod(opener, 0o755)
        env = dict(os.environ, VOLTLINK_NATIVE_BUILD=native, VOLTLINK_WIN32_BUILD=win32,
                   PATH=os.path.join(base, "bin") + os.pathsep + os.environ["PATH"])
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        out = os.path.join(base, "out")
        cmd = ["bash", os.path.join(ROOT, "scripts", "demo"), "--live", "--port", "0", "--no-build", "--out", out]
        if kind == "native":
            cmd.append("--native")
        said = open(os.path.join(base, "said"), "w+")
        demo = subprocess.Popen(cmd, stdout=said, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        try:
            url, end = None, time.monotonic() + 60
            while not url and time.monotonic() < end and demo.poll() is None:
                said.seek(0)
                url = next((l.split()[2] for l in said if l.startswith("live scope: ")), None)
                time.sleep(0.1)
            if not url:
                said.seek(0)
                print("FAIL: no address printed\n" + said.read())
                return 1
            status, end = {}, time.monotonic() + 30
            while status.get("buffers", 0) < 2 and time.monotonic() < end:
                status = json.load(urllib.request.urlopen(url + "api/status", timeout=10))
                time.sleep(0.2)
            if not status.get("connected") or status.get("buffers", 0) < 2 or status["settings"]["level"] != 50:
                print("FAIL: the live scope at %s: %s" % (url, status))
                return 1
            os.killpg(demo.pid, signal.SIGINT)
            rc = demo.wait(30)
            if rc != 130:
                said.seek(0)
                print("FAIL: exit %d after Ctrl-C, expected 130\n%s" % (rc, said.read()))
                return 1
            if os.path.exists(opened):
                print("FAIL: without a desktop the page was opened: xdg-open " + open(opened).read())
                return 1
        finally:
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
