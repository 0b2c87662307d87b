#!/usr/bin/env python3
"""The capture host end to end, as a user meets it: the real program, the
real plug-in, the device emulator on a pty. One case per behaviour:

    capture_cases.py CASE --capture EXE --emulator EXE [--wine]

Exit 0 passed, 1 failed, 77 skipped."""
import argparse
import csv
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from device_cases import SAMPLE_RATE, VOLTS_PER_COUNT, Emulator, Fail, Skip, check, wait_for  # noqa: E402

EXIT = {"ok": 0, "plugin": 3, "timeout": 5, "output": 6, "disconnected": 7, "silent": 8, "interrupted": 130}


class Run:
    """The capture as a process, its stderr lines kept with their arrival time."""

    def __init__(self, cmd, cwd, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.out = []
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stderr, self.lines)),
                        threading.Thread(target=self._read, args=(self.proc.stdout, self.out))]
        for r in self.readers:
            r.start()

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append((time.monotonic(), line.rstrip("\n")))

    def wait(self, timeout=120):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Fail("still running after %d s" % timeout)
        self.ended = time.monotonic()
        for r in self.readers:
            r.join(5)
        self.stdout = "".join(line + "\n" for _, line in self.out)
        return self.proc.returncode

    def when(self, text):
        for t, line in self.lines:
            if text in line:
                return t
        return None

    def stderr(self):
        return "\n".join(line for _, line in self.lines)

    def report(self):
        return "exit %s\n--- stdout\n%s--- stderr\n%s" % (self.proc.returncode, self.stdout, self.stderr())


def read_capture(path):
    """Header comments and the buffers: {buffer: [rows]}."""
    comments, buffers = [], {}
    with open(path, newline="") as f:
        lines = [l for l in f]
    comments = [l for l in lines if l.startswith("#")]
    for row in csv.DictReader(l for l in lines if not l.startswith("#")):
        buffers.setdefault(int(row["buffer"]), []).append(row)
    return comments, [buffers[k] for k in sorted(buffers)]


def data_rows(path):
    try:
        with open(path) as f:
            return sum(1 for l in f if l[:1].isdigit())
    except FileNotFoundError:
        return 0


class Case:
    def __init__(self, a, work):
        self.a, self.work = a, work

    def capture(self, *args, cwd=None, env=None):
        return Run([self.a.capture, "--no-plot", *args], cwd or self.work, env)

    def emulator(self, *args, **kw):
        e = Emulator(self.a.emulator, self.work, *args, **kw)
        self.emulators.append(e)
        return e


def interrupted(c, run, emu, out):
    wait_for(lambda: data_rows(out) >= 3 * 1024, 20, "three buffers in the CSV")
    run.proc.send_signal(signal.SIGINT)
    rc = run.wait(10)
    check(rc == EXIT["interrupted"], "exit %s, expected 130\n%s" % (rc, run.report()))
    comments, buffers = read_capture(out)
    # Every complete buffer, then the one it was filling, marked as incomplete.
    sizes = [len(b) for b in buffers]
    whole = len(sizes) if sizes[-1] == 1024 else len(sizes) - 1
    check(whole >= 3 and all(n == 1024 for n in sizes[:whole]), "buffers kept: %s" % sizes)
    check("kept %d of 1000 buffer(s)" % whole in run.stdout, run.report())
    if whole < len(sizes):
        check("# buffer %d: incomplete: the capture ended after %d of its samples\n" % (whole, sizes[-1])
              in comments, "the incomplete buffer is not marked: %s" % comments[-4:])
        check("the incomplete buffer it was filling, %d samples" % sizes[-1] in run.stdout, run.report())
    emu.stop()
    check(emu.back_in_terminal_mode(), "the device was left streaming:\n" + emu.text()[-800:])


def case_interrupt(c):
    """Ctrl-C (SIGINT) mid-capture keeps every complete buffer, stops the device, exits 130."""
    emu = c.emulator("--wave", "sine")
    out = os.path.join(c.work, "cap.csv")
    interrupted(c, c.capture("-d", emu.path, "-m", "free-run", "-b", "1000", "-o", out), emu, out)


def windows_path(path):
    """A Linux path as a Win32 program under Wine sees it (the Z: drive)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine_temp(env):
    """The folder a Win32 program's GetTempPath names in the prefix, as a Linux path."""
    got = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], env=env, capture_output=True, text=True)
    folder = subprocess.run(["winepath", "-u", got.stdout.strip()], env=env, capture_output=True, text=True)
    path = folder.stdout.strip()
    return path if path and os.path.isdir(path) else None


def wine_tool(c):
    """The Win32 tool and plug-in copied into the case's folder, a .cfg naming the case's COM
    number beside them; the link in the suite's prefix for a played device, and wine's env."""
    prefix = os.environ.get("WINEPREFIX", "")
    exe = os.path.join(c.a.win32_dir or "", "voltlink-capture.exe")
    if not os.path.isdir(os.path.join(prefix, "dosdevices")) or not os.path.isfile(exe):
        raise Skip("no booted Wine prefix (WINEPREFIX) or no Win32 build")
    check(c.a.com, "no --com for a Wine case")
    for f in ("voltlink-capture.exe", "voltlink.dll"):
        shutil.copy(os.path.join(c.a.win32_dir, f), c.work)
    with open(os.path.join(c.work, "voltlink.cfg"), "w") as f:
        f.write('{ "ComPortNumber" : %d }\n' % c.a.com)
    link = os.path.join(prefix, "dosdevices", "com%d" % c.a.com)
    return link, dict(os.environ, WINEDEBUG="-all", WINEARCH="win32")


def case_interrupt_wine(c):
    """The Win32 build under Wine: Ctrl-C arrives as a console control event; same outcome."""
    link, env = wine_tool(c)
    emu = c.emulator("--wave", "sine", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    # Wine turns a SIGINT into CTRL_C_EVENT for the console handlers, as
    # Ctrl-C in the terminal does.
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-b", "1000",
               "-o", "cap.csv"], c.work, env)
    interrupted(c, run, emu, os.path.join(c.work, "cap.csv"))


def case_wine_tool(c):
    """The Win32 tool under Wine says why without -v: a DLL it needs that is missing (by name), the
    port it tried and the ports there are, a broken .cfg; refuses a name it cannot write; writes a
    session file sigrok-cli reads; takes -d COMn; ends
    at once on Ctrl-C while connecting; and measures what it captured."""
    link, env = wine_tool(c)
    # A copy of the plug-in that imports a DLL no Windows has.
    with open(os.path.join(c.work, "voltlink.dll"), "rb") as f:
        image = f.read()
    check(b"USER32.dll" in image, "the plug-in no longer imports USER32.dll: pick another import")
    os.mkdir(os.path.join(c.work, "broken"))
    with open(os.path.join(c.work, "broken", "voltlink.dll"), "wb") as f:
        f.write(image.replace(b"USER32.dll", b"USERXX.dll"))
    cfg = os.path.join(c.work, "voltlink.cfg")
    table = [
        # .cfg text (None: as wine_tool wrote it), options, exit code, lines that must be there
        (None, ["--plugin", "broken\\voltlink.dll"], 3, ["a DLL it needs is missing: USERXX.dll"]),
        (None, ["--plugin", "nosuch.dll"], 3,
         ["cannot load nosuch.dll (no such file); looked in the folder %s\\" % windows_path(c.work)]),
        (None, ["-o", "cap.png"], 2, ["this tool writes .csv (CSV) and .sr (sigrok session) files, not .png"]),
        (None, [], 4, ["voltlink-capture: settings: ", "voltlink.cfg",
                       "plug-in: Failed opening \\\\.\\COM%d" % c.a.com, "plug-in: Serial ports on this machine:",
                       "set ComPortNumber in the settings file"]),
        ('{ "ComPortNumber" : %d, ' % c.a.com, [], 4, ["is not valid JSON, so none of it applies"]),
    ]
    for text, args, code, lines in table:
        if text is not None:
            with open(cfg, "w") as f:
                f.write(text)
        run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-b", "1", *args], c.work, env)
        rc = run.wait(60)
        err = run.stderr()
        check(rc == code and all(l in err for l in lines), "%s %s:\n%s" % (text, args, run.report()))
    with open(cfg, "w") as f:
        f.write('{ "ComPortNumber" : %d }\n' % c.a.com)
    # The tool alone in a folder: the plug-in it looked for is named where it looked.
    alone = os.path.join(c.work, "alone")
    os.mkdir(alone)
    shutil.copy(os.path.join(c.a.win32_dir, "voltlink-capture.exe"), alone)
    run = Run(["wine", "alone\\voltlink-capture.exe", "--no-plot", "-b", "1"], c.work, env)
    folder = windows_path(alone) + "\\"
    check(run.wait(60) == EXIT["plugin"] and
          "cannot load %svoltlink.dll (no such file); looked in the folder %s" % (folder, folder)
          in run.stderr(), run.report())

    silent = c.emulator("--silent", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-b", "1", "-o", "cap.csv"], c.work, env)
    wait_for(lambda: " rx 00" in silent.text(), 30, "the handshake's first zero")
    sent = time.monotonic()
    run.proc.send_signal(signal.SIGINT)
    rc = run.wait(20)
    check(rc == EXIT["interrupted"] and "interrupted while connecting" in run.stderr(), run.report())
    check(run.ended - sent < 1.0, "ended %.2f s after Ctrl-C" % (run.ended - sent))
    check(not os.path.exists(os.path.join(c.work, "cap.csv")), "an empty capture was left behind")
    # With -d the run's copy of the plug-in is still loaded when Ctrl-C ends it, and Windows deletes
    # no loaded DLL: its folder is left, for the next -d run to remove (below). A folder that looks
    # like one but holds a file of someone else's keeps that file.
    temp = run_wine_temp(env)
    check(temp, "no temporary folder in the prefix")
    before = set(os.listdir(temp))
    zeros = silent.text().count(" rx 00")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-d", "COM%d" % c.a.com, "-b", "1", "-o", "cap.csv"],
              c.work, env)
    wait_for(lambda: silent.text().count(" rx 00") > zeros, 30, "the -d run's first zero")
    run.proc.send_signal(signal.SIGINT)
    check(run.wait(20) == EXIT["interrupted"], run.report())
    left = set(os.listdir(temp)) - before
    check(all(re.fullmatch(r"voltlink-device-\d+", n) for n in left), "left: %s" % left)
    kept = os.path.join(temp, "voltlink-device-4000000")  # no process has that number
    os.makedirs(kept, exist_ok=True)
    for name in ("voltlink.dll", "notes.txt"):
        with open(os.path.join(kept, name), "w") as f:
            f.write(name)
    silent.stop()

    wait_for(lambda: not os.path.lexists(link), 5, "the silent device's link to go")
    sine = c.emulator("--wave", "sine", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-n", "1500", "-o", "cap.csv"],
              c.work, env)
    check(run.wait(60) == 0, run.report())
    m = measured(run.stderr())
    check(m and m["hz"] and abs(m["hz"] - 50) < 0.25, "no 50 Hz in the summary\n" + run.report())
    comments, buffers = read_capture(os.path.join(c.work, "cap.csv"))
    check(any(l.startswith("# measured: min ") for l in comments), "no summary in the CSV")
    check([len(b) for b in buffers] == [1024, 476], "-n 1500 wrote %s" % [len(b) for b in buffers])
    # The Win32 tool writes session files too (an extension in any case), which sigrok-cli reads.
    check(shutil.which("sigrok-cli"), "sigrok-cli is not installed (scripts/setup installs it)")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-n", "1500", "-o", "UP.SR"],
              c.work, env)
    check(run.wait(60) == 0 and "sigrok session: UP.SR" in run.stdout, run.report())
    check_session(os.path.join(c.work, "UP.SR"), lambda r: r == SAMPLE_RATE, "the Win32 tool's UP.SR")

    # -d COMn (or \\.\COMn) is the port for this run, whatever the .cfg names; the rest of the
    # .cfg still applies, the file itself is untouched, and the copy of the plug-in is gone after.
    mine = '// my scope\r\n{ "ComPortNumber" : 1, "BufferSize" : 2048, "Note" : 1 }\r\n'
    with open(cfg, "w", newline="") as f:
        f.write(mine)
    for port in ("COM%d" % c.a.com, "\\\\.\\com%d" % c.a.com):
        before = set(os.listdir(temp)) if temp else set()
        run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-d", port, "-n", "3000", "-o",
                   "cap.csv"], c.work, env)
        rc = run.wait(60)
        err = run.stderr()
        _, buffers = read_capture(os.path.join(c.work, "cap.csv"))
        check(rc == 0 and [len(b) for b in buffers] == [2048, 952], "-d %s wrote %s:\n%s" % (
            port, [len(b) for b in buffers], run.report()))
        shown = windows_path(cfg)
        check("voltlink-capture: settings: %s" % shown in err and
              "Settings file %s has a member \"Note\" that is not used" % shown in err, run.report())
        check(open(cfg, newline="").read() == mine, "the user's .cfg was changed")
        check(set(os.listdir(temp)) <= before, "left behind: %s" % (set(os.listdir(temp)) - before))
    check(not any(os.path.exists(os.path.join(temp, n)) for n in left), "an ended run's copy is still there")
    check(sorted(os.listdir(kept)) == ["notes.txt"], "in %s: %s" % (kept, os.listdir(kept)))
    shutil.rmtree(kept)
    run = Run(["wine", "voltlink-capture.exe", "-d", "/dev/ttyUSB0", "-b", "1"], c.work, env)
    check(run.wait(60) == 2 and "bad value for --device: '/dev/ttyUSB0'; use a COM port such as COM4" in
          run.stderr(), run.report())
    # COM250: tests/com_ports.cmake keeps it free (the next number may be another case's port).
    run = Run(["wine", "voltlink-capture.exe", "-d", "COM250", "-b", "1"], c.work, env)
    check(run.wait(60) == 4 and "cannot open device COM250: no such port" in run.stderr(), run.report())
    with open(cfg, "w") as f:
        f.write('{ "ComPortNumber" : %d }\n' % c.a.com)

    # A full disk mid-capture, where this user may mount one (root).
    small = os.path.join(c.work, "small")
    os.mkdir(small)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=150000", "tmpfs", small],
                      capture_output=True).returncode == 0:
        c.mounts.append(small)
        run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-b", "40", "-o",
                   "small\\cap.csv"], c.work, env)
        rc = run.wait(60)
        said = re.search(r"cannot write small\\cap.csv: No space left on device.*it holds the (\d+) complete "
                         r"buffer\(s\) written before \((\d+) bytes\)", run.stderr())
        check(rc == EXIT["output"] and said, run.report())
        with open(os.path.join(small, "cap.csv"), "rb") as f:
            data = f.read()
        check(data.endswith(b"\n") and len(data) == int(said.group(2)), "the CSV ends mid-row")
    sine.stop()

    # A stream that stops is told as what was seen.
    wait_for(lambda: not os.path.lexists(link), 5, "the sine's link to go")
    stops = c.emulator("--wave", "sine", "--silent-after", "1", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-b", "100", "-o", "stops.csv"],
              c.work, env)
    check(run.wait(60) == EXIT["silent"] and
          re.search(r"the stream stopped, no samples for [\d.]+ s after \d+ samples", run.stderr()), run.report())
    stops.stop()

    # A Bus Pirate 5's outputs name it and its readings/s (the line comes from the DLL).
    wait_for(lambda: not os.path.lexists(link), 5, "the stopping device's link to go")
    bp5 = c.emulator("--model", "bp5", "--wave", "sine", "--freq", "5", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    run = Run(["wine", "voltlink-capture.exe", "-m", "free-run", "-b", "25", "-o", "bp5.csv"], c.work, env)
    check(run.wait(60) == 0, run.report())
    line = next((l for l in run.stderr().splitlines() if "readings/s of IO0" in l), "")
    polled_outputs(run, os.path.join(c.work, "bp5.csv"), line)
    bp5.stop()

    # A v4's faster pace is measured and said.
    wait_for(lambda: not os.path.lexists(link), 5, "the Bus Pirate 5's link to go")
    c.emulator("--model", "v4", "--wave", "sine", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "--continuous", "--time-limit", "5",
               "-o", "v4.csv"], c.work, env)
    check(run.wait(60) == 0, run.report())
    rate = re.search(r"sample rate (\d+) Hz measured over [\d.]+ s, [\d.]+ % above the nominal 5720 Hz",
                     run.stderr())
    check(rate and abs(int(rate.group(1)) / 6400 - 1) < 0.04, "the v4's rate is not said\n" + run.report())


def case_unplug(c):
    """An unplugged device ends the capture within a second of the plug-in's read error."""
    emu = c.emulator("--wave", "sine", "--hangup-after", "1")
    run = c.capture("-v", "-d", emu.path, "-m", "free-run", "-b", "1000", "--time-limit", "30",
                    "-o", os.path.join(c.work, "cap.csv"))
    rc = run.wait(40)
    check(rc == EXIT["disconnected"], "exit %s, expected 7\n%s" % (rc, run.report()))
    check("device disconnected" in run.stderr(), run.report())
    seen = run.when("ReadFile error, RX thread exit")
    check(seen is not None, "no read error line\n" + run.report())
    check(run.ended - seen < 1.5, "ended %.2f s after the read error" % (run.ended - seen))


def case_silent(c):
    """A device that falls silent ends the capture on the plug-in's silence line."""
    emu = c.emulator("--wave", "sine", "--silent-after", "1")
    run = c.capture("-v", "-d", emu.path, "-m", "free-run", "-b", "1000", "--time-limit", "8",
                    "-o", os.path.join(c.work, "cap.csv"))
    rc = run.wait(40)
    seen = run.when("No samples from the device")
    check(seen is not None, "the plug-in logged no silence line\n" + run.report())
    check(rc == EXIT["silent"], "exit %s, expected 8\n%s" % (rc, run.report()))
    said = re.search(r"no samples: the stream stopped, no samples for ([\d.]+) s after (\d+) samples",
                     run.stderr())
    check(said, "the stop is not told as what was seen\n" + run.report())
    # The emulator streams for 1 s at 5720/s, and the plug-in speaks after 2 s of silence.
    check(float(said.group(1)) >= 1.5 and 4000 < int(said.group(2)) < 7500, run.report())
    check(run.ended - seen < 1.5, "ended %.2f s after the silence line" % (run.ended - seen))


def calibrated_plugin(c, offset, gain):
    """A copy of the plug-in beside a .cfg of its own with this calibration."""
    lib = os.path.join(os.path.dirname(c.a.capture), "libvoltlink.so")
    shutil.copy(lib, c.work)
    with open(os.path.join(c.work, "libvoltlink.cfg"), "w") as f:
        f.write('{ "Calibration" : [ { "Offset" : %d, "Gain" : %r } ] }\n' % (offset, gain))
    return os.path.join(c.work, "libvoltlink.so")


def check_session(sr, rate_ok, what):
    """sigrok-cli reads the session file `sr` back: its rate passes `rate_ok`, and its samples are
    the very volts of the CSV streamed beside it."""
    _, buffers = read_capture(sr + ".csv")
    volts = [float(r["volts"]) for b in buffers for r in b]
    show = subprocess.run(["sigrok-cli", "-i", sr, "--show"], capture_output=True, text=True).stdout
    rate = re.search(r"Samplerate: (\d+)", show)
    check(rate and rate_ok(int(rate.group(1))), "%s: %s" % (what, show))
    check("Analog sample count: %d" % len(volts) in show, show)
    out = subprocess.run(["sigrok-cli", "-i", sr, "-O", "csv"], capture_output=True, text=True).stdout
    # After sigrok's ';' comments comes one line naming the unit, then the values.
    rows = [l for l in out.splitlines() if l and not l.startswith(";")]
    values = [float(l) for l in rows[1:]]
    check(len(values) == len(volts), "%d samples read back, %d in the CSV" % (len(values), len(volts)))
    worst = max(abs(x - y) for x, y in zip(values, volts))
    check(worst < 1e-4, "samples differ by up to %g V" % worst)


def case_sigrok(c):
    """A session file: sigrok-cli reads back the rate (the measured one for a fast v4) and the very
    (calibrated) volts of the CSV; a .sr name alone makes one."""
    # scripts/setup installs sigrok-cli: without it this check would pass by doing nothing.
    check(shutil.which("sigrok-cli"), "sigrok-cli is not installed (scripts/setup installs it)")
    table = [
        # model, how the format is asked for, amount, the rate sigrok-cli must show
        ("v3", ["-O", "sr", "-o", "cap.sr"], ["-b", "3"], lambda r: r == SAMPLE_RATE),
        ("v4", ["-o", "cap.sr"], ["-t", "3s"], lambda r: abs(r / 6400 - 1) < 0.04),
        ("v3", ["--output-format", "sr", "--output-file", "cap.sr"], ["-n", "1500"],
         lambda r: r == SAMPLE_RATE),
    ]
    for model, how, amount, rate_ok in table:
        for f in ("cap.sr", "cap.sr.csv"):
            if os.path.exists(os.path.join(c.work, f)):
                os.remove(os.path.join(c.work, f))
        emu = c.emulator("--model", model, "--wave", "sine", "--noise", "20")
        sr = os.path.join(c.work, "cap.sr")
        run = c.capture("--plugin", calibrated_plugin(c, -12, 0.9), "-d", emu.path, "-m", "free-run",
                        *amount, *how)
        check(run.wait(40) == 0, "%s %s:\n%s" % (model, how, run.report()))
        emu.stop()
        check_session(sr, rate_ok, "%s %s" % (model, how))
        if model == "v4":
            check(re.search(r"sample rate \d+ Hz measured over [\d.]+ s, [\d.]+ % above the nominal 5720 Hz",
                            run.stderr()), "the summary does not say the rate differs\n" + run.report())


def case_device_path(c):
    """--device takes a relative path (the settings line names it, not COM3, when there is no .cfg),
    names a device it cannot open, leaves no folder behind."""
    emu = c.emulator("--wave", "dc")
    os.symlink(emu.path, os.path.join(c.work, "adapter"))
    tmp = os.path.join(c.work, "tmp")
    os.mkdir(tmp)
    env = dict(os.environ, TMPDIR=tmp)
    run = c.capture("-d", "adapter", "-m", "free-run", "-b", "1", "-o", "cap.csv", env=env)
    check(run.wait(30) == 0, run.report())
    said = run.stderr().splitlines()[0]
    check(not said.startswith("voltlink-capture: settings: no ") or said.endswith("apply (the device adapter)"),
          run.report())
    check(os.listdir(tmp) == [], "left behind: %s" % os.listdir(tmp))
    run = c.capture("-d", "no-such-adapter", "-b", "1", env=env)
    rc = run.wait(30)
    check(rc == 4 and "cannot open device no-such-adapter: No such file or directory" in run.stderr(),
          run.report())
    check(os.listdir(tmp) == [], "left behind: %s" % os.listdir(tmp))


def case_outputs(c):
    """An output that cannot be written is named, with the reason, before the device is touched."""
    keep = os.path.join(c.work, "notes.csv")
    with open(keep, "w") as f:
        f.write("my own notes\n")
    os.mkdir(os.path.join(c.work, "folder"))
    with open(os.path.join(c.work, "photo.csv.png"), "wb") as f:
        f.write(b"\x89PNG holiday")
    env = dict(os.environ, VOLTLINK_SERIAL_DIR=c.work)  # no comN there: no device either
    table = [
        (["-o", "missing/cap.csv"], "cannot write missing/cap.csv: no such folder missing"),
        (["-o", "folder"], "folder is a folder"),
        (["-o", "notes.csv"], "notes.csv exists and is not an earlier capture"),
        (["-o", "/dev/full"], "disk full"),
        (["-o", "photo.csv"], "photo.csv.png exists and was not drawn by an earlier capture"),
    ]
    for args, message in table:
        run = Run([c.a.capture, "-b", "1", *args], c.work, env)
        rc = run.wait(30)
        check(rc == EXIT["output"] and message in run.stderr(), "%s:\n%s" % (args, run.report()))
    with open(keep) as f:
        check(f.read() == "my own notes\n", "notes.csv was changed")
    check(not os.path.exists(os.path.join(c.work, "photo.csv")), "a capture started beside the picture")


def case_no_edge(c):
    """A level no sample can cross is refused at once; a capture with no edge says where the
    signal stayed, and that a level it only reaches is never passed."""
    emu = c.emulator("--wave", "dc", "--offset", "300")
    for mode, level in (("normal", "0"), ("single", "100"), ("normal", "-40")):
        run = c.capture("-d", emu.path, "-m", mode, "-l", level, "-b", "1", "-o", os.path.join(c.work, "cap.csv"))
        rc = run.wait(30)
        check(rc == 2 and "a trigger level of %s %%" % level in run.stderr() and
              "is never crossed" in run.stderr(), run.report())
        check(run.ended - run.started < 5, "took %.1f s to say so" % (run.ended - run.started))
    check(" rx " not in emu.text(), "the device was touched")
    run = c.capture("-d", emu.path, "-m", "normal", "-l", "50", "-b", "1", "--time-limit", "1.5",
                    "-o", os.path.join(c.work, "cap.csv"))
    rc = run.wait(30)
    check(rc == EXIT["timeout"], run.report())
    check("the signal stayed between 1.93 V and 1.93 V (29 %..29 % of full scale)" in run.stderr(),
          run.report())
    emu.stop()
    # A sine whose tops only reach the level: the level is in the range but is never passed.
    emu = c.emulator("--wave", "sine", "--offset", "412", "--amplitude", "100")
    run = c.capture("-d", emu.path, "-m", "normal", "-l", "50", "-b", "1", "--time-limit", "1.5",
                    "-o", os.path.join(c.work, "cap.csv"))
    check(run.wait(30) == EXIT["timeout"], run.report())
    check("and the level, 50 % (3.30 V), is its highest value: the signal reaches the level but never "
          "passes it" in run.stderr(), run.report())


def case_calibration(c):
    """The volts column applies the .cfg's offset and gain, as the host does."""
    emu = c.emulator("--wave", "ramp")
    run = c.capture("--plugin", calibrated_plugin(c, 10, 2.0), "-d", emu.path,
                    "-m", "free-run", "-b", "1", "-o", "cap.csv")
    check(run.wait(30) == 0, run.report())
    _, buffers = read_capture(os.path.join(c.work, "cap.csv"))
    bad = [r for r in buffers[0]
           if abs(float(r["volts"]) - (int(r["counts"]) + 10) * 2.0 * VOLTS_PER_COUNT) > 1e-4]
    check(not bad, "volts not calibrated: %s" % bad[:3])


def case_plot(c):
    """Any file name plots; a failing gnuplot is reported as failing, not as missing."""
    if not shutil.which("gnuplot"):
        raise Skip("gnuplot not installed")
    emu = c.emulator("--wave", "sine")
    name = "it's a \"capture\".csv"
    run = Run([c.a.capture, "-d", emu.path, "-m", "normal", "-l", "50", "-b", "2", "-o", name], c.work)
    check(run.wait(30) == 0 and "plot: " in run.stdout, run.report())
    with open(os.path.join(c.work, name + ".png"), "rb") as f:
        check(f.read(8) == b"\x89PNG\r\n\x1a\n", "no PNG for a name with quotes")
    fake = os.path.join(c.work, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "gnuplot"), "w") as f:
        f.write("#!/bin/sh\necho 'broken gnuplot' >&2\nexit 3\n")
    os.chmod(os.path.join(fake, "gnuplot"), 0o755)
    env = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])
    run = Run([c.a.capture, "-d", emu.path, "-m", "free-run", "-b", "1", "-o", name], c.work, env)
    run.wait(30)
    check("gnuplot failed" in run.stderr() and "not found" not in run.stdout + run.stderr(),
          run.report())


def case_probe(c):
    """--scan --probe names what answered on each port (v3 and v4 by the pace of their stream, a
    Bus Pirate 5/6 in legacy mode and in its binary mode by the plug-in's connect) and returns each
    v3 and v4 to terminal mode."""
    ports = os.path.join(c.work, "ports")
    os.mkdir(ports)
    table = [  # COM number, emulator options, what the probe must say
        (5, ["--model", "v3", "--wave", "dc"], "a Bus Pirate v3, streaming at"),
        (6, ["--model", "v4", "--wave", "dc"], "a Bus Pirate v4, streaming at"),
        (7, ["--reply", "HiZ>"], "no Bus Pirate"),
        (8, ["--model", "bp5-legacy"], "a Bus Pirate 5/5XL/6 in legacy binary mode"),
        (9, ["--model", "bp5", "--wave", "dc"], "a Bus Pirate 5 (binary interface), which streams"),
    ]
    devices = {n: c.emulator(*args, link=os.path.join(ports, "com%d" % n)) for n, args, _ in table}
    env = dict(os.environ, VOLTLINK_SERIAL_DIR=ports)
    run = Run([c.a.capture, "--scan", "--probe"], c.work, env)
    check(run.wait(90) == 0, run.report())
    lines = run.stdout.splitlines()
    check(lines[:1] == ["Serial ports on this machine: COM5, COM6, COM7, COM8, COM9"] or
          lines[0].startswith("Serial ports on this machine: COM5, COM6, COM7, COM8, COM9, "), run.report())
    for n, _, said in table:
        check(any(l.startswith("COM%d" % n) and said in l for l in lines), "COM%d:\n%s" % (n, run.report()))
    for n in (5, 6):
        devices[n].stop()
        check(devices[n].back_in_terminal_mode(), "COM%d was left in binary mode" % n)
    # Only a v3 streams faster on a faster link: only its line offers the rates.
    offered = "--samplerate 5720, 49k or 89k"
    check(any(l.startswith("COM5") and l.endswith(offered) for l in lines), run.report())
    check(not any(offered in l for l in lines if not l.startswith("COM5")), run.report())


def case_columns(c):
    """The CSV's rate line and time columns: time_s counts each buffer's samples at 5720/s, and in
    free-run capture_time_s runs on across buffers, one sample period apart at every boundary."""
    emu = c.emulator("--wave", "sine")
    period = 1.0 / SAMPLE_RATE
    for mode in ("free-run", "normal"):
        out = os.path.join(c.work, mode + ".csv")
        run = c.capture("-d", emu.path, "-m", mode, "-l", "50", "-b", "4", "-o", out)
        check(run.wait(30) == 0, run.report())
        comments, buffers = read_capture(out)
        check("# sample rate: %d Hz (nominal: time_s and capture_time_s count at it)\n" % SAMPLE_RATE
              in comments, "rate line: %s" % comments)
        rows = [r for b in buffers for r in b]
        bad = [r for r in rows if abs(float(r["time_s"]) - int(r["index"]) * period) > 1e-6]
        check(not bad, "%s: time_s is not index / 5720: %s" % (mode, bad[:2]))
        if mode != "free-run":
            continue
        times = [float(r["capture_time_s"]) for r in rows]
        steps = [(i, b - a) for i, (a, b) in enumerate(zip(times, times[1:])) if abs(b - a - period) > 1e-6]
        check(not steps, "capture_time_s jumps or repeats at rows %s" % steps[:3])


def polled_outputs(run, csv_path, readings_line):
    """What a Bus Pirate 5's capture wrote names the model and its readings/s: the CSV's header
    (the model: the readings/s come later), its end and the plot's title (both), while the time
    columns count at the host's 5720/s. Returns the readings/s the plug-in said."""
    said = re.search(r"plug-in: (Bus Pirate 5): (\d+) readings/s of IO0", readings_line)
    check(said, run.report())
    comments, buffers = read_capture(csv_path)
    named = [l for l in comments if l.startswith("# device: ")]
    start = next(i for i, l in enumerate(comments) if l.startswith("# start time: "))
    check(named and comments[start + 1] == named[0] and
          named[0].startswith("# device: Bus Pirate 5, readings/s not measured yet"),
          "the CSV's header does not name the model: %s" % comments)
    check(len(named) == 2, "the CSV's end does not name the readings/s: %s" % comments)
    full = "Bus Pirate 5, %s readings/s of IO0 (drawn at the host's 5720 samples/s" % said.group(2)
    check(named[1].startswith("# device: " + full), "the CSV's end does not name the readings: %s" % named)
    with open(csv_path + ".gp") as f:
        check(full in f.read(), "the plot's title does not name the device")
    rows = buffers[1]
    check(abs(float(rows[1]["time_s"]) - 1 / SAMPLE_RATE) < 1e-6, "the time axis is not the host's")
    return int(said.group(2))


# (--samplerate as written, the link's nominal rate, the sine the v3 plays)
SAMPLE_RATES = [("5720", 5720, 50), ("49k", 49000, 1000), ("89K", 89000, 2000), ("49khz", 49000, 500)]


def case_samplerate(c):
    """--samplerate picks the plug-in's sampling period: the CSV's rate line and time column, the
    summary's frequency and the session file's samplerate all count at the link's rate; a rate the
    plug-in does not offer is refused with the ones it does."""
    for text, rate, hz in SAMPLE_RATES:
        emu = c.emulator("--wave", "sine", "--freq", str(hz))
        out = os.path.join(c.work, "r.sr")
        run = c.capture("-d", emu.path, "--samplerate", text, "-m", "free-run", "-b", "8", "-o", out)
        check(run.wait(40) == 0, text + "\n" + run.report())
        emu.stop()
        comments, buffers = read_capture(out + ".csv")
        check("# sample rate: %d Hz (nominal: time_s and capture_time_s count at it)\n" % rate
              in comments, "%s: %s" % (text, comments))
        bad = [r for b in buffers for r in b if abs(float(r["time_s"]) - int(r["index"]) / rate) > 1e-6]
        check(not bad, "%s: time_s is not index / %d: %s" % (text, rate, bad[:2]))
        m = MEASURED.search(next(l for l in run.stderr().splitlines() if "measured: " in l))
        check(m and m.group(6) and abs(float(m.group(6)) - hz) <= 0.015 * hz, text + ": " + run.report())
        with zipfile.ZipFile(out) as z:
            metadata = z.read("metadata").decode()
        check("samplerate=%d Hz" % rate in metadata, text + ": " + metadata)
    run = c.capture("--samplerate", "50k", "-o", os.path.join(c.work, "no.csv"))
    check(run.wait(20) == 2, run.report())
    check("--samplerate 50k is not a rate the plug-in offers: use 5720, 49k or 89k" in run.stderr(),
          run.report())
    check(not os.path.exists(os.path.join(c.work, "no.csv")), "a refused run left its output")


def case_bp5_rate(c):
    """A capture from a Bus Pirate 5 says, without -v, how many readings a second it got and what
    that means for the signal (the outputs count at 5720 samples/s, the readings are far fewer),
    and its outputs name the model and its readings/s."""
    emu = c.emulator("--model", "bp5", "--wave", "sine", "--freq", "5")
    # Over the plug-in's 3 s before it measures the rate: 25 buffers of 1024 at 5720/s.
    out = os.path.join(c.work, "bp5.csv")
    run = c.capture("-d", emu.path, "-m", "free-run", "-b", "25", "-o", out)
    check(run.wait(60) == 0, run.report())
    line = next((l for l in run.stderr().splitlines() if "readings/s of IO0" in l), "")
    check(line.startswith("voltlink-capture: plug-in: Bus Pirate 5: ") and "shown faithfully" in line,
          run.report())
    polled_outputs(run, out, line)
    # A streaming device names none.
    emu.stop()
    v3 = c.emulator("--wave", "sine")
    run = c.capture("-d", v3.path, "-m", "free-run", "-b", "1", "-o", out)
    check(run.wait(60) == 0, run.report())
    comments, _ = read_capture(out)
    check(not [l for l in comments if l.startswith("# device: ")], "a v3 named as polled: %s" % comments)


SINE_RMS = (512**2 + 300**2 / 2) ** 0.5


def square_rms(duty):
    return (duty * 812**2 + (1 - duty) * 212**2) ** 0.5


# (what the emulator plays, the mode, the buffer size, the expected min, max, mean and RMS in counts
# (the cycle mean and RMS of a periodic signal), the frequency and duty cycle or None for "no
# period found")
KNOWN_SIGNALS = [
    (["--wave", "sine", "--freq", "50"], "free-run", 2048, 212, 812, 512, SINE_RMS, (50, 0.5)),
    (["--wave", "sine", "--freq", "50"], "normal", 2048, 212, 812, 512, SINE_RMS, (50, 0.5)),
    # Buffers that start at the edge and hold 1.43 and 1.79 periods.
    (["--wave", "sine", "--freq", "8"], "normal", 1024, 212, 812, 512, SINE_RMS, (8, 0.5)),
    (["--wave", "sine", "--freq", "10"], "normal", 1024, 212, 812, 512, SINE_RMS, (10, 0.5)),
    (["--wave", "square", "--freq", "110"], "free-run", 2048, 212, 812, 512, square_rms(0.5), (110, 0.5)),
    (["--wave", "square", "--freq", "37", "--duty", "10"], "free-run", 2048, 212, 812, 272, square_rms(0.1),
     (37, 0.1)),
    (["--wave", "square", "--freq", "37", "--duty", "90"], "normal", 2048, 212, 812, 752, square_rms(0.9),
     (37, 0.9)),
    (["--wave", "dc", "--offset", "300"], "free-run", 2048, 300, 300, 300, 300, None),
]
# The groups: min, max, Vpp, then mean, RMS, Hz, duty of a periodic signal or mean, RMS over all
# samples; measured() names them.
MEASURED = re.compile(r"min ([\d.]+) V, max ([\d.]+) V, Vpp ([\d.]+) V, "
                      r"(?:cycle mean ([\d.]+) V, cycle RMS ([\d.]+) V \(\d+ whole periods?\), ([\d.]+) Hz, "
                      r"period [\d.]+ m?s, duty ([\d.]+) %|mean ([\d.]+) V, RMS ([\d.]+) V over all samples, "
                      r"no period found)")


def measured(text):
    """The summary's figures by name (hz and duty None without a period), or None."""
    m = MEASURED.search(text)
    if not m:
        return None
    g = m.groups()
    periodic = g[5] is not None
    mean, rms = (g[3], g[4]) if periodic else (g[7], g[8])
    return {"min": float(g[0]), "max": float(g[1]), "Vpp": float(g[2]), "mean": float(mean),
            "RMS": float(rms), "hz": float(g[5]) if periodic else None,
            "duty": float(g[6]) / 100 if periodic else None}


def case_measure(c):
    """The summary measures known signals within the resolution of 10-bit samples, and the CSV's
    # lines and the plot's title carry the same line."""
    for args, mode, size, lo, hi, mean, rms, period in KNOWN_SIGNALS:
        emu = c.emulator(*args)
        out = os.path.join(c.work, "m.csv")
        run = c.capture("-d", emu.path, "-m", mode, "-l", "50", "-b", "4", "-B", str(size), "-o", out)
        what = "%s %s" % (" ".join(args), mode)
        check(run.wait(40) == 0, what + "\n" + run.report())
        emu.stop()
        line = [l for l in run.stderr().splitlines() if "measured: " in l]
        check(line, what + ": no summary\n" + run.report())
        m = measured(line[0])
        check(m, what + ": " + line[0])
        names = ("min", "max", "Vpp", "mean", "RMS")
        want = [x * VOLTS_PER_COUNT for x in (lo, hi, hi - lo, mean, rms)]
        # Each within one count (and the printed three decimals): the mean and RMS of a periodic
        # signal are over its whole periods, whatever part period the buffers end with.
        off = [(n, m[n], w) for n, w in zip(names, want) if abs(m[n] - w) > VOLTS_PER_COUNT + 5e-4]
        check(not off, "%s: %s" % (what, off))
        if period is None:
            check(m["hz"] is None, what + ": a period in " + line[0])
        else:
            check(m["hz"] is not None, what + ": no period in " + line[0])
            check(abs(m["hz"] / period[0] - 1) < 0.005 and abs(m["duty"] - period[1]) < 0.01, what + ": " + line[0])
        text = line[0].split("measured: ", 1)[1]
        comments, _ = read_capture(out)
        check("# measured: %s\n" % text in comments, what + ": not in the CSV: %s" % comments[-3:])
        with open(out + ".gp") as f:
            # On two lines there: the extremes, then the rest.
            title = text.replace(" V, mean ", " V\\nmean ").replace(" V, cycle mean ", " V\\ncycle mean ")
            check(title in f.read(), what + ": not in the plot's title: " + title)


def case_amounts(c):
    """--samples N writes exactly N samples; --continuous runs until the time limit, every buffer whole."""
    emu = c.emulator("--wave", "sine")
    # The last buffer cut on purpose is marked with the size it had; a whole one is not.
    table = [
        (["--samples", "2500"], [1024, 1024, 452], "# buffer 2: cut at 452 of its 1024 samples"),
        (["-n", "1024"], [1024], None),
        (["--samples", "1"], [1], "# buffer 0: cut at 1 of its 1024 samples"),
        (["-B", "2048", "--samples", "3000"], [2048, 952], "# buffer 1: cut at 952 of its 2048 samples"),
        (["--samples", "2.5k"], [1024, 1024, 452], "# buffer 2: cut at 452 of its 1024 samples"),
        (["--time", "500ms"], [1024, 1024, 812], "# buffer 2: cut at 812 of its 1024 samples"),
    ]
    for args, sizes, mark in table:
        out = os.path.join(c.work, "n.csv")
        run = c.capture("-d", emu.path, "-m", "free-run", *args, "-o", out)
        check(run.wait(30) == 0, "%s\n%s" % (args, run.report()))
        comments, buffers = read_capture(out)
        check([len(b) for b in buffers] == sizes, "%s: buffers of %s" % (args, [len(b) for b in buffers]))
        cuts = [l for l in comments if ": cut at " in l]
        check(cuts == ([] if mark is None else [mark + " (--samples/--time asked for no more)\n"]),
              "%s: the cut is marked as %s" % (args, cuts))
    out = os.path.join(c.work, "cont.csv")
    run = c.capture("-d", emu.path, "-m", "free-run", "--continuous", "--time-limit", "3", "-o", out)
    check(run.wait(30) == 0, run.report())
    comments, buffers = read_capture(out)
    # 3 s less the connect is well over 5 buffers of 1024 at 5720/s; the one filling at the end
    # is kept too, marked.
    sizes = [len(b) for b in buffers]
    whole = len(sizes) if sizes[-1] == 1024 else len(sizes) - 1
    check(whole >= 5 and all(n == 1024 for n in sizes[:whole]), "buffers %s" % sizes)
    check(whole == len(sizes) or any(l.startswith("# buffer %d: incomplete" % whole) for l in comments),
          "the last buffer is short but not marked")
    check("captured %d buffer(s) of 1024 samples" % whole in run.stdout, run.report())


def case_write_failure(c):
    """A write that fails mid-capture (a file-size limit, a full disk) keeps every whole buffer and
    nothing half-written, leaves no broken plot script, and exits 6 saying which file and why."""
    emu = c.emulator("--wave", "sine")
    limit = 150000  # bytes: a few buffers of 1024 rows
    table = [("file-size limit", c.work, "File too large")]
    small = os.path.join(c.work, "small")
    os.mkdir(small)
    # A real full disk where this user may mount one (root).
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % limit, "tmpfs", small],
                      capture_output=True).returncode == 0:
        c.mounts.append(small)
        table.append(("full disk", small, "No space left on device"))
    for what, folder, reason in table:
        out = os.path.join(folder, "cap.csv")
        preexec = None
        if folder == c.work:
            preexec = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        proc = subprocess.run([c.a.capture, "-d", emu.path, "-m", "free-run", "-b", "40", "-o", out],
                              cwd=c.work, capture_output=True, text=True, preexec_fn=preexec, timeout=60)
        report = "%s: exit %d\n%s%s" % (what, proc.returncode, proc.stdout, proc.stderr)
        check(proc.returncode == EXIT["output"], report)
        said = re.search(r"cannot write (\S+): %s.*it holds the (\d+) complete buffer\(s\) written before "
                         r"\((\d+) bytes\)" % reason, proc.stderr)
        check(said and said.group(1) == out, report)
        with open(out) as f:
            text = f.read()
        check(text.endswith("\n") and len(text.encode()) == int(said.group(3)), what + ": file ends mid-row")
        _, buffers = read_capture(out)
        check(len(buffers) == int(said.group(2)) >= 1 and all(len(b) == 1024 for b in buffers),
              "%s: buffers %s" % (what, [len(b) for b in buffers]))
        check(not os.path.exists(out + ".gp") and not os.path.exists(out + ".png"),
              what + ": a plot was written on the full disk")


def case_busy(c):
    """A second capture on a port a first one holds exits 4 at once naming it busy, also as root
    (the lock the plug-in and the tool take, beside TIOCEXCL) and also through a COM number."""
    emu = c.emulator("--wave", "sine")
    first_out = os.path.join(c.work, "first.csv")
    first = c.capture("-d", emu.path, "-m", "free-run", "-b", "60", "-o", first_out)
    wait_for(lambda: data_rows(first_out) >= 1024, 20, "the first capture's first buffer")
    ports = os.path.join(c.work, "ports")
    os.mkdir(ports)
    os.symlink(emu.path, os.path.join(ports, "com3"))
    table = [
        (["-d", emu.path], None, "the port is busy"),
        ([], dict(os.environ, VOLTLINK_SERIAL_DIR=ports), "Failed opening \\\\.\\COM3"),
    ]
    for args, env, message in table:
        second = c.capture(*args, "-b", "1", "-o", os.path.join(c.work, "second.csv"), env=env)
        rc = second.wait(30)
        check(rc == 4 and message in second.stderr(), "%s:\n%s" % (args, second.report()))
        check(second.ended - second.started < 5, "took %.1f s" % (second.ended - second.started))
    first.proc.send_signal(signal.SIGINT)
    first.wait(20)
    _, buffers = read_capture(first_out)
    # Shared with a second reader, the first capture would lose bytes and realign (the last
    # buffer is the one Ctrl-C cut short).
    check(all(len(b) == 1024 for b in buffers[:-1]), "first capture: %s" % [len(b) for b in buffers])
    comments, _ = read_capture(first_out)
    check(not [l for l in comments if "realignment" in l], "the first capture lost bytes: %s" % comments)


def case_connect_interrupt(c):
    """Ctrl-C during the handshake ends the run at once with 130, leaving no file of its own."""
    emu = c.emulator("--silent")
    out = os.path.join(c.work, "cap.csv")
    run = c.capture("-d", emu.path, "-b", "1", "-o", out)
    wait_for(lambda: " rx 00" in emu.text(), 10, "the handshake's first zero")
    sent = time.monotonic()
    run.proc.send_signal(signal.SIGINT)
    rc = run.wait(10)
    check(rc == EXIT["interrupted"] and "interrupted while connecting" in run.stderr(), run.report())
    # The handshake it cut short would have run on for another 1.7 s.
    check(run.ended - sent < 1.0, "ended %.2f s after Ctrl-C" % (run.ended - sent))
    check(not os.path.exists(out), "an empty capture was left behind")


def case_explain(c):
    """Without -v a failure shows the plug-in's lines that explain it and what to do, in the live
    scope too; the first line says which settings file was read."""
    ports = os.path.join(c.work, "ports")
    os.mkdir(ports)
    c.emulator("--wave", "dc", link=os.path.join(ports, "com5"))
    with open(os.path.join(c.work, "notatty.bin"), "w") as f:
        f.write("x")
    env = dict(os.environ, VOLTLINK_SERIAL_DIR=ports)
    table = [
        # .cfg text (None: no file), options, the lines that must be there
        ('{ "ComPortNumber" : 7 }', [],
         ["settings: %s/libvoltlink.cfg" % c.work, "plug-in: Failed opening \\\\.\\COM7",
          "plug-in: Serial ports on this machine: COM5", "set ComPortNumber in the settings file"]),
        ('{ "ComPortNumber" : 7 }', ["--live", "--port", "0", "--no-browser"],
         ["plug-in: Failed opening \\\\.\\COM7", "plug-in: Serial ports on this machine: COM5",
          "set ComPortNumber in the settings file"]),
        ('{ "ComPortNumber" : 5, ', [],
         ["plug-in: Settings file %s/libvoltlink.cfg is not valid JSON" % c.work]),
        (None, [], ["settings: no %s/libvoltlink.cfg, so the plug-in's defaults apply (COM3)" % c.work,
                    "Failed opening \\\\.\\COM3"]),
        (None, ["-d", "notatty.bin"], ["cannot use notatty.bin: it is not a serial device"]),
    ]
    for cfg, args, lines in table:
        plugin = calibrated_plugin(c, 0, 1.0)
        os.remove(os.path.join(c.work, "libvoltlink.cfg"))
        if cfg is not None:
            with open(os.path.join(c.work, "libvoltlink.cfg"), "w") as f:
                f.write(cfg)
        run = c.capture("--plugin", plugin, *args, "-b", "1", "--time-limit", "5", "-o", "x.csv", env=env)
        rc = run.wait(30)
        err = run.stderr()
        check(rc in (4, 5) and all(l in err for l in lines), "%s %s:\n%s" % (cfg, args, run.report()))
        if not args:
            check(err.splitlines()[0].startswith("voltlink-capture: settings: "), run.report())

    # A -d run that reaches something other than a Bus Pirate: the plug-in's line names the device
    # in use beside the port it reached it by, and the fix for a -d run, not the .cfg's.
    deaf = c.emulator("--enter-after", "1000")
    for verbose in ([], ["-v"]):
        run = c.capture(*verbose, "-d", deaf.path, "-b", "1", "--time-limit", "10", "-o", "x.csv")
        rc = run.wait(30)
        err = run.stderr()
        check(rc == 4 and
              "Not a Bus Pirate at port %s (the plug-in's \\\\.\\COM" % deaf.path in err and
              "Check that -d names the Bus Pirate's device (--scan --probe finds it)." in err and
              ".cfg file" not in err, "%s:\n%s" % (verbose, run.report()))


def case_marks(c):
    """Buffers that came through a realignment or a stall are marked in the CSV and drawn apart."""
    table = [  # the line fault the emulator plays, buffers, the mark
        (["--drop-byte-at", "3000"], "4", "follows a realignment"),
        # 8000 samples every 1.4 s: the 8th buffer waits for the second burst.
        (["--burst-bytes", "16000"], "10", "a stall: no samples for"),
    ]
    for fault, buffers, mark in table:
        emu = c.emulator("--wave", "sine", *fault)
        out = os.path.join(c.work, "marks.csv")
        run = c.capture("-d", emu.path, "-m", "free-run", "-b", buffers, "-o", out)
        check(run.wait(40) == 0, "%s\n%s" % (fault, run.report()))
        emu.stop()
        comments, buffers = read_capture(out)
        marked = [l for l in comments if re.match(r"# buffer \d+: " + re.escape(mark), l)]
        check(marked, "%s: no buffer marked '%s': %s" % (fault, mark, comments))
        with open(out + ".gp") as f:
            check("marked in the CSV: realigned, stalled, incomplete or cut" in f.read(), "%s: the plot does not draw it apart" % fault)
    emu = c.emulator("--wave", "sine")
    run = c.capture("-d", emu.path, "-m", "free-run", "-b", "3", "-o", out)
    check(run.wait(40) == 0, run.report())
    comments, _ = read_capture(out)
    check(not [l for l in comments if re.match(r"# buffer \d+: ", l)], "a clean capture is marked: %s" % comments)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--capture", required=True)
    p.add_argument("--emulator", required=True)
    p.add_argument("--win32-dir", help="the Win32 build, for the cases under Wine")
    p.add_argument("--com", type=int, help="the COM number of a case under Wine (tests/com_ports.cmake)")
    a = p.parse_args()
    a.capture = os.path.abspath(a.capture)
    if not os.access(a.emulator, os.X_OK):
        print("no emulator at %s: skipped" % a.emulator)
        return 77
    work = tempfile.mkdtemp(prefix="voltlink-capture-test.")
    c = Case(a, work)
    c.emulators = []
    c.mounts = []
    try:
        CASES[a.case](c)
        print("passed:", CASES[a.case].__doc__)
        return 0
    except Skip as s:
        print("skipped:", s)
        return 77
    except Fail as f:
        print("FAIL:", f)
        return 1
    finally:
        for e in c.emulators:
            e.stop()
        for m in c.mounts:
            subprocess.run(["umount", m], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
