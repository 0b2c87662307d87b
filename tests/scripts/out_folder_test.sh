#!/usr/bin/env bash
# The scripts that replace their own run folders under --out (soak,
# bench-latency) leave a folder alone that holds what they did not write,
# and take a relative --out.
#   out_folder_test.sh NATIVE_DIR EMULATOR COM
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native_dir=$1 emulator=$2 com=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A folder of the user's, with a run's name inside: refused, nothing touched.
mkdir -p "$work/mine/native"
echo notes >"$work/mine/native/notes.txt"
for script in soak bench-latency; do
  said=$(bash "$root/scripts/$script" --short --no-build --native --out "$work/mine" 2>&1)
  rc=$?
  [ $rc = 2 ] || fail "$script took a folder it did not write (exit $rc): $said"
  echo "$said" | grep -q "holds files $script did not write; nothing was changed" ||
    fail "$script said: $said"
  [ "$(cat "$work/mine/native/notes.txt")" = notes ] && [ "$(ls -A "$work/mine")" = native ] ||
    fail "$script changed the folder: $(ls -AR "$work/mine")"
done
echo x >"$work/a-file"
said=$(bash "$root/scripts/soak" --short --no-build --native --out "$work/a-file" 2>&1)
[ $? = 2 ] && echo "$said" | grep -q "is a file, not a folder" || fail "a file as --out: $said"

# A relative --out: the runs work in their own folders and still find it.
# Run twice: the second replaces the first's runs in its own folder.
for pass in 1 2; do
  (cd "$work" && bash "$root/scripts/soak" --short --no-build --native --native-dir "$native_dir" \
    --emulator "$emulator" --com "$com" --out rel) >"$work/soak.out" 2>&1 ||
    fail "a relative --out (pass $pass): $(cat "$work/soak.out")"
  grep -q "^lost=0" "$work/rel/native/report.txt" || fail "no report in rel/native"
done
echo "out folders: ok"
