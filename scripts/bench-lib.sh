# Sourced by the benchmark and soak scripts: what a process costs in CPU,
# and which processes to count under Wine.

# Nanoseconds on a CPU so far, summed over the threads of the given processes.
cpu_ns() {
  local total=0 pid f v
  for pid in "$@"; do
    for f in /proc/"$pid"/task/*/schedstat; do
      read -r v _ <"$f" 2>/dev/null || continue
      total=$((total + v))
    done
  done
  echo $total
}

# The wineserver of our prefix: its working folder is the prefix's server
# folder, named for the prefix's device and inode (server-<dev>-<inode>).
# It ends with its last client, so it is looked up while one runs.
wineserver_pid() {
  local dev ino want f pid
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
  want=$(printf 'server-%x-%x' "$dev" "$ino")
  for f in $(grep -l '^wineserver' /proc/[0-9]*/comm 2>/dev/null); do
    pid=${f#/proc/}
    pid=${pid%/comm}
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$want" ] && { echo "$pid"; return 0; }
  done
  echo "$(basename "$0"): no wineserver found for $WINEPREFIX" >&2
  return 1
}

# A Win32 program's own process: the wine launcher hands it over to a
# process of its own and may end first, so it is found by its command line
# (its path holds the unique work folder) and its name.
win32_pid() {
  local work=$1 exe=$2 f
  for _ in $(seq 400); do
    for f in $(grep -lF "$work/" /proc/[0-9]*/cmdline 2>/dev/null); do
      f=${f#/proc/}
      f=${f%/cmdline}
      [ "$(cat "/proc/$f/comm" 2>/dev/null)" = "${exe:0:15}" ] && { echo "$f"; return 0; }
    done
    sleep 0.025
  done
  echo "$(basename "$0"): $exe did not start" >&2
  return 1
}
