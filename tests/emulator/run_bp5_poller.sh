#!/usr/bin/env bash
# The bp5 poller benchmark keeps working against the emulator: one second
# of requests, every reply a status with the pins' values.
#   run_bp5_poller.sh EMULATOR POLLER
set -euo pipefail
emulator=$1
poller=$2
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$emulator" --model bp5 --max-time 30 --log "$dir/log" > "$dir/pty" &
pid=$!
for _ in $(seq 100); do
  [[ -s "$dir/pty" ]] && break
  sleep 0.05
done
port=$(awk '{print $2}' "$dir/pty")
out=$("$poller" --port "$port" --seconds 1)
echo "$out"
[[ $out =~ requests=([0-9]+).*bad=([0-9]+) ]] || { echo "no figures"; exit 1; }
(( BASH_REMATCH[1] > 0 && BASH_REMATCH[2] == 0 ))
