#!/usr/bin/env bash
# scripts/wine-env.sh promises that a prefix a caller has booted is reused by
# the scripts it runs. Right after wine_env_start the prefix's registry is
# still only in the warmed wineserver's memory (no system.reg on disk), and a
# nested wine_env_start must still take that prefix rather than boot another.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v wineboot >/dev/null || { echo "no Wine: skipped"; exit 77; }
unset WINEPREFIX
. "$root/scripts/wine-env.sh"
wine_env_start
outer=$WINEPREFIX
trap wine_env_stop EXIT
inner=$(bash -c '. "$1/scripts/wine-env.sh"; wine_env_start; echo "$WINEPREFIX"; wine_env_stop' _ "$root")
if [ "$inner" != "$outer" ]; then
  echo "the booted prefix $outer was not reused: a nested wine_env_start booted $inner"
  exit 1
fi
echo "reused $outer"
# And the warmed server outlives an idle stretch: without its persistence a
# booted prefix's server ends some seconds after its last program.
sleep 15
if wineserver -p3600 </dev/null >/dev/null 2>&1; then
  echo "the wineserver of $outer did not persist: it had ended within 15 s idle"
  exit 1
fi
echo "the wineserver persisted"
