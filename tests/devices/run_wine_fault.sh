#!/usr/bin/env bash
# One case of the Win32 fault matrix: the Win32 build's test program and DLL
# (build/win32, or $VOLTLINK_WIN32_BUILD) run under Wine through the Wine
# device wrapper, which starts the emulator with the case's options.
#   run_wine_fault.sh EMULATOR COM CASE [--replug] [EMULATOR_OPTION...]
# Skips (77) without a Wine prefix or a Win32 build.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win32=${VOLTLINK_WIN32_BUILD:-$root/build/win32}
emulator=$1 com=$2 case=$3
shift 3
if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$win32/faults_win32_tests.exe" ] || [ ! -f "$win32/voltlink.dll" ]; then
  echo "no Wine prefix or no Win32 build at $win32: skipped"
  exit 77
fi
exec bash "$root/tests/devices/run_wine_device.sh" "$win32/faults_win32_tests.exe" "$win32/voltlink.dll" \
  "$emulator" "$com" "$case" "$@"
