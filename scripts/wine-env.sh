# Sourced by scripts that run Win32 programs: a throwaway 32-bit Wine prefix,
# headless, with its wineserver started and warmed (a cold server makes each
# program start take seconds). Call wine_env_start, then wine_env_stop.
# wineserver's own chatter (it dumps its object table when a pty hangs up)
# goes to $WINE_LOG, never to the test log.

wine_env_start() {
  export WINEPREFIX="${WINEPREFIX_DIR:-$(mktemp -d /tmp/voltlink-wine.XXXXXX)}"
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  export WINE_LOG="$WINEPREFIX.log"
  wineboot -i </dev/null >>"$WINE_LOG" 2>&1
  wineserver -p300 </dev/null >>"$WINE_LOG" 2>&1
  wine wineboot </dev/null >>"$WINE_LOG" 2>&1
}

wine_env_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k </dev/null >>"$WINE_LOG" 2>&1 || true
  wineserver -w </dev/null >>"$WINE_LOG" 2>&1 || true
  case "$WINEPREFIX" in /tmp/voltlink-wine.*) rm -rf "$WINEPREFIX" "$WINE_LOG" ;; esac
  unset WINEPREFIX
}
