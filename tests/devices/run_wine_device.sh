#!/usr/bin/env bash
# Runs one Win32 device test case under Wine with the device emulator as
# COM<n>: starts the emulator on a pty linked as $WINEPREFIX/dosdevices/com<n>,
# puts a copy of the DLL and the test program beside a voltlink.cfg naming
# that port, runs the case, and stops the emulator by its PID.
#
#   run_wine_device.sh TEST_EXE DLL EMULATOR COM CASE [--replug] [--cfg MEMBER] [EMULATOR_OPTION...]
#
# --replug: when the emulator exits by itself (a hang-up), plug in a fresh
# one (--bitbang) on the same port, as a user re-plugging the adapter would.
# The case sees VOLTLINK_TEST_COM (the port number) and VOLTLINK_TEST_DEVICE_LOG
# (the emulator's log as a Windows path). $VOLTLINK_EMULATOR, when set,
# replaces EMULATOR. Skips (exit 77) without a Wine prefix or an emulator.
set -uo pipefail
exe=$1 dll=$2 emulator=${VOLTLINK_EMULATOR:-$3} com=$4 case=$5
shift 5
replug=0
if [ "${1:-}" = --replug ]; then replug=1; shift; fi
# --cfg MEMBER: one more member of the case's voltlink.cfg, as JSON ("IoPin" : 3).
cfg_member=
if [ "${1:-}" = --cfg ]; then cfg_member=", $2"; shift 2; fi

if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ]; then
  echo "no booted Wine prefix (WINEPREFIX): skipped"
  exit 77
fi
if [ ! -x "$emulator" ]; then
  echo "no device emulator at $emulator (build the native preset): skipped"
  exit 77
fi
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d /tmp/voltlink-wine-device.XXXXXX)
link="$WINEPREFIX/dosdevices/com$com"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

cp "$exe" "$dll" "$work/"
printf '{ "ComPortNumber" : %d%s }\n' "$com" "$cfg_member" >"$work/voltlink.cfg"

# Starts an emulator on the link and waits until the link is there.
plug() {
  local log=$1
  shift
  rm -f "$link"
  "$emulator" --link "$link" --log "$work/$log" --max-time 120 "$@" >"$work/$log.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -L "$link" ] && return 0; sleep 0.025; done
  echo "the emulator did not link $link"
  return 1
}

plug device.log "$@" || exit 1
export VOLTLINK_TEST_COM=$com
export VOLTLINK_TEST_DEVICE_LOG="Z:${work//\//\\}\\device.log"
# wineserver's own chatter (it dumps its object table on a pty hang-up)
# stays out of the test log.
wine "$work/$(basename "$exe")" --gtest_filter="$case" 2>"$work/wine.err" &
wine_pid=$!
pids+=($wine_pid)
if [ $replug = 1 ]; then
  while kill -0 "$wine_pid" 2>/dev/null && kill -0 "${pids[0]}" 2>/dev/null; do sleep 0.05; done
  kill -0 "$wine_pid" 2>/dev/null && { wait "${pids[0]}" 2>/dev/null; plug device2.log --bitbang; }
fi
wait "$wine_pid"
rc=$?
if [ $rc -ne 0 ]; then
  echo "---- emulator log (tail)"
  tail -n 30 "$work/device.log"
  [ -f "$work/device2.log" ] && { echo "---- replugged emulator log (tail)"; tail -n 15 "$work/device2.log"; }
  echo "---- wine stderr (tail)"
  grep -v '^[0-9a-f]\{4\}:' "$work/wine.err" | tail -n 20
fi
exit $rc
