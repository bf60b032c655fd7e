#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and the scripts: quiet, in a
# prefix of its own, with the exit code passed through.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A new prefix takes Wine a minute to make: make it once, before anything
# is timed, and only one caller at a time (CTest runs several).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A persistent server started here, detached from our output, so that CTest
# does not wait on the pipe it would otherwise inherit.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
