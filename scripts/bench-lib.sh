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

# The --out folder of a script that replaces its own run folders there
# (rm -rf DIR/<run>): an absolute path, since each run works in its own
# folder. Refused (exit 2, nothing touched) when it is a file, or a folder
# holding anything this script did not write, which the marker file an
# earlier run left tells. Nothing is made here; own_out makes it and marks it.
#   out=$(out_folder DIR MARKER NAME) || exit 2
out_folder() {
  local dir=$1 marker=$2 name=$3
  if [ -z "$dir" ]; then
    echo "$name: --out needs a folder name" >&2
    return 2
  fi
  case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$name: --out $dir is a file, not a folder: name a new or empty folder" >&2
    return 2
  fi
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ] && [ ! -f "$dir/$marker" ]; then
    echo "$name: --out $dir holds files $name did not write; nothing was changed." \
      "Name a new or empty folder, or an earlier $name output" >&2
    return 2
  fi
  echo "$dir"
}
own_out() { mkdir -p -- "$1" && : >"$1/$2"; }

# A script's values, checked before anything is built or started.
#   bad_value NAME OPTION VALUE WHAT: names the value and what it takes; exits 2
bad_value() {
  echo "$1: bad value for $2: '$3'; use $4 (see --help)" >&2
  exit 2
}
whole_in() { [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }
seconds_above_0() { [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]] && [[ ! $1 =~ ^0*([.]0*)?$ ]]; }
# The options every script takes: --seconds, --com and --buffer-size.
check_seconds() { seconds_above_0 "$2" || bad_value "$1" --seconds "$2" "a number of seconds above 0, e.g. 20 or 2.5"; }
check_com() { whole_in "$2" 1 254 || bad_value "$1" --com "$2" "a COM number from 1 to 254"; }
check_buffer_size() {
  case " 1024 2048 4096 8192 16384 32768 " in
    *" $2 "*) ;;
    *) bad_value "$1" --buffer-size "$2" "1024, 2048, 4096, 8192, 16384 or 32768" ;;
  esac
}

# --no-build with programs that are not there: names each and how to get
# them, and exits 2 before anything starts.
#   need_built NAME FILE...
need_built() {
  local name=$1 missing=() f
  shift
  for f in "$@"; do [ -e "$f" ] || missing+=("$f"); done
  [ ${#missing[@]} = 0 ] && return 0
  echo "$name: --no-build, but these are missing: ${missing[*]}" >&2
  echo "$name: run it without --no-build once (it builds them), or point it at the builds" \
    "that hold them (see --help)" >&2
  exit 2
}
