#!/usr/bin/env bash
# The Win32 tree's way of running a program, called as `ctest -N` calls it
# to discover a test program's cases: with no prefix booted it must use a
# throwaway prefix of the project's own and leave the user's ~/.wine alone.
#
#   wine_run_test.sh WINE_RUN TEST_EXE
set -uo pipefail
wine_run=$1 exe=$2
home=$(mktemp -d /tmp/voltlink-wine-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
out=$(env -u WINEPREFIX -u WINE_LOG HOME="$home" bash "$wine_run" "$exe" --gtest_list_tests 2>&1)
rc=$?
status=0
[ $rc -eq 0 ] || { echo "the program failed ($rc): $out"; status=1; }
grep -q '^[A-Za-z]' <<<"$out" || { echo "no cases listed: $out"; status=1; }
[ ! -e "$home/.wine" ] || { echo "it booted the user's prefix $home/.wine"; status=1; }
exit $status
