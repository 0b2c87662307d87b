#!/usr/bin/env python3
"""Fails when a file under src/, tools/ or bench/ includes a header from a room
it may not use, and says which arrow is not allowed.

The rooms depend one way (CONTRIBUTING.md, "Source layout"). The build enforces it too
(cmake/rooms.cmake: each room's library shows only its own headers), so a
forbidden include does not compile; this check names the arrow and what to do.
Both forms count: #include "..." and #include <...>.
  check_rooms.py ROOT
"""
import os
import re
import sys

SRC_ROOMS = {"platform", "protocol", "waveform", "host_records", "session", "scope",
             "host_interface"}
# What every tool may use: the plug-in through its exports (the host
# interface's declarations and tables), the OS layer, the wire facts, the
# signals, and the tools' shared helpers.
TOOL_USES = {"host_interface", "host_records", "platform", "protocol", "waveform", "tools/common"}

# Room -> the other rooms its files may include: the order of
# CONTRIBUTING.md, "Source layout", as this check needs it.
MAY_USE = {
    "platform": set(),
    "protocol": set(),
    "host_records": {"platform"},
    "waveform": {"protocol"},
    "session": {"host_records", "platform", "protocol"},
    "scope": {"host_records", "platform", "protocol", "session", "waveform"},
    "host_interface": {"scope", "host_records", "platform", "protocol", "session", "waveform"},
    "main.cpp": SRC_ROOMS,
    "room_link_check.cpp": set(),
    "tools/common": TOOL_USES,
    "tools/emulator": {"tools/common", "protocol", "waveform", "host_records"},
    "tools/capture": TOOL_USES,
    "tools/soak": TOOL_USES,
    # The benchmarks link the plug-in itself (voltlink_core) and play devices.
    "bench": SRC_ROOMS | {"tools/common", "tools/emulator"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE = (".h", ".hpp", ".cpp", ".cc")
CHECKED = ("src", "tools", "bench")


def room_of(path, root):
    """'scope' for src/scope/..., 'tools/capture' for tools/capture/..., 'bench'."""
    parts = os.path.relpath(path, root).split(os.sep)
    if parts[0] == "src" and len(parts) > 1:
        return parts[1]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    if parts[0] == "bench":
        return "bench"
    return None


def resolve(name, including_dir, root, quoted):
    """The included file as the compiler would find it, or None when it is
    not the project's (a system or third-party header)."""
    bases = ([including_dir] if quoted else []) + [os.path.join(root, "src"),
                                                   os.path.join(root, "tools")]
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def problems(root):
    found = []
    for top in CHECKED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if file.endswith(SOURCE):
                    found += problems_in(os.path.join(dirpath, file), root)
    return found


def problems_in(path, root):
    shown = os.path.relpath(path, root)
    room = room_of(path, root)
    if room not in MAY_USE:
        return [f"{shown}: in no known room; add its room to MAY_USE in "
                f"{os.path.basename(__file__)}"]
    found = []
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1) or match.group(2)
            target_file = resolve(name, os.path.dirname(path), root, match.group(1) is not None)
            target = room_of(target_file, root) if target_file else None
            if target is None or target == room or target in MAY_USE[room]:
                continue
            allowed = ", ".join(sorted(MAY_USE[room])) or "nothing outside itself"
            shown_name = f'"{name}"' if match.group(1) else f"<{name}>"
            found.append(f"{shown}:{number} includes {shown_name} from {target}/, but {room} "
                         f"may use {allowed}: move what it needs into a room below both")
    return found


def main():
    if len(sys.argv) != 2 or not os.path.isdir(os.path.join(sys.argv[1], "src")):
        sys.exit("usage: check_rooms.py ROOT (the folder holding src/, tools/ and bench/)")
    found = problems(os.path.abspath(sys.argv[1]))
    for problem in found:
        print(problem)
    if found:
        sys.exit(1)
    print("every include under src/, tools/ and bench/ stays within what its room may use")


if __name__ == "__main__":
    main()
