#!/usr/bin/env bash
# The demo, short: a few buffers through the real path, then the capture
# checked against the emulator's sine. Natively it then runs again into the
# same folder: it replaces its own files and nothing else.
#   run_demo_test.sh native|win32 NATIVE_BUILD_DIR WIN32_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1
export VOLTLINK_NATIVE_BUILD=$2 VOLTLINK_WIN32_BUILD=$3
if [ "$kind" = win32 ] && { [ -z "${WINEPREFIX:-}" ] || [ ! -f "$VOLTLINK_WIN32_BUILD/voltlink.dll" ]; }; then
  echo "no Wine prefix or no Win32 build at $VOLTLINK_WIN32_BUILD: skipped"
  exit 77
fi
base=$(mktemp -d /tmp/voltlink-demo.XXXXXX)
trap 'rm -rf "$base"' EXIT
out=$base/out
flags=(--no-build --out "$out")
[ "$kind" = native ] && flags+=(--native)
png=()
command -v gnuplot >/dev/null && png=(--png "$out/capture.csv.png")

bash "$root/scripts/demo" "${flags[@]}" --buffers 3
python3 "$root/tests/demo/check_capture.py" "$out/capture.csv" --buffers 3 "${png[@]}"
[ "$kind" = native ] || exit 0

# Files of the user's own beside the demo's, and a list entry pointing out of
# the folder: all three must survive the next run.
echo "mine" >"$out/notes.txt"
echo "mine" >"$out/plugin/my.cfg"
echo "outside" >"$base/victim"
echo "../victim" >>"$out/.voltlink-demo"
bash "$root/scripts/demo" "${flags[@]}" --buffers 1
python3 "$root/tests/demo/check_capture.py" "$out/capture.csv" --buffers 1 "${png[@]}"
for f in "$out/notes.txt" "$out/plugin/my.cfg" "$base/victim"; do
  [ -f "$f" ] || { echo "FAIL: the second demo run removed $f"; exit 1; }
done
# Its list must not claim them either, or a third run would remove them.
if grep -qxE 'notes.txt|plugin/my.cfg' "$out/.voltlink-demo"; then
  echo "FAIL: the demo lists the user's files as its own"; exit 1
fi
echo "second run kept the user's files"
