#!/usr/bin/env python3
"""Checks the built DLL itself: machine, imports, export table, the
calling convention each export really uses (how many bytes it pops) and the
version resource Explorer shows."""
import argparse
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
WINDRES = "i686-w64-mingw32-windres"
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
# (name, argument bytes); None marks the one cdecl export.
EXPORTS = [
    ("Connect", 0), ("Disconnect", 0), ("GetCalibration", 16), ("GetDeviceCapabilities", 4),
    ("GetWavedeckInterfaceDescription", 4), ("GetWavedeckSettings", 4), ("ManualTrigger", 0),
    ("Run", 4), ("SaveWavedeckSettings", 4), ("SetBufferSize", 4), ("SetCallbacks", 20),
    ("SetCouplingType", 8), ("SetSamplingPeriod", 4), ("SetSensitivity", 8),
    ("SetTriggerLevel", 4), ("SetTriggerMode", 4), ("SetTriggerSource", 8),
    ("ShowSettings", 4), ("SomeFunction", None), ("StoreCalibration", 16),
]


def objdump(*args):
    return subprocess.run([OBJDUMP, *args], check=True, capture_output=True, text=True).stdout


def expected_names():
    names = []
    for name, size in EXPORTS:
        names.append(name)
        if size is not None:
            names.append(f"{name}@{size}")
    return names


def parse_exports(headers):
    rvas = {}
    for m in re.finditer(r"^\s*\[\s*\d+\] \+base\[\s*(\d+)\]\s+([0-9a-f]+) Export RVA", headers, re.M):
        rvas[int(m.group(1))] = int(m.group(2), 16)
    section = headers.split("[Ordinal/Name Pointer] Table")[1]
    names = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\] (\S+)", section, re.M):
        names[m.group(2)] = int(m.group(1)) + 1
        if len(names) == len(rvas):
            break
    return rvas, names


def first_ret(dll, address):
    text = objdump("-d", f"--start-address={address:#x}", f"--stop-address={address + 0x2000:#x}", dll)
    for line in text.splitlines():
        m = re.search(r"\tret\s*(\$0x[0-9a-f]+)?", line)
        if m:
            return int(m.group(1)[1:], 16) if m.group(1) else 0
    return None


def version_problems(dll, version):
    """The VERSIONINFO as windres reads it back: both numeric versions and
    the strings Explorer's Details tab shows."""
    rc = subprocess.run([WINDRES, "-i", dll, "-O", "rc"], check=True, capture_output=True,
                        text=True).stdout
    if "VERSIONINFO" not in rc:
        return ["no VERSIONINFO resource"]
    problems = []
    numeric = ", ".join(version.split(".") + ["0"])
    for field in ("FILEVERSION", "PRODUCTVERSION"):
        m = re.search(rf"^\s*{field} (.*)$", rc, re.M)
        if not m or m.group(1).strip() != numeric:
            problems.append(f"{field} is {m and m.group(1).strip()!r}, expected {numeric!r}")
    strings = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
    for key, want in (("FileVersion", version), ("ProductVersion", version),
                      ("OriginalFilename", "voltlink.dll")):
        if strings.get(key) != want:
            problems.append(f"version string {key} is {strings.get(key)!r}, expected {want!r}")
    return problems


def main(dll, version):
    failures = []
    headers = objdump("-p", dll)
    if "file format pei-i386" not in headers or "(PE32)" not in headers:
        failures.append("not a PE32 i386 image")
    if not re.search(r"Characteristics 0x[0-9a-f]+\n(.*\n)*?\s+DLL", headers):
        failures.append("not marked as a DLL")
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", headers)}
    if not imports <= ALLOWED_IMPORTS:
        failures.append(f"imports beyond the system DLLs: {sorted(imports - ALLOWED_IMPORTS)}")
    rvas, names = parse_exports(headers)
    want = expected_names()
    got = [n for n, _ in sorted(names.items(), key=lambda kv: kv[1])]
    if got != want:
        failures.append(f"export names/ordinals differ:\n  want {want}\n  got  {got}")
    for ordinal, name in enumerate(want, start=1):
        if names.get(name) != ordinal:
            failures.append(f"{name} is not at ordinal {ordinal}")
    base = int(re.search(r"ImageBase\s+([0-9a-f]+)", headers).group(1), 16)
    for name, size in EXPORTS:
        plain = rvas.get(names.get(name))
        if size is not None and rvas.get(names.get(f"{name}@{size}")) != plain:
            failures.append(f"{name} and {name}@{size} lead to different addresses")
        if plain is None:
            continue
        pops = first_ret(dll, base + plain)
        if pops != (size or 0):
            failures.append(f"{name} returns with ret {pops}, expected {size or 0}")
    failures += version_problems(dll, version)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(want)} exports checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("dll")
    p.add_argument("--version", required=True, help="the project version, e.g. 1.2.3")
    a = p.parse_args()
    sys.exit(main(a.dll, a.version))
