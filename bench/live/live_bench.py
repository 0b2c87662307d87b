#!/usr/bin/env python3
"""What the live scope costs and how fast it is, in headless Chromium against
the device emulator, free-running at 1024 samples (about 5.6 buffers a
second at 5720 samples/s; --buffer-size for others), at every rate the
plug-in offers (the tool's /api/device), with the page showing the trace
and its spectrum:

- delay: from the plug-in's call that completed a buffer (its last data
  call) to the page having drawn it, and from the buffer's trigger call
  (which includes the buffer's own filling, 1024 / 5720 s = 179 ms);
- every buffer shown: buffers drawn against buffers the plug-in completed;
- the tool's CPU against the same tool writing the CSV only at the same
  rate, measured in the same run over the same length of signal
  (reference, live, reference). A rate other than the plug-in's first is
  given to the CSV capture with --samplerate; a tool without that option
  has its reference at the first rate, and says so.

    live_bench.py --capture EXE --emulator EXE [--wine --com N] [--seconds S] [--short]

With --wine the capture is the Win32 voltlink-capture.exe beside
voltlink.dll, run under Wine in WINEPREFIX; its CPU counts the wineserver's
too (both runs alike). Prints the figures; exits 1 when a goal is missed
(not judged with --short)."""
import argparse
import glob
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

DELAY_GOAL_MS = 50.0
# The live scope costs the tool no more than writing the same signal to CSV.
CPU_GOAL_RATIO = 1.0
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def cpu_ns(pids):
    """CPU time so far, summed over every thread of the processes."""
    total = 0
    for pid in pids:
        for f in glob.glob("/proc/%d/task/*/schedstat" % pid):
            try:
                with open(f) as s:
                    total += int(s.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = predicate()
        if v:
            return v
        time.sleep(0.05)
    sys.exit("live_bench: timed out waiting for %s" % what)


class Setup:
    def __init__(self, a):
        self.a = a
        self.work = tempfile.mkdtemp(prefix="voltlink-live-bench-")
        self.procs = []
        if a.wine:
            for f in ("voltlink-capture.exe", "voltlink.dll"):
                shutil.copy(os.path.join(a.win32_dir, f), self.work)
            with open(os.path.join(self.work, "voltlink.cfg"), "w") as f:
                f.write('{ "ComPortNumber" : %d }\n' % a.com)

    def emulator(self):
        cmd = [self.a.emulator, "--max-time", "600", "--log", os.path.join(self.work, "emulator.log")]
        if self.a.wine:
            cmd += ["--link", os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com%d" % self.a.com)]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        self.procs.append(p)
        return p, p.stdout.readline().split()[1]

    def tool(self, pty, *args):
        out = open(os.path.join(self.work, "tool.out"), "w+")
        if self.a.wine:
            cmd = ["wine", os.path.join(self.work, "voltlink-capture.exe"), *args]
        else:
            cmd = [self.a.capture, "-d", pty, *args]
        p = subprocess.Popen(cmd, cwd=self.work, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p, out

    def tool_pids(self, launcher):
        """The processes whose CPU is the tool's: natively itself; under Wine
        the program's own process (the launcher hands over to it) and the
        prefix's wineserver."""
        if not self.a.wine:
            return [launcher.pid]
        pids = []
        for f in glob.glob("/proc/[0-9]*/cmdline"):
            try:
                with open(f, "rb") as c:
                    cmd = c.read()
                comm = open(f.replace("cmdline", "comm")).read().strip()
            except OSError:
                continue
            pid = int(f.split("/")[2])
            if self.work.encode() in cmd and comm.startswith("voltlink-captur"):
                pids.append(pid)
        pids += wineserver_pids()
        return pids

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(2)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
        self.procs = []


def wineserver_pids():
    """The wineserver of our prefix: its working folder is named for the
    prefix's device and inode."""
    st = os.stat(os.environ["WINEPREFIX"])
    want = "server-%x-%x" % (st.st_dev, st.st_ino)
    found = []
    for f in glob.glob("/proc/[0-9]*/comm"):
        try:
            if open(f).read().strip() != "wineserver":
                continue
            pid = int(f.split("/")[2])
            if os.path.basename(os.readlink("/proc/%d/cwd" % pid)) == want:
                found.append(pid)
        except OSError:
            pass
    return found


def csv_rows(path):
    try:
        with open(path) as f:
            return sum(1 for line in f if line[:1].isdigit())
    except OSError:
        return 0


def reference_cpu(s, seconds, rate_args):
    """The tool writing the CSV only: CPU over `seconds` of steady capture."""
    emu, pty = s.emulator()
    csv = os.path.join(s.work, "reference.csv")
    if os.path.exists(csv):
        os.remove(csv)
    tool, _ = s.tool(pty, "-m", "free-run", "-B", str(s.a.buffer_size), "-t", "%ds" % (seconds + 30), "--no-plot",
                     *rate_args, "-o", csv)
    wait_for(lambda: csv_rows(csv) >= 2 * s.a.buffer_size, 60, "the reference's first buffers")
    pids = s.tool_pids(tool)
    c0, t0 = cpu_ns(pids), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_ns(pids), time.monotonic()
    s.stop_all()
    return (c1 - c0) / 1e9 / (t1 - t0)


def offered_rates(s):
    """The rates the plug-in offers, as the live tool serves them."""
    emu, pty = s.emulator()
    tool, out = s.tool(pty, "--live", "--port", "0", "--no-browser", "-m", "free-run")
    url = wait_for(lambda: next((l.split()[2] for l in open(out.name) if l.startswith("live scope: ")), None),
                   60, "the live address")
    host = url[len("http://"):].rstrip("/")
    conn = http.client.HTTPConnection(host, timeout=10)
    conn.request("GET", "/api/device")
    rates = json.loads(conn.getresponse().read())["rates"]
    conn.close()
    s.stop_all()
    return rates


def samplerate_option(s):
    """Whether the tool takes --samplerate (for the CSV reference at another rate)."""
    cmd = (["wine", os.path.join(s.work, "voltlink-capture.exe")] if s.a.wine else [s.a.capture]) + ["--help"]
    return "--samplerate" in subprocess.run(cmd, cwd=s.work, capture_output=True, text=True).stdout


def live_run(s, seconds, rate):
    emu, pty = s.emulator()
    tool, out = s.tool(pty, "--live", "--port", "0", "--no-browser", "-m", "free-run", "-B", str(s.a.buffer_size))
    url = wait_for(lambda: next((l.split()[2] for l in open(out.name) if l.startswith("live scope: ")), None),
                   60, "the live address")
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,860", "--user-data-dir=" + tempfile.mkdtemp(dir=s.work)):
        options.add_argument(arg)
    service = Service(CHROMEDRIVER)
    driver = webdriver.Chrome(service=service, options=options)
    try:
        driver.get(url)
        page = lambda expr: driver.execute_script("return window.voltlinkPage && " + expr)
        wait_for(lambda: (page("voltlinkPage.drawn") or 0) >= 2, 60, "the page's first buffers")
        # The spectrum beside the trace: its cost is in the figures.
        driver.execute_script("const v = document.getElementById('view'); v.value = 'both';"
                              "v.dispatchEvent(new Event('change')); voltlinkPage.send({rate: %r});" % rate)
        wait_for(lambda: page("voltlinkPage.spectrum && Math.abs(voltlinkPage.status.settings.sample_rate - %r) < 0.5"
                              % rate), 30, "the spectrum at %g samples/s" % rate)
        start = page("voltlinkPage.drawn")
        wait_for(lambda: page("voltlinkPage.drawn") >= start + 2, 60, "buffers at the new rate")
        pids = s.tool_pids(tool)
        before = json.loads(driver.execute_script(
            "return JSON.stringify({n: voltlinkPage.shown.number, drawn: voltlinkPage.drawn,"
            " at: voltlinkPage.latencies.length, skipped: voltlinkPage.skipped})"))
        c0, t0 = cpu_ns(pids), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_ns(pids), time.monotonic()
        after = json.loads(driver.execute_script(
            "return JSON.stringify({n: voltlinkPage.shown.number, drawn: voltlinkPage.drawn,"
            " done: voltlinkPage.latencies, trig: voltlinkPage.sinceTrigger,"
            " skipped: voltlinkPage.skipped})"))
    finally:
        driver.quit()
        if service.process and service.process.poll() is None:
            service.process.kill()
    s.stop_all()
    new = after["drawn"] - before["drawn"]
    k = min(new, len(after["done"]))
    return {
        "cpu": (c1 - c0) / 1e9 / (t1 - t0),
        "completed": after["n"] - before["n"],
        "drawn": new,
        "skipped": after["skipped"] - before["skipped"],
        "done_ms": after["done"][-k:] if k else [],
        "trigger_ms": after["trig"][-k:] if k else [],
        "seconds": t1 - t0,
    }


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--capture")
    p.add_argument("--emulator", required=True)
    p.add_argument("--wine", action="store_true")
    p.add_argument("--win32-dir")
    p.add_argument("--com", type=int, default=65)
    p.add_argument("--seconds", type=int, default=30)
    p.add_argument("--short", action="store_true")
    p.add_argument("--buffer-size", type=int, default=1024)
    a = p.parse_args()
    if a.short:
        a.seconds = 3
    s = Setup(a)
    try:
        rates = offered_rates(s)
        takes_rate = samplerate_option(s)
    finally:
        s.stop_all()
    missed = False
    for i, rate in enumerate(rates):
        missed = run_at(a, s, rate, [] if i == 0 else ["--samplerate", "%g" % rate] if takes_rate else None) or missed
    shutil.rmtree(s.work, ignore_errors=True)
    return 1 if missed else 0


def run_at(a, s, rate, rate_args):
    """One rate: reference, live, reference. True when a goal was missed."""
    kind = ("win32" if a.wine else "native") + " %g/s" % rate + ("" if a.buffer_size == 1024 else " %d" % a.buffer_size)
    if rate_args is None:
        print("%s: the CSV reference runs at the first rate (this tool has no --samplerate)" % kind)
        rate_args = []
    try:
        ref1 = reference_cpu(s, a.seconds, rate_args)
        live = live_run(s, a.seconds, rate)
        ref2 = reference_cpu(s, a.seconds, rate_args)
    finally:
        s.stop_all()
    ref = (ref1 + ref2) / 2
    ratio = live["cpu"] / ref if ref > 0 else float("inf")
    done = statistics.median(live["done_ms"]) if live["done_ms"] else float("nan")
    trig = statistics.median(live["trigger_ms"]) if live["trigger_ms"] else float("nan")
    p95 = sorted(live["done_ms"])[int(0.95 * (len(live["done_ms"]) - 1))] if live["done_ms"] else float("nan")
    print("%s: buffer completed -> drawn: median %.1f ms, 95th percentile %.1f ms (goal: median <= %.0f ms)"
          % (kind, done, p95, DELAY_GOAL_MS))
    print("%s: trigger call -> drawn: median %.1f ms (includes filling %d samples: %.0f ms)"
          % (kind, trig, a.buffer_size, a.buffer_size / rate * 1000))
    print("%s: buffers drawn %d of %d completed in %.0f s (%.2f/s), skipped %d"
          % (kind, live["drawn"], live["completed"], live["seconds"], live["completed"] / live["seconds"],
             live["skipped"]))
    print("%s: tool CPU live %.2f %% vs CSV only %.2f %% (%.2f, %.2f): ratio %.2f (goal <= %.1f)"
          % (kind, 100 * live["cpu"], 100 * ref, 100 * ref1, 100 * ref2, ratio, CPU_GOAL_RATIO))
    if a.short:
        return live["drawn"] <= 0
    # A buffer the page did not draw counts against it unless the page said it skipped it.
    unsaid = live["completed"] - live["drawn"] - live["skipped"]
    if unsaid > 0:
        print("%s: %d buffers neither drawn nor said to be skipped" % (kind, unsaid))
    return done > DELAY_GOAL_MS or ratio > CPU_GOAL_RATIO or unsaid > 0


if __name__ == "__main__":
    sys.exit(main())
