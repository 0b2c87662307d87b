"""What the Python end-to-end cases share: the verdicts, waiting on a
condition, and the device emulator on a pty. Imported by the capture and
live-page cases (tests/capture) and the live benchmark (bench/live)."""
import os
import subprocess
import time

SAMPLE_RATE = 5720
VOLTS_PER_COUNT = 6.6 / 1024


class Fail(Exception):
    pass


class Skip(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def wait_for(predicate, seconds, what):
    """The predicate's first true value, polled every 50 ms; Fail after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Fail("timed out after %g s waiting for %s" % (seconds, what))


class Emulator:
    """The device on a pty; `path` is the slave to hand the capture. It ends
    itself after `max_time` seconds, so a case that dies leaves nothing running."""

    def __init__(self, exe, work, *args, link=None, max_time=90):
        self.log = os.path.join(work, "emulator%d.log" % id(self))
        cmd = [exe, "--max-time", str(max_time), "--log", self.log, *args]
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
