#!/usr/bin/env python3
"""The live scope end to end in a real browser: voltlink-capture --live on
the real plug-in, the device emulator on a pty, the page in headless
Chromium driven by Selenium. One case per behaviour:

    live_page_cases.py CASE --capture EXE --emulator EXE [--wine --win32-dir DIR --com N]

With --wine the Win32 voltlink-capture.exe runs under Wine (in the booted
prefix WINEPREFIX) with the emulator linked as its COM port N. Exit 0 passed,
1 failed, 77 skipped (no browser, or no Wine prefix for a Wine case)."""
import argparse
import http.client
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.support.ui import Select
except ImportError:
    # A Python of its own first on PATH (pyenv, a venv) lacks Debian's selenium.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    webdriver = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from device_cases import SAMPLE_RATE, VOLTS_PER_COUNT, Emulator as _Emulator, Fail, Skip, check, wait_for  # noqa: E402,E501

# The emulator's sine: offset 512, amplitude 300 counts, with 8.5 periods in
# a 1024-sample buffer: its cycle mean and RMS are the sine's own, a mean
# over the whole buffer would be off by up to 4 counts.
SINE_FREQ = 8.5 * SAMPLE_RATE / 1024
SINE = ["--wave", "sine", "--offset", "512", "--amplitude", "300", "--freq", repr(SINE_FREQ)]
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def Emulator(*args, **kw):
    """A device that outlives the longest page case."""
    return _Emulator(*args, max_time=170, **kw)


class LiveTool:
    """voltlink-capture --live as a process; `url` is the address it printed."""

    def __init__(self, cmd, cwd, env=None):
        self.proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out)),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err))]
        for r in self.readers:
            r.start()
        line = wait_for(lambda: next((l for l in self.out if l.startswith("live scope: ")), None)
                        or self.proc.poll() is not None and "exited", 60, "the address")
        check(line != "exited", "the tool ended: %s" % self.report())
        self.url = line.split()[2]
        self.hostport = self.url[len("http://"):].rstrip("/")

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def interrupt(self):
        """Ctrl-C: the answer is the exit code."""
        self.proc.send_signal(signal.SIGINT)
        try:
            rc = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Fail("still running 20 s after Ctrl-C")
        for r in self.readers:
            r.join(5)
        return rc

    def report(self):
        return "--- stdout\n%s\n--- stderr\n%s" % ("\n".join(self.out), "\n".join(self.err))

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection(self.hostport, timeout=10)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.read()
        finally:
            conn.close()

    def status(self):
        code, body = self.request("GET", "/api/status")
        check(code == 200, "status answered %d" % code)
        return json.loads(body)


class Browser:
    """Headless Chromium with a throwaway profile, ended by its own driver."""

    def __init__(self, work):
        if webdriver is None or not os.path.exists(CHROMEDRIVER):
            raise Skip("no selenium or no chromedriver (scripts/setup installs them)")
        options = webdriver.ChromeOptions()
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1280,860", "--user-data-dir=" + tempfile.mkdtemp(dir=work)):
            options.add_argument(a)
        self.service = Service(CHROMEDRIVER)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_script_timeout(20)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            proc = self.service.process
            if proc and proc.poll() is None:
                proc.kill()

    def page(self, expr):
        return self.driver.execute_script("return window.voltlinkPage && " + expr)

    def text(self, element_id):
        return self.driver.find_element("id", element_id).text

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    def drawn(self):
        return self.page("voltlinkPage.drawn") or 0

    def shown(self):
        return self.page("voltlinkPage.shown")


class Case:
    def __init__(self, a, work):
        self.a, self.work = a, work
        self.cleanups = []

    def start(self, *tool_args, emulator_args=SINE, link=None):
        """The emulator and the live tool on it; with --wine, the Win32 tool in Wine.
        Natively with `link`, the device is named by that link to the emulator's pty."""
        if not self.a.wine:
            emu = Emulator(self.a.emulator, self.work, *emulator_args, link=link)
            self.cleanups.append(emu.stop)
            tool = LiveTool([self.a.capture, "--live", "--port", "0", "--no-browser", "-d", link or emu.path,
                             *tool_args], self.work)
        else:
            prefix = os.environ.get("WINEPREFIX", "")
            exe = os.path.join(self.a.win32_dir or "", "voltlink-capture.exe")
            if not os.path.isdir(os.path.join(prefix, "dosdevices")) or not os.path.isfile(exe):
                raise Skip("no booted Wine prefix (WINEPREFIX) or no Win32 build")
            for f in ("voltlink-capture.exe", "voltlink.dll"):
                shutil.copy(os.path.join(self.a.win32_dir, f), self.work)
            with open(os.path.join(self.work, "voltlink.cfg"), "w") as f:
                f.write('{ "ComPortNumber" : %d }\n' % self.a.com)
            link = os.path.join(prefix, "dosdevices", "com%d" % self.a.com)
            emu = Emulator(self.a.emulator, self.work, *emulator_args, link=link)
            self.cleanups.append(emu.stop)
            wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
            env = dict(os.environ, WINEDEBUG="-all", WINEARCH="win32")
            tool = LiveTool(["wine", "voltlink-capture.exe", "--live", "--port", "0", "--no-browser",
                             *tool_args], self.work, env)
        self.cleanups.append(lambda: tool.proc.poll() is None and tool.proc.kill())
        return emu, tool

    def browser(self, tool):
        b = Browser(self.work)
        self.cleanups.append(b.quit)
        b.driver.get(tool.url)
        wait_for(lambda: b.drawn() >= 1, 30, "the first buffer drawn")
        return b

    def close(self):
        for c in reversed(self.cleanups):
            try:
                c()
            except Exception:
                pass


def level_counts(percent):
    return int(percent * 1024 / 100)


def crosses(first, percent, edge):
    """The plug-in's edge rule on a buffer's first four samples."""
    s, level = first, level_counts(percent)
    if edge == "rising":
        return s[0] < level and s[1] <= level and s[2] >= level and s[3] > level
    return s[0] > level and s[1] >= level and s[2] <= level and s[3] < level


def shown_with(b, what, **settings):
    """Waits for a drawn buffer taken with these settings; answers it."""
    def match():
        s = b.shown()
        return s if s and all(s["settings"][k] == v for k, v in settings.items()) else None
    return wait_for(match, 30, what)


def case_page(c):
    """The page loads and keeps drawing; its measurements are the emulator's sine's;
    its log and status show; the CSV and the sigrok file download;
    Ctrl-C returns the device to its terminal mode and exits 130."""
    emu, tool = c.start("-m", "auto")
    b = c.browser(tool)
    check(b.driver.title == "voltlink live scope", "title %r" % b.driver.title)
    before = b.drawn()
    wait_for(lambda: b.drawn() >= before + 3, 20, "three more buffers drawn")
    wait_for(lambda: b.text("status") == "streaming", 10, "the status 'streaming'")
    wait_for(lambda: "Entered bitbang mode!" in b.text("log"), 10, "the plug-in's log in the page")
    m = b.shown()["measurements"]
    v = lambda counts: counts * VOLTS_PER_COUNT
    lsb = VOLTS_PER_COUNT
    expect = {"min": v(212), "max": v(812), "vpp": v(600), "mean": v(512),
              "rms": math.sqrt(v(512) ** 2 + v(300) ** 2 / 2)}
    for key, want in expect.items():
        check(abs(m[key] - want) <= 1.5 * lsb, "%s %.4f V, the sine's is %.4f V" % (key, m[key], want))
    check(m["periodic"] and abs(m["frequency"] - SINE_FREQ) < 0.005 * SINE_FREQ,
          "frequency %s, the sine's is %.3f Hz" % (m.get("frequency"), SINE_FREQ))
    check(abs(m["duty"] - 0.5) < 0.02, "duty %s" % m["duty"])
    check(b.text("m-frequency") == "%.2f Hz" % m["frequency"], "the page shows %r" % b.text("m-frequency"))
    # The download is the shown buffer in the capture's CSV.
    shown = b.shown()
    csv = b.driver.execute_async_script(
        "const done = arguments[0]; fetch(document.getElementById('csv').href)"
        ".then(r => r.text()).then(done, e => done('failed: ' + e))")
    rows = [l.split(",") for l in csv.splitlines() if l and not l.startswith("#")][1:]
    check(len(rows) == shown["length"], "the CSV has %d rows for %d samples" % (len(rows), shown["length"]))
    check([int(r[3]) for r in rows[:16]] == shown["first"], "the CSV's counts are not the buffer shown")
    # Its header names the device as the user named it, and says what was measured.
    head = [l for l in csv.splitlines() if l.startswith("#")]
    if not c.a.wine:
        check("# port: " + emu.path in head, "the CSV's header names another port: %s" % head)
    check(any(l.startswith("# measured: min ") and "Hz" in l for l in head), "no '# measured:' line: %s" % head)
    sr = b.driver.execute_async_script(
        "const done = arguments[0]; fetch(document.getElementById('sr').href)"
        ".then(r => r.arrayBuffer()).then(a => done(Array.from(new Uint8Array(a, 0, 2))))")
    check(sr == [0x50, 0x4B], "the sigrok download is no zip: %s" % sr)
    b.driver.save_screenshot(os.path.join(c.work, "page.png"))
    if c.a.screenshot:
        shutil.copy(os.path.join(c.work, "page.png"), c.a.screenshot)
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())
    emu.stop()
    check(emu.back_in_terminal_mode(), "Ctrl-C left the device streaming:\n" + emu.text()[-800:])


def drag_level(b, percent):
    """Drags the level line on the trace to `percent`, as a user's mouse does."""
    canvas = b.driver.find_element("id", "trace")
    height = canvas.size["height"]
    y0, y1 = b.page("voltlinkPage.levelLineY()"), b.page("voltlinkPage.yForPercent(%d)" % percent)
    # Selenium's offsets count from the element's centre.
    (ActionChains(b.driver).move_to_element_with_offset(canvas, 0, int(y0 - height / 2))
     .click_and_hold().move_by_offset(0, int(y1 - y0)).release().perform())


def case_bp5(c):
    """A Bus Pirate 5's page names the model and, once the plug-in has measured them, its readings/s
    in the status line (the page's time axis stays the host's 5720 samples/s)."""
    _, tool = c.start("-m", "free-run", emulator_args=["--model", "bp5", "--wave", "sine", "--freq", "5"])
    b = c.browser(tool)
    wait_for(lambda: re.search(r"Bus Pirate 5, \d+ readings/s of IO0 \(drawn at the host's 5720 samples/s",
                               b.text("status-detail")), 20, "the model and its readings/s in the status line")


def case_trigger(c):
    """Level and edge set in the page move where the plug-in triggers: each new
    buffer's first samples cross the new level on the new edge; a buffer size
    set there is the size of the buffers that follow."""
    _, tool = c.start("-m", "normal", "-e", "rising", "-l", "50")
    b = c.browser(tool)
    s = shown_with(b, "a buffer at 50 % rising", level=50, edge="rising")
    check(crosses(s["first"], 50, "rising"), "first samples %s do not rise through 50 %%" % s["first"][:4])
    Select(b.driver.find_element("id", "edge")).select_by_value("falling")
    drag_level(b, 35)
    want = wait_for(lambda: tool.status()["settings"]["level"] if tool.status()["settings"]["edge"] == "falling"
                    and tool.status()["settings"]["level"] != 50 else None, 20, "the dragged level applied")
    check(abs(want - 35) <= 2, "the line was dropped at %d %%, not near 35 %%" % want)
    s = shown_with(b, "a buffer at the dragged level, falling", level=want, edge="falling")
    check(crosses(s["first"], want, "falling"), "first samples %s do not fall through %d %%" % (s["first"][:4], want))
    # The slider, as a user moving it sets it: then its change event.
    b.driver.execute_script("const l = document.getElementById('level'); l.value = 62;"
                            "l.dispatchEvent(new Event('input')); l.dispatchEvent(new Event('change'));")
    Select(b.driver.find_element("id", "edge")).select_by_value("rising")
    s = shown_with(b, "a buffer at 62 % rising", level=62, edge="rising")
    check(crosses(s["first"], 62, "rising"), "first samples %s do not rise through 62 %%" % s["first"][:4])
    Select(b.driver.find_element("id", "buffer-size")).select_by_value("2048")
    s = shown_with(b, "a buffer of 2048 samples", buffer_size=2048)
    check(s["length"] == 2048 and crosses(s["first"], 62, "rising"),
          "%d samples, first %s" % (s["length"], s["first"][:4]))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_stop_single(c):
    """Stop stops the buffers; Single gives exactly one, then none; so does
    Trigger now while stopped."""
    _, tool = c.start("-m", "auto", "-l", "50")
    b = c.browser(tool)
    b.click("stop")
    wait_for(lambda: b.text("status") == "stopped", 10, "the status 'stopped'")
    # A buffer filling when Stop came may still complete; then nothing.
    time.sleep(0.5)
    after_stop = tool.status()["buffers"]
    time.sleep(2)
    check(tool.status()["buffers"] == after_stop, "buffers kept coming after Stop")
    drawn = b.drawn()
    b.click("single")
    wait_for(lambda: tool.status()["buffers"] == after_stop + 1, 15, "the single buffer")
    wait_for(lambda: b.drawn() == drawn + 1, 10, "the single buffer drawn")
    check(b.shown()["settings"]["mode"] == "single", "shown %s" % b.shown()["settings"])
    wait_for(lambda: b.text("status") == "stopped", 10, "the status 'stopped' after the single buffer")
    time.sleep(2)
    check(tool.status()["buffers"] == after_stop + 1, "more than one buffer after Single")
    # Trigger now, while stopped: one buffer at once, edge or not.
    b.click("trigger")
    wait_for(lambda: tool.status()["buffers"] == after_stop + 2, 15, "the manually triggered buffer")
    time.sleep(2)
    check(tool.status()["buffers"] == after_stop + 2, "more than one buffer after Trigger now")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_unplug(c):
    """An unplugged device shows as 'disconnected' in the page within 2 s; the tool stays up."""
    emu, tool = c.start("-m", "free-run")
    b = c.browser(tool)
    wait_for(lambda: b.text("status") == "streaming", 10, "the status 'streaming'")
    emu.stop()
    gone = time.monotonic()
    wait_for(lambda: b.text("status") == "disconnected", 10, "the status 'disconnected'")
    took = time.monotonic() - gone
    check(took <= 2.0, "'disconnected' showed %.2f s after the unplug" % took)
    check(tool.proc.poll() is None, "the tool ended with the device\n" + tool.report())
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_silent(c):
    """A device that stops sending shows as "no samples for N s" in the page,
    with N counting up, after the plug-in's 2 s."""
    _, tool = c.start("-m", "free-run", emulator_args=SINE + ["--silent-after", "2"])
    b = c.browser(tool)
    first = wait_for(lambda: b.text("status") if b.text("status").startswith("no samples for") else None,
                     15, "the status 'no samples for N s'")
    wait_for(lambda: b.text("status") != first and b.text("status").startswith("no samples for"), 5,
             "the silence's seconds counting up (was %r)" % first)
    check("No samples from the device" in b.text("log"), "the plug-in's line is not in the log panel")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def shot(c, b, name):
    """A screenshot kept in the work folder (and copied to --shots DIR)."""
    path = os.path.join(c.work, name + ".png")
    b.driver.save_screenshot(path)
    if c.a.shots:
        os.makedirs(c.a.shots, exist_ok=True)
        shutil.copy(path, os.path.join(c.a.shots, ("wine-" if c.a.wine else "") + name + ".png"))


def trig_state(b):
    return b.page("voltlinkPage.triggerState")


def case_states(c):
    """The trigger light says what holds: Triggered on a crossing level, Waiting
    (with the trace on screen growing old) on a level the sine never reaches,
    Auto when the auto timeout starts the buffers, Stopped after Stop; a long
    buffer shows its fill as it comes."""
    _, tool = c.start("-m", "normal", "-l", "50")
    b = c.browser(tool)
    wait_for(lambda: trig_state(b) == "triggered" and b.text("trig-state") == "Triggered", 15, "Triggered")
    # The sine spans 212..812 counts: 90 % (921 counts) is never reached.
    b.driver.execute_script("voltlinkPage.send({level: 90})")
    wait_for(lambda: trig_state(b) == "waiting" and b.text("trig-state") == "Waiting", 15, "Waiting")
    wait_for(lambda: "s old" in b.text("age"), 10, "the trace's age while waiting")
    check("earlier settings" in b.text("trace-caption"), "the caption %r does not say the trace is older "
          "than the settings" % b.text("trace-caption"))
    shot(c, b, "waiting")
    b.driver.execute_script("voltlinkPage.send({mode: 'auto'})")
    wait_for(lambda: trig_state(b) == "auto" and b.text("trig-state") == "Auto", 15, "Auto")
    b.driver.execute_script("voltlinkPage.send({level: 50, buffer_size: 32768})")
    fill = wait_for(lambda: b.text("fill-text") if b.text("fill-text").startswith("filling ") else None,
                    20, "the fill of a 32768-sample buffer")
    check(fill.endswith("/ 32768"), "fill %r" % fill)
    b.click("stop")
    wait_for(lambda: trig_state(b) == "stopped" and b.text("trig-state") == "Stopped", 15, "Stopped")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_run_after_single(c):
    """Run after Single runs the mode that ran before it (normal here), buffer after buffer."""
    _, tool = c.start("-m", "normal", "-l", "50")
    b = c.browser(tool)
    b.click("single")
    wait_for(lambda: b.text("status") == "stopped" and tool.status()["settings"]["mode"] == "single", 15,
             "the single buffer, then 'stopped'")
    b.click("run")
    wait_for(lambda: tool.status()["settings"]["mode"] == "normal", 10, "normal mode again")
    at = tool.status()["buffers"]
    wait_for(lambda: tool.status()["buffers"] >= at + 3, 15, "buffers after buffer after Run")
    check(b.text("status") == "streaming" and b.shown()["settings"]["mode"] == "normal",
          "after Run: %r, shown %s" % (b.text("status"), b.shown()["settings"]))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_level_limits(c):
    """The slider spans the command line's levels for the mode (1..99 where an
    edge is awaited, -100..100 in auto), warns of a level nothing crosses, and
    the tool refuses one in normal mode with the command line's words."""
    _, tool = c.start("-m", "normal", "-l", "50")
    b = c.browser(tool)
    limits = lambda: [b.driver.find_element("id", "level").get_attribute(a) for a in ("min", "max")]
    wait_for(lambda: limits() == ["1", "99"], 10, "the slider at 1..99 in normal mode (is %s)" % limits())
    b.driver.execute_script("voltlinkPage.send({level: 0})")
    error = wait_for(lambda: b.text("error"), 10, "the refusal")
    check("a trigger level of 0 % (0.00 V) is never crossed" in error and "set a level between 1 and 99" in error,
          "error %r" % error)
    check(tool.status()["settings"]["level"] == 50, "the refused level was applied")
    b.driver.execute_script("voltlinkPage.send({mode: 'auto'})")
    wait_for(lambda: limits() == ["-100", "100"], 10, "the slider at -100..100 in auto (is %s)" % limits())
    b.driver.execute_script("voltlinkPage.send({level: 0})")
    wait_for(lambda: "never crossed" in b.text("level-warning"), 10, "the warning at 0 % in auto")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def drag(b, x0, y0, x1, y1):
    """A mouse drag on the trace between these canvas points."""
    canvas = b.driver.find_element("id", "trace")
    # Selenium counts from the centre of the part in view: the whole canvas is put in view.
    b.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
    w, h = canvas.size["width"], canvas.size["height"]
    (ActionChains(b.driver).move_to_element_with_offset(canvas, int(x0 - w / 2), int(y0 - h / 2))
     .click_and_hold().move_by_offset(int(x1 - x0), int(y1 - y0)).release().perform())


def case_cursors(c):
    """Cursors dragged four periods of the sine apart read them as Δt and a
    quarter of its frequency as 1/Δt, and the sine's peak to peak as ΔV; measured between the
    time cursors, the tool's module gives the sine's figures."""
    _, tool = c.start("-m", "auto", "-l", "50")
    b = c.browser(tool)
    b.click("stop")
    wait_for(lambda: b.text("status") == "stopped", 10, "stopped")
    b.click("cursors")
    period = 1 / SINE_FREQ
    want_t, want_v = (period, 5 * period), (212 * VOLTS_PER_COUNT, 812 * VOLTS_PER_COUNT)
    for i, t in enumerate(want_t):
        x0, x1 = b.page("voltlinkPage.xForTime(voltlinkPage.cursors.t%d)" % (i + 1)), b.page("voltlinkPage.xForTime(%r)" % t)
        y = b.page("voltlinkPage.yForVolts(0.2)")
        drag(b, x0, y, x1, y)
    for i, v in enumerate(want_v):
        x = b.page("voltlinkPage.xForTime(voltlinkPage.cursors.t1 + %r)" % (period / 4))
        y0, y1 = b.page("voltlinkPage.yForVolts(voltlinkPage.cursors.v%d)" % (i + 1)), b.page("voltlinkPage.yForVolts(%r)" % v)
        drag(b, x, y0, x, y1)
    cur = b.page("voltlinkPage.cursors")
    # One pixel of the screen is the dragging's resolution.
    px_t = b.page("(voltlinkPage.cursors && 1) / (voltlinkPage.xForTime(1) - voltlinkPage.xForTime(0))")
    px_v = b.page("1 / (voltlinkPage.yForVolts(0) - voltlinkPage.yForVolts(1))")
    check(abs(cur["dt"] - 4 * period) <= 2 * px_t, "Δt %g s, four periods are %g s" % (cur["dt"], 4 * period))
    check(abs(cur["inverse"] - SINE_FREQ / 4) <= SINE_FREQ / 4 * 2 * px_t / (4 * period),
          "1/Δt %g Hz for four periods of %g Hz" % (cur["inverse"], SINE_FREQ))
    check(abs(cur["dv"] - 600 * VOLTS_PER_COUNT) <= 2 * px_v, "ΔV %g V, the sine's Vpp is %g V" % (cur["dv"], 600 * VOLTS_PER_COUNT))
    check(b.text("c-dv") == "%.3f V" % cur["dv"], "the read-out %r" % b.text("c-dv"))
    b.click("between")
    m = wait_for(lambda: b.page("voltlinkPage.between && voltlinkPage.between.periodic && voltlinkPage.between"),
                 10, "the measurements between the cursors")
    check(abs(m["frequency"] - SINE_FREQ) < 0.01 * SINE_FREQ and abs(m["vpp"] - 600 * VOLTS_PER_COUNT) <= 2 * VOLTS_PER_COUNT,
          "between the cursors: %s" % m)
    check(abs((m["to"] - m["from"]) / SAMPLE_RATE - cur["dt"]) <= 2 / SAMPLE_RATE, "measured %d..%d for Δt %g" % (m["from"], m["to"], cur["dt"]))
    check(b.text("m-legend") == "measurements between the time cursors", "legend %r" % b.text("m-legend"))
    shot(c, b, "cursors")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def spectrum_peaks(b):
    s = b.page("voltlinkPage.spectrum")
    db, bin_hz = s["db"], s["binHz"]
    return s, lambda hz: max(db[max(0, round(hz / bin_hz) - 1):round(hz / bin_hz) + 2])


def case_spectrum(c):
    """The spectrum names the peak at the emulator's frequency, within a bin,
    for a sine and for a square, whose odd harmonics stand about 20 log 1/n dB
    below it and whose even ones are far lower."""
    freq = 9 * SAMPLE_RATE / 1024 * 4  # a frequency a 4096-point spectrum does not hit on a bin
    for wave in ("sine", "square"):
        _, tool = c.start("-m", "free-run", "-B", "4096", emulator_args=["--wave", wave, "--offset", "512",
                                                                        "--amplitude", "300", "--freq", "%.3f" % (freq * 1.013)])
        b = c.browser(tool)
        Select(b.driver.find_element("id", "view")).select_by_value("both")
        wait_for(lambda: b.page("voltlinkPage.spectrum && voltlinkPage.shown.length === 4096"), 20, "a spectrum of 4096")
        s, near = spectrum_peaks(b)
        want = freq * 1.013
        check(abs(s["peakHz"] - want) <= s["binHz"], "%s: peak at %.2f Hz, the emulator's is %.2f Hz (a bin is %.2f Hz)"
              % (wave, s["peakHz"], want, s["binHz"]))
        check(("peak %.2f Hz" % s["peakHz"]) in b.text("spectrum-caption"), "caption %r" % b.text("spectrum-caption"))
        if wave == "square":
            # The harmonics of the peak found: a v3 streams a little below the page's nominal
            # rate (5704 against 5720 samples/s), which moves the 5th harmonic by two bins.
            for n in (3, 5):
                rel = near(n * s["peakHz"]) - s["peakDb"]
                check(abs(rel - 20 * math.log10(1 / n)) <= 1.5, "harmonic %d at %.1f dB, a square's is %.1f dB"
                      % (n, rel, 20 * math.log10(1 / n)))
            check(near(2 * s["peakHz"]) - s["peakDb"] < -30,
                  "the even harmonic at %.1f dB" % (near(2 * s["peakHz"]) - s["peakDb"]))
        shot(c, b, "spectrum-" + wave)
        check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())
        c.close()
        c.cleanups = []


def case_pretrigger(c):
    """Free-run with the trigger at 30 % of the screen: the view holds the samples
    before the edge, and they are the stream's own (the tool's downloads of the
    buffers they came from); the edge sits at the trigger point, by the plug-in's rule."""
    _, tool = c.start("-m", "free-run", "-e", "rising", "-l", "50")
    b = c.browser(tool)
    b.driver.execute_script("const p = document.getElementById('position'); p.value = 30;"
                            "p.dispatchEvent(new Event('input'));")
    v = wait_for(lambda: b.page("voltlinkPage.view && voltlinkPage.view.fromStream && "
                                "voltlinkPage.view.sources.length === 2 && voltlinkPage.view"), 20,
                 "a view placed on an edge across two buffers")
    b.click("stop")
    n = len(v["counts"])
    # The whole buffer on screen: 1024 samples at 5720/s take 0.179 s, at 20 ms/div.
    check(v["pre"] == round(0.3 * 10 * 0.020 * SAMPLE_RATE), "%d samples before the trigger of %d" % (v["pre"], n))
    check(crosses(v["counts"][v["pre"]:v["pre"] + 4], 50, "rising"), "no rising edge at the trigger point: %s"
          % v["counts"][v["pre"] - 2:v["pre"] + 6])
    joined = []
    for src in v["sources"]:
        code, body = tool.request("GET", "/api/buffer.csv?number=%d" % src["number"])
        check(code == 200, "buffer %d is no longer kept (%d)" % (src["number"], code))
        rows = [l.split(",") for l in body.decode().splitlines() if l and not l.startswith("#")][1:]
        joined += [int(r[3]) for r in rows[src["from"]:src["to"]]]
    check(joined == v["counts"], "the view's samples are not the stream's (first differing at %s)"
          % next((i for i, (a, z) in enumerate(zip(joined, v["counts"])) if a != z), len(joined)))
    wait_for(lambda: b.page("voltlinkPage.triggerState") == "stopped", 10, "the state 'stopped'")
    shot(c, b, "pretrigger")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_reconnect(c):
    """Unplugged: the terminal says so at once, the page offers Connect; with the
    device back, Connect from the page streams again; with 'reconnect by itself'
    a second unplug and return need nothing; Ctrl-C after an unplug claims no reset."""
    if c.a.wine:
        link = os.path.join(os.environ.get("WINEPREFIX", ""), "dosdevices", "com%d" % c.a.com)
    else:
        link = os.path.join(c.work, "device")
    emu, tool = c.start("-m", "free-run", link=None if c.a.wine else link)
    b = c.browser(tool)
    wait_for(lambda: b.text("status") == "streaming", 10, "streaming")
    emu.stop()
    wait_for(lambda: b.text("status") == "disconnected", 10, "disconnected")
    wait_for(lambda: any("the device went away" in l for l in tool.err), 5, "the terminal's line\n" + tool.report())
    wait_for(lambda: b.text("trig-state") == "Stopped", 5, "the trigger light 'Stopped'")
    check(b.driver.find_element("id", "run").get_attribute("disabled") and
          "on" not in b.driver.find_element("id", "run").get_attribute("class") and
          not b.driver.find_element("id", "connect").get_attribute("disabled"), "Run lit, or Connect not offered")
    check("press Connect" in b.text("status-detail"), "detail %r" % b.text("status-detail"))
    shot(c, b, "unplugged")
    emu = Emulator(c.a.emulator, c.work, *SINE, link=link)
    c.cleanups.append(emu.stop)
    drawn = b.drawn()
    b.click("connect")
    wait_for(lambda: b.text("status") == "streaming" and b.drawn() > drawn + 2, 20, "streaming after Connect")
    check(any("connected again" in l for l in tool.err), "the terminal did not say so\n" + tool.report())
    b.click("reconnect")
    wait_for(lambda: tool.status()["reconnect"], 10, "the choice to reconnect by itself")
    emu.stop()
    wait_for(lambda: b.text("status") == "disconnected", 10, "disconnected again")
    emu = Emulator(c.a.emulator, c.work, *SINE, link=link)
    c.cleanups.append(emu.stop)
    drawn = b.drawn()
    wait_for(lambda: b.text("status") == "streaming" and b.drawn() > drawn + 2, 30, "streaming by itself")
    emu.stop()
    wait_for(lambda: b.text("status") == "disconnected", 10, "disconnected a third time")
    b.click("reconnect")  # no more tries: Ctrl-C finds the device gone
    wait_for(lambda: not tool.status()["reconnect"], 10, "the choice undone")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())
    last = tool.err[-1] if tool.err else ""
    check("terminal mode" in last and "is back" not in last, "the last line claims a reset: %r" % last)


def case_disconnect(c):
    """Disconnect from the page returns the device to its terminal mode and says
    so; Connect takes it up again with the page's settings."""
    emu, tool = c.start("-m", "normal", "-l", "50")
    b = c.browser(tool)
    b.driver.execute_script("voltlinkPage.send({level: 40})")
    wait_for(lambda: tool.status()["settings"]["level"] == 40, 10, "level 40")
    b.click("disconnect")
    wait_for(lambda: b.text("status") == "not connected" and b.text("trig-state") == "Stopped", 10, "not connected")
    wait_for(lambda: emu.back_in_terminal_mode(), 10, "the device in its terminal mode")
    check(any("disconnected from the page; the device is back in its terminal mode" in l for l in tool.err),
          tool.report())
    b.click("connect")
    s = shown_with(b, "a buffer at 40 % after Connect", level=40)
    check(crosses(s["first"], 40, "rising"), "first samples %s" % s["first"][:4])
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_rate(c):
    """The rate chosen in the page is the link's: a v3 is connected again at the new period
    (the plug-in takes it at Connect), and the pace the tool measures follows; back at the
    first rate, the stream is at 5720 samples/s again."""
    emu, tool = c.start("-m", "free-run")
    b = c.browser(tool)
    rates = b.page("voltlinkPage.device && voltlinkPage.device.rates")
    check(rates and len(rates) == 3 and abs(rates[0] - SAMPLE_RATE) < 0.5, "the page's rates: %s" % rates)
    for index in (1, 0):
        rate = rates[index]
        Select(b.driver.find_element("id", "rate")).select_by_index(index)
        wait_for(lambda: abs(tool.status()["settings"]["sample_rate"] - rate) < 0.5, 20, "%g in the status" % rate)
        wait_for(lambda: abs((tool.status().get("rate") or 0) - rate) < 0.03 * rate, 30,
                 "a measured pace near %g samples/s (now %s)" % (rate, tool.status().get("rate")))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_save_png(c):
    """Save PNG makes a picture of the screen shown (trace and spectrum)."""
    _, tool = c.start("-m", "auto", "-l", "50")
    b = c.browser(tool)
    Select(b.driver.find_element("id", "view")).select_by_value("both")
    wait_for(lambda: b.page("voltlinkPage.spectrum"), 10, "the spectrum")
    data = b.driver.execute_script(
        "const a = HTMLAnchorElement.prototype.click; let got = null;"
        "HTMLAnchorElement.prototype.click = function () { got = [this.download, this.href.slice(0, 22), this.href.length]; };"
        "document.getElementById('png').click(); HTMLAnchorElement.prototype.click = a; return got;")
    check(data and data[0].endswith(".png") and data[1] == "data:image/png;base64," and data[2] > 20000,
          "the saved picture: %s" % data)
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_zoom(c):
    """The wheel zooms the time axis one 1-2-5 step about the pointer (the time
    under it stays), a drag pans time and volts, Reset view shows the whole
    buffer at mid-scale again; volts/div sets the 8 divisions' span."""
    _, tool = c.start("-m", "normal", "-l", "50")
    b = c.browser(tool)
    b.click("stop")
    wait_for(lambda: b.text("status") == "stopped", 10, "stopped")
    canvas = b.driver.find_element("id", "trace")
    b.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
    whole = b.page("voltlinkPage.screen()")
    check(abs(whole["t1"] - whole["t0"] - 10 * whole["div"]) < 1e-9 and whole["div"] >= 1024 / SAMPLE_RATE / 10,
          "the whole buffer on 10 divisions: %s" % whole)
    wheel = ("const c = document.getElementById('trace'), r = c.getBoundingClientRect();"
             "const x = r.left + (voltlinkPage.xForTime(voltlinkPage.screen().tAt));"
             "c.dispatchEvent(new WheelEvent('wheel', {deltaY: %d, clientX: x, clientY: r.top + 100,"
             " bubbles: true, cancelable: true}));")
    b.driver.execute_script(wheel % -100)
    zoomed = b.page("voltlinkPage.screen()")
    check(zoomed["div"] < whole["div"] and abs(zoomed["div"] - whole["div"] / 2) < 1e-9 or
          abs(zoomed["div"] - whole["div"] * 0.4) < 1e-9, "one step in from %g s/div gave %g" % (whole["div"], zoomed["div"]))
    px = (whole["t1"] - whole["t0"]) / canvas.size["width"]
    check(abs(zoomed["tAt"] - whole["tAt"]) <= 2 * px, "the time under the pointer moved: %g -> %g s"
          % (whole["tAt"], zoomed["tAt"]))
    x, y = b.page("voltlinkPage.xForTime(voltlinkPage.screen().tAt)"), b.page("voltlinkPage.yForVolts(0.5)")
    drag(b, x, y, x - 100, y - 50)
    panned = b.page("voltlinkPage.screen()")
    span = zoomed["t1"] - zoomed["t0"]
    check(panned["t0"] > zoomed["t0"] + 0.05 * span and panned["lo"] < zoomed["lo"],
          "the drag did not pan: %s -> %s" % (zoomed, panned))
    Select(b.driver.find_element("id", "volts-div")).select_by_value("0.5")
    s = b.page("voltlinkPage.screen()")
    check(abs(s["hi"] - s["lo"] - 8 * 0.5) < 1e-9, "0.5 V/div spans %g V" % (s["hi"] - s["lo"]))
    b.click("whole")
    Select(b.driver.find_element("id", "volts-div")).select_by_value("1")
    back = b.page("voltlinkPage.screen()")
    check(back["t0"] == whole["t0"] and back["div"] == whole["div"] and back["lo"] == whole["lo"],
          "Reset view gave %s, not %s" % (back, whole))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def roughness(values):
    """RMS of the second difference: the noise, nearly none of a slow sine."""
    d = [values[i - 1] - 2 * values[i] + values[i + 1] for i in range(1, len(values) - 1)]
    return math.sqrt(sum(x * x for x in d) / len(d))


def case_average(c):
    """Averaging 16 triggered buffers of a noisy sine takes its noise down about
    fourfold (the square root of 16); persistence keeps the older traces drawn."""
    _, tool = c.start("-m", "normal", "-l", "50", emulator_args=SINE + ["--noise", "60"])
    b = c.browser(tool)
    single = roughness(wait_for(lambda: b.page("voltlinkPage.traceValues && Array.from(voltlinkPage.traceValues)"),
                                10, "the trace"))
    Select(b.driver.find_element("id", "average")).select_by_value("16")
    drawn = b.drawn()
    wait_for(lambda: b.drawn() >= drawn + 17, 30, "16 more buffers")
    averaged = roughness(b.page("Array.from(voltlinkPage.traceValues)"))
    check(2.8 <= single / averaged <= 5.5, "averaging 16 took the noise from %.4f to %.4f V (%.1fx, about 4x expected)"
          % (single, averaged, single / averaged))
    Select(b.driver.find_element("id", "average")).select_by_value("1")
    Select(b.driver.find_element("id", "persistence")).select_by_value("16")
    drawn = b.drawn()
    wait_for(lambda: b.drawn() >= drawn + 2, 10, "buffers drawn with persistence")
    shot(c, b, "persistence")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_bp5_log(c):
    """A Bus Pirate 5's handshake replies carry control bytes: the log panel
    shows them as escapes (\\x02), never raw, and the device streams."""
    _, tool = c.start("-m", "free-run", emulator_args=["--model", "bp5"])
    b = c.browser(tool)
    log = wait_for(lambda: (lambda t: t if "Found a Bus Pirate 5" in t else None)(
        b.driver.execute_script("return document.getElementById('log').textContent")), 20, "the Bus Pirate 5 found")
    raw = sorted({"%02x" % ord(ch) for ch in log if ord(ch) < 0x20 and ch != "\n" or ord(ch) == 0x7F})
    check(not raw, "raw control bytes in the log panel: %s" % raw)
    check("Received 5 bytes, [\\x02\\x04\\x01\\x01\\x06]" in log, "no escaped reply in the log:\n" + log[:600])
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_narrow(c):
    """At 800 px and at 1280 px wide the time axis's labels neither overlap
    nor leave the canvas, whole buffer or zoomed in."""
    _, tool = c.start("-m", "normal", "-l", "50", "-B", "4096")
    b = c.browser(tool)
    for width in (800, 1280):
        b.driver.set_window_size(width, 900)
        choice = Select(b.driver.find_element("id", "time-div"))
        for div in (0, 3, len(choice.options) - 2):  # whole buffer, zoomed far in, one step in
            choice.select_by_index(div)

            # Labels drawn after the change: a draw already under way when the window or the
            # choice changed leaves those of the layout before, so the next draws are awaited
            # (a real overlap stays in every one and fails).
            def problems():
                b.driver.execute_script("voltlinkPage.timeLabels = null")
                wait_for(lambda: b.page("voltlinkPage.timeLabels"), 10, "the time labels")
                labels = b.page("voltlinkPage.timeLabels")
                canvas = b.driver.find_element("id", "trace").size["width"]
                found = [] if labels[0]["left"] >= 0 and labels[-1]["right"] <= canvas else [
                    "labels leave the canvas (%d px): %s" % (canvas, labels)]
                found += ["%r and %r overlap" % (a["text"], z["text"])
                          for a, z in zip(labels, labels[1:]) if a["right"] + 4 > z["left"]]
                return found
            deadline = time.monotonic() + 15
            found = problems()
            while found and time.monotonic() < deadline:
                found = problems()
            check(not found, "%d px, %s: %s" % (width, div, found))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


class ForeignSite:
    """Another site's page on another port, trying to drive the device."""
    PAGE = b"""<!DOCTYPE html><title>elsewhere</title><script>
    window.attempts = Promise.all([
      fetch("%s/api/control", {method: "POST", mode: "no-cors", headers: {"Content-Type": "text/plain"},
                               body: JSON.stringify({level: 77})}).then(() => "sent", e => "blocked"),
      fetch("%s/api/status").then(r => r.text(), e => "unreadable"),
    ]);</script>"""

    def __init__(self, target):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.url = "http://127.0.0.1:%d/" % self.sock.getsockname()[1]
        self.body = self.PAGE % (target.encode(), target.encode())
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.recv(4096)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(self.body) + self.body)
            conn.close()


def case_foreign(c):
    """Requests naming another host, or changes from another origin (or none), are
    refused; a page of another site cannot change the level or read the status;
    a bad value from the page is answered in the page; only the page's own files exist."""
    _, tool = c.start("-m", "normal", "-l", "40")
    port = tool.hostport.split(":")[1]
    own = "http://" + tool.hostport
    refused = [
        ("GET", "/", {"Host": "voltlink.example:" + port}),        # a rebound name
        ("GET", "/api/status", {"Host": "127.0.0.1:1"}),           # another port
        ("GET", "/events", {"Origin": "http://evil.example"}),
        ("POST", "/api/control", {"Origin": "http://evil.example"}),
        ("POST", "/api/control", {"Origin": "http://127.0.0.1:1"}),
        ("POST", "/api/control", {}),                               # no Origin at all
    ]
    for method, path, headers in refused:
        code, body = tool.request(method, path, b'{"level": 77}' if method == "POST" else None, headers)
        check(code == 403 and b"refused" in body, "%s %s %s answered %d %r" % (method, path, headers, code, body))
    for path in ("/../voltlink.cfg", "/etc/passwd", "/index.html", "/app.js.map"):
        code, _ = tool.request("GET", path)
        check(code == 404, "GET %s answered %d" % (path, code))
    code, _ = tool.request("POST", "/api/control", b'{"level": 45}', {"Origin": own})
    check(code == 200 and tool.status()["settings"]["level"] == 45, "the own origin's change was not applied")
    b = Browser(c.work)
    c.cleanups.append(b.quit)
    site = ForeignSite(own)
    b.driver.get(site.url)
    sent, read = b.driver.execute_async_script("window.attempts.then(arguments[0])")
    check(read == "unreadable", "another site read the status: %r" % read)
    time.sleep(0.5)
    check(tool.status()["settings"]["level"] == 45, "another site changed the level (%s)" % sent)
    # The page's own bad value: a clear message in the page, nothing changed.
    b.driver.get(tool.url)
    wait_for(lambda: b.page("voltlinkPage.status"), 20, "the page's first status")
    b.driver.execute_script("voltlinkPage.send({level: 250})")
    error = wait_for(lambda: b.text("error"), 10, "the page's error line")
    check("level must be a whole number of percent from -100 to 100" in error, "error %r" % error)
    b.driver.execute_script("voltlinkPage.send({buffer_size: 1000})")
    wait_for(lambda: "buffer_size must be 1024" in b.text("error"), 10, "the buffer size error")
    check(tool.status()["settings"]["level"] == 45 and tool.status()["settings"]["buffer_size"] == 1024,
          "a refused value changed a setting: %s" % tool.status()["settings"])
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def open_stalled_reader(hostport):
    """An event stream whose reader takes nothing: a page that cannot keep up."""
    host, port = hostport.split(":")
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect((host, int(port)))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % hostport.encode())
    return s


def case_slow_page(c):
    """A page that stalls skips buffers and is told so; another page meanwhile
    draws every buffer of the free-running stream."""
    _, tool = c.start("-m", "free-run", "-B", "1024")
    b = c.browser(tool)
    counts = "[voltlinkPage.shown.number, voltlinkPage.drawn, voltlinkPage.skipped]"
    time.sleep(1)  # past the page's start
    stalled = open_stalled_reader(tool.hostport)
    c.cleanups.append(stalled.close)
    first, drawn, skipped = b.page(counts)
    # Long enough for the stalled reader's window and the server's small send
    # buffer to fill (about 2 s of buffers), short of the 5 s after which the
    # server drops a page that takes nothing.
    time.sleep(4)
    last, drawn_end, skipped_end = b.page(counts)
    stalled.settimeout(10)
    got = b""
    end = time.monotonic() + 20
    while b"event: skipped" not in got and time.monotonic() < end:
        chunk = stalled.recv(1 << 16)
        check(chunk, "the server dropped the stalled reader instead of skipping its buffers")
        got += chunk
    check(b"event: skipped" in got, "the stalled reader was never told it skipped buffers")
    check(last - first >= 15, "only %d buffers in 4 s" % (last - first))
    check(drawn_end - drawn == last - first and skipped_end == skipped,
          "the browser drew %d of %d buffers (skipped %d)" % (drawn_end - drawn, last - first, skipped_end - skipped))
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


def case_port_in_use(c):
    """A second live scope on a port in use is refused with the reason, exit 2;
    the first one serves on."""
    _, tool = c.start("-m", "free-run")
    port = tool.hostport.split(":")[1]
    other = Emulator(c.a.emulator, c.work, *SINE)
    c.cleanups.append(other.stop)
    second = subprocess.run([c.a.capture, "--live", "--port", port, "--no-browser", "-d", other.path],
                            cwd=c.work, capture_output=True, text=True, timeout=60)
    check(second.returncode == 2 and "cannot serve the live page at 127.0.0.1:%s" % port in second.stderr,
          "the second tool: exit %d\n%s" % (second.returncode, second.stderr))
    check(tool.status()["connected"], "the first tool stopped serving")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


class DrainingReader:
    """An event stream read as fast as it comes, as an open page reads it."""

    def __init__(self, hostport):
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % hostport.encode())
        self.got = b""
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        try:
            while True:
                chunk = self.sock.recv(1 << 16)
                if not chunk:
                    return
                self.got += chunk
        except OSError:
            return

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def case_too_many_pages(c):
    """Past the pages the tool streams to at once, a new page says so instead of
    retrying; the pages already open keep their stream."""
    _, tool = c.start("-m", "free-run")
    readers = [DrainingReader(tool.hostport) for _ in range(8)]
    for r in readers:
        c.cleanups.append(r.close)
    # Each is a page once its stream has begun; before that the browser's
    # page could be taken in its place.
    wait_for(lambda: all(b"event: buffer" in r.got for r in readers), 20, "eight pages streaming")
    b = Browser(c.work)
    c.cleanups.append(b.quit)
    b.driver.get(tool.url)
    try:
        wait_for(lambda: "too many pages are open (at most 8)" in b.text("status"), 20,
                 "the page saying too many are open")
    except Fail as e:
        raise Fail("%s; it says %r" % (e, b.text("status")))
    since = len(readers[0].got)
    wait_for(lambda: b"event: buffer" in readers[0].got[since:], 10, "an open page's next buffer")
    check(tool.interrupt() == 130, "exit code after Ctrl-C\n" + tool.report())


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--capture", required=True)
    p.add_argument("--emulator", required=True)
    p.add_argument("--wine", action="store_true")
    p.add_argument("--win32-dir")
    p.add_argument("--com", type=int, help="with --wine: the COM number to link the emulator as")
    p.add_argument("--screenshot", help="also save the page case's screenshot here")
    p.add_argument("--shots", help="also save each case's screenshots in this folder")
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="voltlink-live-")
    c = Case(a, work)
    try:
        CASES[a.case](c)
    except Skip as e:
        print("skipped:", e)
        return 77
    except Fail as e:
        print("FAILED:", e)
        print("(work folder kept: %s)" % work)
        return 1
    finally:
        c.close()
    shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
