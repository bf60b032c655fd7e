#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and the scripts: quiet, in a
# prefix of its own, with the exit code passed through.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A persistent server started here, detached from our output, so that CTest
# does not wait on the pipe it would otherwise inherit.
wineserver -p 60 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
