#!/usr/bin/env python3
"""Builds the Linux package with cpack into a scratch folder and checks it as
a user would meet it: its name, fields and content, installed by dpkg (into a
private root, so the machine's own packages stay as they are), its manual
pages opened by man, and the installed capture tool capturing from the
installed emulator through the installed library."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What the package must hold, and how: the tool beside its library, found
# through the link in bin.
CONTENT = {
    "usr/bin/voltlink-capture": "-> ../lib/voltlink/voltlink-capture",
    "usr/bin/voltlink-emulator": "",
    "usr/lib/voltlink/voltlink-capture": "",
    "usr/lib/voltlink/libvoltlink.so": "",
    "usr/share/man/man1/voltlink-capture.1.gz": "",
    "usr/share/man/man1/voltlink-emulator.1.gz": "",
}
# What each manual page must show: the options a user looks for.
MAN_TEXT = {
    "voltlink-capture": ("voltlink-capture - capture a Bus Pirate", "--samples", "--live", "Exit codes"),
    "voltlink-emulator": ("voltlink-emulator - play a Bus Pirate", "--model", "--wave"),
}


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def build(a, scratch):
    made = run([a.cpack, "-G", "DEB", "-B", scratch, "--config",
                os.path.join(a.build_dir, "CPackConfig.cmake")])
    names = [n for n in os.listdir(scratch) if n.endswith(".deb")]
    if made.returncode != 0 or len(names) != 1:
        return None, [f"cpack made {names} (exit {made.returncode}): {made.stdout}{made.stderr}"]
    want = re.compile(r"voltlink_%s_[a-z0-9]+\.deb" % re.escape(a.version))
    problems = [] if want.fullmatch(names[0]) else [f"the package is named {names[0]}"]
    return os.path.join(scratch, names[0]), problems


def field_problems(deb, version):
    problems = []
    fields = {k: run(["dpkg-deb", "-f", deb, k]).stdout.strip() for k in ("Package", "Version", "Depends")}
    if fields["Package"] != "voltlink" or fields["Version"] != version:
        problems.append(f"the package says it is {fields['Package']} {fields['Version']}")
    if "libc6" not in fields["Depends"]:
        problems.append(f"the package depends on {fields['Depends']!r}, not even libc6")
    listing = run(["dpkg-deb", "-c", deb]).stdout
    for path, how in CONTENT.items():
        line = next((l for l in listing.splitlines() if l.split()[5:6] == ["./" + path]), None)
        if line is None or how not in line:
            problems.append(f"the package holds no {path} {how}".rstrip())
    return problems


def install(deb, root):
    """dpkg's own install into `root`, with a database of its own there."""
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        os.makedirs(os.path.join(root, d))
    open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
    # The libraries it depends on are the machine's: that database knows none.
    done = run(["dpkg", "--root", root, "--force-not-root", "--force-depends", "--force-script-chrootless",
                "--log=/dev/null", "-i", deb])
    status = run(["dpkg", "--root", root, "-s", "voltlink"]).stdout
    if done.returncode != 0 or "Status: install ok installed" not in status:
        return [f"dpkg did not install the package (exit {done.returncode}): {done.stderr}"]
    return []


def man_problems(root):
    problems = []
    for tool, texts in MAN_TEXT.items():
        page = os.path.join(root, "usr/share/man/man1", tool + ".1.gz")
        shown = run(["man", "-l", "-P", "cat", page], env=dict(os.environ, MANWIDTH="80"))
        text = re.sub(r".\x08", "", shown.stdout)
        missing = [t for t in texts if t not in text]
        if shown.returncode != 0 or missing:
            problems.append(f"man {tool} does not show {missing} (exit {shown.returncode}): {shown.stderr}")
    return problems


def capture_problems(root, version, work):
    """The installed tool, run by its link in bin, loads the installed library beside its
    file and captures from the installed emulator."""
    tool = os.path.join(root, "usr/bin/voltlink-capture")
    said = run([tool, "--version"]).stdout.strip()
    if said != f"voltlink-capture {version}":
        return [f"the installed voltlink-capture --version says {said!r}"]
    emulator = subprocess.Popen([os.path.join(root, "usr/bin/voltlink-emulator"), "--wave", "sine"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        first = emulator.stdout.readline().split()
        if first[:1] != ["PTY"]:
            return [f"the installed emulator began with {first}"]
        out = os.path.join(work, "cap.csv")
        got = run([tool, "-d", first[1], "-m", "free-run", "-n", "2k", "--no-plot", "-o", out], timeout=60)
        rows = sum(1 for l in open(out) if l[:1].isdigit()) if os.path.exists(out) else 0
        if got.returncode != 0 or rows != 2000:
            return [f"the installed tool captured {rows} of 2000 samples (exit {got.returncode}): {got.stderr}"]
        if os.path.join(root, "usr/lib/voltlink/libvoltlink.cfg") not in got.stderr:
            return [f"the installed tool did not load the installed library: {got.stderr}"]
    finally:
        emulator.terminate()
        emulator.wait(10)
    return []


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cpack", required=True)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--version", required=True)
    a = p.parse_args()
    for needed in ("dpkg", "dpkg-deb", "man"):
        if not shutil.which(needed):
            print(f"no {needed}: skipped")
            return 77
    scratch = tempfile.mkdtemp(prefix="voltlink-deb.")
    try:
        deb, problems = build(a, scratch)
        if deb:
            problems += field_problems(deb, a.version)
            root = os.path.join(scratch, "root")
            problems += install(deb, root)
            if not problems:
                problems += man_problems(root)
                problems += capture_problems(root, a.version, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for line in problems:
        print("FAIL:", line)
    print(f"voltlink_{a.version} package checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
