#!/usr/bin/env bash
# A short soak (or slow-host run) in the suite, through scripts/soak.
#   run_soak_test.sh native NATIVE_DIR EMULATOR COM OUT [SOAK_OPTION...]
#   run_soak_test.sh win32  -          EMULATOR COM OUT [SOAK_OPTION...]
# The Win32 run uses build/win32 (or $VOLTLINK_WIN32_BUILD) and skips (77)
# without a Wine prefix or a Win32 build.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1 native_dir=$2 emulator=$3 com=$4 out=$5
shift 5
args=(--no-build --emulator "$emulator" --com "$com" --out "$out")
if [ "$kind" = win32 ]; then
  win32=${VOLTLINK_WIN32_BUILD:-$root/build/win32}
  if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$win32/voltlink-soak.exe" ] || [ ! -f "$win32/voltlink.dll" ]; then
    echo "no Wine prefix or no Win32 build at $win32: skipped"
    exit 77
  fi
  args+=(--win32 --win32-dir "$win32")
else
  args+=(--native --native-dir "$native_dir")
fi
rc=0
bash "$root/scripts/soak" "${args[@]}" "$@" || rc=$?
[ $rc = 0 ] || cat "$out/$kind/report.txt" "$out/$kind/driver.err" 2>/dev/null
exit $rc
