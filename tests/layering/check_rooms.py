#!/usr/bin/env python3
"""Fails when a file under src/ includes a header from a room it may not use.

The rooms depend one way (see src/CMakeLists.txt): each may include its own
headers and those of the rooms listed for it, never one above it.
  check_rooms.py SRC_DIR
"""
import os
import re
import sys

# Room -> the other rooms its files may include.
MAY_USE = {
    "platform": set(),
    "protocol": set(),
    "host_records": {"platform"},
    "waveform": set(),
    "session": {"platform", "protocol", "waveform"},
    "scope": {"host_records", "platform", "protocol", "session", "waveform"},
    "host_interface": {"scope", "host_records", "platform", "protocol", "session", "waveform"},
    "main.cpp": {"host_interface", "scope", "host_records", "platform", "protocol", "session",
                 "waveform"},
    "room_link_check.cpp": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = (".h", ".hpp", ".cpp", ".cc")


def room_of(path, src):
    rel = os.path.relpath(path, src)
    return None if rel.startswith("..") else rel.split(os.sep)[0]


def resolve(name, including_dir, src):
    """The included file as the compiler finds it: beside the file, then under src/."""
    for base in (including_dir, src):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.exists(candidate):
            return candidate
    return os.path.normpath(os.path.join(src, name))


def problems(src):
    found = []
    for dirpath, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCE):
                continue
            path = os.path.join(dirpath, file)
            room = room_of(path, src)
            if room not in MAY_USE:
                found.append(f"{os.path.relpath(path, src)}: in no known room; "
                             f"add its room to MAY_USE in {os.path.basename(__file__)}")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = room_of(resolve(match.group(1), dirpath, src), src)
                    if target is None or target == room or target in MAY_USE[room]:
                        continue
                    allowed = ", ".join(sorted(MAY_USE[room])) or "nothing outside itself"
                    found.append(f"{os.path.relpath(path, src)}:{number} includes "
                                 f"\"{match.group(1)}\" from {target}/, but {room} may use "
                                 f"{allowed}: move what it needs into a room below both")
    return found


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: check_rooms.py SRC_DIR")
    found = problems(os.path.abspath(sys.argv[1]))
    for problem in found:
        print(problem)
    if found:
        sys.exit(1)
    print("every include under src/ stays within what its room may use")


if __name__ == "__main__":
    main()
