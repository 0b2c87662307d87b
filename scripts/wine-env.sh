# Sourced by scripts that run Win32 programs: a throwaway 32-bit Wine prefix,
# headless, with its wineserver started and warmed (a cold server makes each
# program start take seconds). Call wine_env_start, then wine_env_stop.
# A prefix already set up by a caller (WINEPREFIX set and booted) is
# reused and left running for that caller to stop.
# wineserver's own chatter (it dumps its object table when a pty hangs up)
# goes to $WINE_LOG, never to the test log.

wine_env_start() {
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  # A booted prefix has its dosdevices folder at once; the registry files
  # appear only when the persistent wineserver writes them out.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ]; then
    _voltlink_wine_owned=0
    export WINE_LOG="${WINE_LOG:-/dev/null}"
    return 0
  fi
  _voltlink_wine_owned=1
  export WINEPREFIX="$(mktemp -d /tmp/voltlink-wine.XXXXXX)"
  export WINE_LOG="$WINEPREFIX.log"
  # The server first, persisting an hour: longer than any run between two
  # Wine programs may be idle on a loaded machine (a server that timed out
  # meanwhile would come back cold, its chatter on the program's stderr);
  # wine_env_stop ends it anyway. It must come first: `wineserver -p` on a
  # server already running (one that wineboot started) fails, and that one
  # ends 3 s after its last program.
  wineserver -p3600 </dev/null >>"$WINE_LOG" 2>&1 || true
  wineboot -i </dev/null >>"$WINE_LOG" 2>&1 || true
  wine wineboot </dev/null >>"$WINE_LOG" 2>&1 || true
}

wine_env_stop() {
  [ "${_voltlink_wine_owned:-0}" = 1 ] && [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k </dev/null >>"$WINE_LOG" 2>&1 || true
  wineserver -w </dev/null >>"$WINE_LOG" 2>&1 || true
  case "$WINEPREFIX" in /tmp/voltlink-wine.*) rm -rf "$WINEPREFIX" "$WINE_LOG" ;; esac
  unset WINEPREFIX
  _voltlink_wine_owned=0
}
