#!/usr/bin/env bash
# One benchmark or soak script in its short mode, as a suite case, so none of
# them can rot unnoticed. The native build is the one running the suite; a
# Win32 case uses build/win32 (or $VOLTLINK_WIN32_BUILD) and the suite's Wine
# prefix, and skips (77) without them.
#   run_short.sh native|win32 NATIVE_BUILD_DIR OUT_DIR SCRIPT [OPTION...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=$1 native=$2 out=$3 script=$4
shift 4
win32=${VOLTLINK_WIN32_BUILD:-$root/build/win32}
if [ "$kind" = win32 ] && { [ -z "${WINEPREFIX:-}" ] || [ ! -f "$win32/voltlink.dll" ]; }; then
  echo "no Wine prefix or no Win32 build at $win32: skipped"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
args=(--short --no-build "--$kind")
case "$script" in
  bench-device|bench-bp5|bench-link) args+=(--build-dir "$native" --win32-dir "$win32") ;;
  bench-latency) args+=(--native-dir "$native" --win32-dir "$win32" --out "$out") ;;
  bench-live) args+=(--native-dir "$native" --win32-dir "$win32") ;;
  soak) args+=(--native-dir "$native/src" --win32-dir "$win32" --out "$out"
               --emulator "$native/tools/emulator/voltlink-emulator") ;;
esac
exec bash "$root/scripts/$script" "${args[@]}" "$@"
