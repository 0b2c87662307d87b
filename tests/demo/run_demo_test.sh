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

# A prefix of the user's own in the environment, with a COM3 of theirs: the
# demo works in one it makes, and this one stays as it was.
user_prefix=$base/user-prefix
mkdir -p "$user_prefix/dosdevices"
ln -s /dev/null "$user_prefix/dosdevices/com3"
WINEPREFIX=$user_prefix bash "$root/scripts/demo" "${flags[@]}" --buffers 3 >"$base/said" 2>&1 ||
  { cat "$base/said"; echo "FAIL: the demo failed"; exit 1; }
cat "$base/said"
python3 "$root/tests/demo/check_capture.py" "$out/capture.csv" --buffers 3 "${png[@]}"
if [ "$(readlink "$user_prefix/dosdevices/com3")" != /dev/null ] || [ "$(ls -A "$user_prefix")" != dosdevices ] ||
  [ "$(ls -A "$user_prefix/dosdevices")" != com3 ]; then
  echo "FAIL: the demo changed the prefix in WINEPREFIX"; exit 1
fi
# What it prints is its own lines and the capture's, never Wine's.
strange=$(grep -vE '^(demo: |voltlink-capture: |captured |plot|kept |no plot)' "$base/said" || true)
[ -z "$strange" ] || { echo "FAIL: lines that are not the demo's or the capture's:"; echo "$strange" | head; exit 1; }
grep -q "^voltlink-capture: measured: min " "$base/said" || { echo "FAIL: no measured summary"; exit 1; }
[ "$kind" = native ] || exit 0

# Ctrl-C in the terminal reaches the whole process group: the demo ends with
# 130 and still draws the buffers the capture kept.
interrupted=$base/interrupted
setsid bash "$root/scripts/demo" "${flags[@]/$out/$interrupted}" --mode free-run --buffers 1000 \
  >"$base/said-interrupted" 2>&1 &
demo=$!
for _ in $(seq 400); do
  rows=$(grep -c '^[0-9]' "$interrupted/capture.csv" 2>/dev/null) || true
  [ "${rows:-0}" -ge 2048 ] && break
  sleep 0.05
done
kill -INT -- -"$demo"
rc=0
wait "$demo" || rc=$?
[ $rc = 130 ] || { cat "$base/said-interrupted"; echo "FAIL: interrupted demo exit $rc, expected 130"; exit 1; }
if command -v gnuplot >/dev/null && [ ! -s "$interrupted/capture.csv.png" ]; then
  cat "$base/said-interrupted"; echo "FAIL: an interrupted demo drew no plot"; exit 1
fi
echo "an interrupted demo kept its plot"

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
