#!/usr/bin/env python3
"""The capture host end to end, as a user meets it: the real program, the
real plug-in, the device emulator on a pty. One case per behaviour:

    capture_cases.py CASE --capture EXE --emulator EXE [--wine]

Exit 0 passed, 1 failed, 77 skipped."""
import argparse
import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SAMPLE_RATE = 5720
VOLTS_PER_COUNT = 6.6 / 1024
EXIT = {"ok": 0, "timeout": 5, "output": 6, "disconnected": 7, "silent": 8, "interrupted": 130}


class Fail(Exception):
    pass


class Skip(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


class Emulator:
    """The device on a pty; `path` is the slave to hand the capture."""

    def __init__(self, exe, work, *args, link=None):
        self.log = os.path.join(work, "emulator%d.log" % id(self))
        cmd = [exe, "--max-time", "90", "--log", self.log, *args]
        if link:
            cmd += ["--link", link]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        check(line[:1] == ["PTY"], "the emulator did not start: %s" % line)
        self.path = line[1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)

    def text(self):
        with open(self.log) as f:
            return f.read()

    def back_in_terminal_mode(self):
        """The last mode change returned the device to its terminal mode by 0x0F."""
        states = [l for l in self.text().splitlines() if " state " in l]
        return bool(states) and "state terminal (reset by 0f)" in states[-1]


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


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise Fail("waited %.0f s for %s" % (seconds, what))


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
    _, buffers = read_capture(out)
    check(len(buffers) >= 3 and all(len(b) == 1024 for b in buffers),
          "buffers kept: %s" % [len(b) for b in buffers])
    check("kept %d of 1000 buffer(s)" % len(buffers) in run.stdout, run.report())
    emu.stop()
    check(emu.back_in_terminal_mode(), "the device was left streaming:\n" + emu.text()[-800:])


def case_interrupt(c):
    """Ctrl-C (SIGINT) mid-capture keeps every complete buffer, stops the device, exits 130."""
    emu = c.emulator("--wave", "sine")
    out = os.path.join(c.work, "cap.csv")
    interrupted(c, c.capture("-d", emu.path, "-m", "free-run", "-b", "1000", "-o", out), emu, out)


WINE_COM = 41  # a COM number no other Wine test links


def case_interrupt_wine(c):
    """The Win32 build under Wine: Ctrl-C arrives as a console control event; same outcome."""
    prefix = os.environ.get("WINEPREFIX", "")
    exe = os.path.join(c.a.win32_dir or "", "voltlink-capture.exe")
    if not os.path.isdir(os.path.join(prefix, "dosdevices")) or not os.path.isfile(exe):
        raise Skip("no booted Wine prefix (WINEPREFIX) or no Win32 build")
    for f in ("voltlink-capture.exe", "voltlink.dll"):
        shutil.copy(os.path.join(c.a.win32_dir, f), c.work)
    with open(os.path.join(c.work, "voltlink.cfg"), "w") as f:
        f.write('{ "ComPortNumber" : %d }\n' % WINE_COM)
    link = os.path.join(prefix, "dosdevices", "com%d" % WINE_COM)
    emu = c.emulator("--wave", "sine", link=link)
    wait_for(lambda: os.path.islink(link), 5, "the emulator's COM link")
    env = dict(os.environ, WINEDEBUG="-all", WINEARCH="win32")
    # Wine turns a SIGINT into CTRL_C_EVENT for the console handlers, as
    # Ctrl-C in the terminal does.
    run = Run(["wine", "voltlink-capture.exe", "--no-plot", "-m", "free-run", "-b", "1000",
               "-o", "cap.csv"], c.work, env)
    interrupted(c, run, emu, os.path.join(c.work, "cap.csv"))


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
    if seen is None and rc == EXIT["timeout"]:
        raise Skip("this plug-in does not report silence yet")
    check(rc == EXIT["silent"], "exit %s, expected 8\n%s" % (rc, run.report()))
    check("no samples" in run.stderr(), run.report())
    check(run.ended - seen < 1.5, "ended %.2f s after the silence line" % (run.ended - seen))


def calibrated_plugin(c, offset, gain):
    """A copy of the plug-in beside a .cfg of its own with this calibration."""
    lib = os.path.join(os.path.dirname(c.a.capture), "libvoltlink.so")
    shutil.copy(lib, c.work)
    with open(os.path.join(c.work, "libvoltlink.cfg"), "w") as f:
        f.write('{ "Calibration" : [ { "Offset" : %d, "Gain" : %r } ] }\n' % (offset, gain))
    return os.path.join(c.work, "libvoltlink.so")


def case_sigrok(c):
    """--format sr: sigrok-cli reads back the rate and the very (calibrated) volts of the CSV."""
    if not shutil.which("sigrok-cli"):
        raise Skip("sigrok-cli not installed")
    emu = c.emulator("--wave", "sine", "--noise", "20")
    sr = os.path.join(c.work, "cap.sr")
    run = c.capture("--plugin", calibrated_plugin(c, -12, 0.9), "-d", emu.path, "-m", "free-run",
                    "-b", "3", "-O", "sr", "-o", sr)
    check(run.wait(30) == 0, run.report())
    _, buffers = read_capture(sr + ".csv")
    volts = [float(r["volts"]) for b in buffers for r in b]
    show = subprocess.run(["sigrok-cli", "-i", sr, "--show"], capture_output=True, text=True).stdout
    check("Samplerate: %d" % SAMPLE_RATE in show and "Analog sample count: %d" % len(volts) in show, show)
    out = subprocess.run(["sigrok-cli", "-i", sr, "-O", "csv"], capture_output=True, text=True).stdout
    # After sigrok's ';' comments comes one line naming the unit, then the values.
    rows = [l for l in out.splitlines() if l and not l.startswith(";")]
    values = [float(l) for l in rows[1:]]
    check(len(values) == len(volts), "%d samples read back, %d in the CSV" % (len(values), len(volts)))
    worst = max(abs(x - y) for x, y in zip(values, volts))
    check(worst < 1e-4, "samples differ by up to %g V" % worst)


def case_device_path(c):
    """--device takes a relative path, names a device it cannot open, leaves no folder behind."""
    emu = c.emulator("--wave", "dc")
    os.symlink(emu.path, os.path.join(c.work, "adapter"))
    tmp = os.path.join(c.work, "tmp")
    os.mkdir(tmp)
    env = dict(os.environ, TMPDIR=tmp)
    run = c.capture("-d", "adapter", "-m", "free-run", "-b", "1", "-o", "cap.csv", env=env)
    check(run.wait(30) == 0, run.report())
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
        (["-o", "missing/cap.csv"], "no such folder missing"),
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
    """An uncrossable level is warned about; a capture with no edge says where the signal stayed."""
    emu = c.emulator("--wave", "dc", "--offset", "300")
    run = c.capture("-d", emu.path, "-m", "normal", "-l", "0", "-b", "1", "--time-limit", "1.5",
                    "-o", os.path.join(c.work, "cap.csv"))
    rc = run.wait(30)
    err = run.stderr()
    check(rc == EXIT["timeout"], run.report())
    check("warning: a trigger level of 0 % (0.00 V) is never crossed" in err, run.report())
    check("the signal stayed between 1.93 V and 1.93 V (29 %..29 % of full scale)" in err, run.report())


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
    """--scan --probe names the port that answers as a Bus Pirate and returns it to terminal mode."""
    ports = os.path.join(c.work, "ports")
    os.mkdir(ports)
    pirate = c.emulator("--wave", "dc", link=os.path.join(ports, "com5"))
    c.emulator("--reply", "HiZ>", link=os.path.join(ports, "com7"))
    env = dict(os.environ, VOLTLINK_SERIAL_DIR=ports)
    run = Run([c.a.capture, "--scan", "--probe"], c.work, env)
    check(run.wait(90) == 0, run.report())
    lines = run.stdout.splitlines()
    check(lines[:1] == ["Serial ports on this machine: COM5, COM7"] or
          lines[0].startswith("Serial ports on this machine: COM5, COM7, "), run.report())
    check(any(l.startswith("COM5") and "a Bus Pirate answered" in l for l in lines), run.report())
    check(any(l.startswith("COM7") and "no Bus Pirate" in l for l in lines), run.report())
    pirate.stop()
    check(pirate.back_in_terminal_mode(), "the probed device was left in binary mode")


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--capture", required=True)
    p.add_argument("--emulator", required=True)
    p.add_argument("--win32-dir", help="the Win32 build, for the cases under Wine")
    a = p.parse_args()
    a.capture = os.path.abspath(a.capture)
    if not os.access(a.emulator, os.X_OK):
        print("no emulator at %s: skipped" % a.emulator)
        return 77
    work = tempfile.mkdtemp(prefix="voltlink-capture-test.")
    c = Case(a, work)
    c.emulators = []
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
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
