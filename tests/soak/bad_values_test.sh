#!/usr/bin/env bash
# scripts/soak refuses a bad value at once, naming it and what it takes,
# before it builds or starts anything (a period it does not know used to run
# the whole soak at the first period).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
while IFS='|' read -r args said; do
  # Had the value passed, --no-build with nothing built ends it at once.
  out=$(eval bash "$root/scripts/soak" --no-build --native --native-dir /nonexistent \
    --emulator /nonexistent "$args" 2>&1)
  rc=$?
  if [ $rc != 2 ] || [[ $out != *"$said"* ]]; then
    echo "FAIL: soak $args: exit $rc, said: $out"
    status=1
  fi
done <<'CASES'
--period 3|bad value for --period: '3'; use 0, 1 or 2
--seconds abc|bad value for --seconds: 'abc'
--seconds 0.0|bad value for --seconds: '0.0'
--buffer-size 1000|bad value for --buffer-size: '1000'; use 1024, 2048
--stall-ms -5|bad value for --stall-ms: '-5'
--stall-every-ms 0|bad value for --stall-every-ms: '0'
--stall-sweep "100 1s"|bad value for --stall-sweep: '100 1s'
--com 300|bad value for --com: '300'
--seconds|--seconds needs a value
CASES
[ $status = 0 ] && echo "bad values: ok"
exit $status
