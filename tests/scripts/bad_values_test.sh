#!/usr/bin/env bash
# The soak and benchmark scripts refuse a bad value at once, naming it and
# what it takes, before they build or start anything (an unknown soak
# period used to run the whole soak at the first period), and with
# --no-build they name the programs that are missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
# Had the value passed, --no-build with nothing built there ends it at once.
guard() {
  case "$1" in
    soak) echo "--no-build --native --native-dir /nonexistent --emulator /nonexistent" ;;
    bench-latency|bench-live) echo "--no-build --native --native-dir /nonexistent" ;;
    *) echo "--no-build --native --build-dir /nonexistent" ;;
  esac
}
while IFS='|' read -r script args said; do
  out=$(eval bash "$root/scripts/$script" "$(guard "$script")" "$args" 2>&1)
  rc=$?
  if [ $rc != 2 ] || [[ $out != *"$said"* ]]; then
    echo "FAIL: $script $args: exit $rc, said: $out"
    status=1
  fi
done <<'CASES'
soak|--period 3|soak: bad value for --period: '3'; use 0, 1 or 2
soak|--seconds abc|soak: bad value for --seconds: 'abc'
soak|--seconds 0.0|soak: bad value for --seconds: '0.0'
soak|--buffer-size 1000|soak: bad value for --buffer-size: '1000'; use 1024, 2048
soak|--stall-ms -5|soak: bad value for --stall-ms: '-5'
soak|--stall-every-ms 0|soak: bad value for --stall-every-ms: '0'
soak|--stall-sweep "100 1s"|soak: bad value for --stall-sweep: '100 1s'
soak|--com 300|soak: bad value for --com: '300'
soak|--seconds|soak: --seconds needs a value
bench-link|--periods "0 5"|bench-link: bad value for --periods: '0 5'
bench-device|--seconds x|bench-device: bad value for --seconds: 'x'
bench-bp5|--com abc|bench-bp5: bad value for --com: 'abc'
bench-latency|--bursts 0|bench-latency: bad value for --bursts: '0'
bench-latency|--burst-gap-ms x|bench-latency: bad value for --burst-gap-ms: 'x'
bench-live|--buffer-size 7|bench-live: bad value for --buffer-size: '7'
bench-device||bench-device: --no-build, but these are missing: /nonexistent/
bench-bp5||bench-bp5: --no-build, but these are missing: /nonexistent/
bench-latency||bench-latency: --no-build, but these are missing: /nonexistent/
bench-live||bench-live: --no-build, but these are missing: /nonexistent/
CASES
[ $status = 0 ] && echo "bad values: ok"
exit $status
