#!/usr/bin/env bash
# The demo, short: a few buffers through the real path, then the capture
# checked against the emulator's sine. Argument: win32 or native.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1
if [ "$kind" = win32 ] && { [ -z "${WINEPREFIX:-}" ] || [ ! -f "$root/build/win32/voltlink.dll" ]; }; then
  echo "no Wine prefix or no Win32 build: skipped"
  exit 77
fi
out=$(mktemp -d /tmp/voltlink-demo.XXXXXX)
trap 'rm -rf "$out"' EXIT
flags=(--no-build --buffers 3 --out "$out")
[ "$kind" = native ] && flags+=(--native)
bash "$root/scripts/demo" "${flags[@]}"
png=()
command -v gnuplot >/dev/null && png=(--png "$out/capture.csv.png")
python3 "$root/tests/demo/check_capture.py" "$out/capture.csv" --buffers 3 "${png[@]}"
