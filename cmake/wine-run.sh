#!/usr/bin/env bash
# How the Win32 tree runs its programs (CTest's cases and the discovery of
# the test programs' cases, `ctest -N` included): under Wine in the prefix
# the caller booted (scripts/wine-env.sh), or else in a throwaway prefix of
# the project's own, removed afterwards. Never in the user's ~/.wine.
set -uo pipefail
. "$(dirname "$0")/../scripts/wine-env.sh"
wine_env_start
wine "$@"
rc=$?
wine_env_stop
exit $rc
