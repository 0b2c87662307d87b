#!/usr/bin/env python3
"""Builds the Windows download with cpack into a scratch folder and checks it
as a user would meet it: the archive's name and exact content, the DLL's
imports and version resource, the guide, and that the DLL loads under Wine
from the unpacked folder and reads the example settings file beside it."""
import argparse
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

SHIPPED = ("voltlink.dll", "voltlink-capture.exe", "voltlink.cfg", "INSTALL.txt", "README.txt")
TEXT_FILES = ("voltlink.cfg", "INSTALL.txt", "README.txt")
# Members of the .cfg the loader reports back, as the plug-in reads them.
REPORTED = ("TriggerMode", "TriggerType", "TriggerLevel", "BufferSize")
# Every member the plug-in reads; a misspelt one would be silently ignored.
KNOWN = set(REPORTED) | {"ComPortNumber", "Calibration", "Sensitivity", "SamplingPeriod",
                         "CouplingType", "IoPin", "Protocol"}
# What a user of each model sets, so the example shows every one of them.
EXAMPLE_MEMBERS = {"ComPortNumber", "TriggerMode", "TriggerType", "TriggerLevel", "BufferSize",
                   "Calibration", "IoPin", "Protocol"}
# A Notepad window without word wrap shows about this many columns.
NOTEPAD_COLUMNS = 80
# What a Bus Pirate 5/5XL/6 user must do before it answers: both texts say it.
SETUP_PHRASES = ("binmode", "BBIO2", "Bus Pirate BIN")
# Pointers into the source tree, which the download does not carry.
TREE_POINTERS = re.compile(r"(?<![\w/])(scripts|docs|tools|build|src|tests|cmake|packaging)/"
                           r"|\b[\w-]+\.(?:md|png|sh|cmake|py|cpp)\b(?!\w)")


def strip_comments(text):
    """JSON with the // and /* */ comments the settings file allows removed."""
    out, i, in_string = [], 0, False
    while i < len(text):
        c = text[i]
        if in_string:
            out.append(c)
            if c == "\\":
                out.append(text[i + 1])
                i += 1
            elif c == '"':
                in_string = False
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
            continue
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
            continue
        else:
            in_string = c == '"'
            out.append(c)
        i += 1
    return "".join(out)


def build_zip(a, scratch):
    run = subprocess.run([a.cpack, "-G", "ZIP", "-B", scratch, "--config",
                          os.path.join(a.build_dir, "CPackConfig.cmake")],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout + run.stderr)
    return os.path.join(scratch, f"voltlink-{a.version}-win32.zip")


def content_problems(zip_path, top):
    if not os.path.isfile(zip_path):
        return [f"cpack made no {os.path.basename(zip_path)}"]
    with zipfile.ZipFile(zip_path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
    want = sorted(f"{top}/{f}" for f in SHIPPED)
    return [] if names == want else [f"archive holds {names}, expected {want}"]


def guide_problems(path, version):
    data = open(path, "rb").read()
    problems = []
    if any(b > 0x7E and b not in b"\r\n\t" for b in data):
        problems.append("INSTALL.txt is not plain ASCII text")
    text = data.decode("ascii", "replace")
    if version not in text:
        problems.append(f"INSTALL.txt does not name version {version}")
    problems += [f"INSTALL.txt does not mention {f}" for f in SHIPPED if f not in text]
    problems += [f"INSTALL.txt does not say {p!r}" for p in SETUP_PHRASES if p not in text]
    return problems


def readme_problems(path):
    """The user's guide as Notepad shows it: ASCII, nothing it points to missing from the
    folder, every model's set-up (its lines' length: text_problems)."""
    data = open(path, "rb").read()
    problems = []
    if any(b > 0x7E and b not in b"\r\n\t" for b in data):
        problems.append("README.txt is not plain ASCII text")
    lines = data.decode("ascii", "replace").split("\r\n")
    pointers = sorted({m.group(0) for line in lines
                       for m in TREE_POINTERS.finditer(line.replace("FILE.png", ""))})
    if pointers:
        problems.append(f"README.txt points to files the download does not hold: {pointers}")
    text = "\n".join(lines)
    problems += [f"README.txt does not say {p!r}" for p in SETUP_PHRASES if p not in text]
    return problems


def text_problems(folder):
    """Notepad users get each line on a line of its own: CRLF ends, no bare LF, and lines a
    window without word wrap shows whole."""
    problems = []
    for name in TEXT_FILES:
        data = open(os.path.join(folder, name), "rb").read()
        if data.count(b"\n") != data.count(b"\r\n") or b"\r\n" not in data:
            problems.append(f"{name} does not have Windows (CRLF) line ends throughout")
        lines = data.split(b"\r\n")
        long_lines = [n + 1 for n, line in enumerate(lines) if len(line) > NOTEPAD_COLUMNS]
        if long_lines:
            problems.append(f"{name} has lines over {NOTEPAD_COLUMNS} characters: {long_lines[:10]}")
    return problems


def exe_problems(path):
    """The capture tool as shipped: without debug sections, with its manifest."""
    data = open(path, "rb").read()
    problems = []
    if b".debug_" in data:
        problems.append("voltlink-capture.exe carries debug sections")
    if b"requestedExecutionLevel" not in data:
        problems.append("voltlink-capture.exe has no application manifest")
    return problems


def read_cfg(path):
    try:
        cfg = json.loads(strip_comments(open(path).read()))
    except ValueError as e:
        return {}, [f"the example voltlink.cfg is not JSON with comments: {e}"]
    problems = []
    unknown = sorted(set(cfg) - KNOWN)
    if unknown:
        problems.append(f"the example voltlink.cfg has members the plug-in ignores: {unknown}")
    missing = sorted(EXAMPLE_MEMBERS - set(cfg))
    if missing:
        problems.append(f"the example voltlink.cfg does not show {missing}")
    return cfg, problems


def load_problems(loader, dll, cfg):
    """What the DLL reports when loaded from `dll`'s folder, against `cfg`."""
    windows_path = "Z:" + os.path.abspath(dll).replace("/", "\\")
    run = subprocess.run(["wine", loader, windows_path], capture_output=True, text=True, timeout=120)
    lines = [l.rstrip("\r") for l in run.stdout.splitlines()]
    report = dict(l.split("=", 1) for l in lines if "=" in l)
    if run.returncode != 0 or report.get("load") != "ok":
        return [f"the unpacked DLL does not load under Wine (exit {run.returncode}): {run.stdout}"], report
    problems = []
    if "log=GetDefaultSettings" in lines:
        problems.append("the plug-in found the example voltlink.cfg unusable and used its defaults")
    problems += [f"the plug-in did not take the example as written: {l[4:]}" for l in lines
                 if l.startswith("log=Settings")]
    for key in REPORTED:
        if key in cfg and report.get(key) != str(cfg[key]):
            problems.append(f"{key}: the plug-in read {report.get(key)}, the example file says {cfg[key]}")
    calibration = cfg.get("Calibration", [{}])[0]
    if report.get("Offset") != str(calibration.get("Offset", 0)) or \
            abs(float(report.get("Gain", "nan")) - calibration.get("Gain", 1.0)) > 1e-6:
        problems.append(f"calibration read as {report.get('Offset')}/{report.get('Gain')}, "
                        f"the example file says {calibration}")
    return problems, report


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cpack", required=True)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--loader", required=True)
    p.add_argument("--check-dll", required=True)
    a = p.parse_args()
    if not os.environ.get("WINEPREFIX") or not shutil.which("wine"):
        print("no Wine prefix: skipped")
        return 77
    top = f"voltlink-{a.version}-win32"
    scratch = tempfile.mkdtemp(prefix="voltlink-package.")
    try:
        zip_path = build_zip(a, scratch)
        problems = content_problems(zip_path, top)
        if not problems:
            unpacked = os.path.join(scratch, "unpacked")
            zipfile.ZipFile(zip_path).extractall(unpacked)
            folder = os.path.join(unpacked, top)
            dll = os.path.join(folder, "voltlink.dll")
            check = subprocess.run([sys.executable, a.check_dll, dll, "--version", a.version],
                                   capture_output=True, text=True)
            if check.returncode != 0:
                problems.append("the packaged DLL fails its checks:\n" + check.stdout)
            problems += guide_problems(os.path.join(folder, "INSTALL.txt"), a.version)
            problems += text_problems(folder)
            problems += readme_problems(os.path.join(folder, "README.txt"))
            problems += exe_problems(os.path.join(folder, "voltlink-capture.exe"))
            cfg, cfg_problems = read_cfg(os.path.join(folder, "voltlink.cfg"))
            problems += cfg_problems
            load, report = load_problems(a.loader, dll, cfg)
            problems += load
            if report.get("version") != f"{a.version}.0":
                problems.append(f"Windows reads the DLL's version as {report.get('version')}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for line in problems:
        print("FAIL:", line)
    print(f"{top}.zip checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
