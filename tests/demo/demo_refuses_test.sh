#!/usr/bin/env bash
# The demo checks what it is given before it builds, starts or writes
# anything: each bad case below must exit 2 with its message, call none of
# the programs a started demo calls, and leave the user's folder as it was.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/voltlink-demo-refuses.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# Stand-ins that only record being called.
mkdir -p "$tmp/bin"
for p in cmake dpkg dpkg-query apt-get sudo wine wineboot wineserver gnuplot; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$p" "$tmp" >"$tmp/bin/$p"
  chmod +x "$tmp/bin/$p"
done
mkdir -p "$tmp/mine/plugin"
echo "my capture" >"$tmp/mine/capture.csv"
echo "{}" >"$tmp/mine/plugin/voltlink.cfg"
echo "a file" >"$tmp/a-file"
snapshot() { (cd "$tmp" && find mine a-file -exec ls -ld --time-style=+%s.%N {} + && cat mine/capture.csv a-file); }
before=$(snapshot)

# arguments | a piece of the message
cases=(
  "--out $tmp/mine|holds files the demo did not write"
  "--native --out $tmp/a-file|is a file, not a folder"
  "--buffers 3 --mode|--mode needs a value"
  "--out --native|--out needs a value"
  "--wave saw|use one of sine, square, triangle, ramp, noise, dc"
  "--buffer-size 1000|use one of 1024, 2048, 4096, 8192, 16384, 32768"
  "--level 101|from -100 to 100"
  "--level -20|in normal mode no signal crosses it"
  "--mode single --level 100|in single mode no signal crosses it"
  "--buffers 0|from 1 to 10000"
  "--native=yes|--native takes no value"
  "--no-browser|--no-browser goes with --live"
  "--out /proc/voltlink-demo|--out /proc/voltlink-demo: cannot make that folder"
  "--no-build --native --out $tmp/new|--no-build, but these are not built: $tmp/no-build/tools/emulator/voltlink-emulator"
)
failures=0
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  rm -f "$tmp/calls"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  msg=$(PATH="$tmp/bin:$PATH" VOLTLINK_NATIVE_BUILD="$tmp/no-build" VOLTLINK_WIN32_BUILD="$tmp/no-build" \
    bash "$root/scripts/demo" $args 2>&1 >/dev/null)
  rc=$?
  problem=""
  [ $rc = 2 ] || problem="exit $rc, expected 2"
  [[ $msg == *"$want"* ]] || problem+=" message '$msg' lacks '$want'"
  [ ! -s "$tmp/calls" ] || problem+=" started: $(tr '\n' ';' <"$tmp/calls")"
  [ "$(snapshot)" = "$before" ] || problem+=" the user's files changed"
  if [ -n "$problem" ]; then
    echo "FAIL: demo $args:$problem"
    failures=$((failures + 1))
  fi
done

# A refused demo leaves no output folder of its own behind.
[ ! -e "$tmp/new" ] || { echo "FAIL: a refused demo left $tmp/new"; failures=$((failures + 1)); }

help=$(bash "$root/scripts/demo" --help)
for value in free-run triangle falling 32768 "-100..100"; do
  [[ $help == *"$value"* ]] || { echo "FAIL: --help does not list $value"; failures=$((failures + 1)); }
done
echo "${#cases[@]} refusals and --help checked, $failures problems"
[ $failures = 0 ]
