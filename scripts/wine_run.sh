#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and the scripts: quiet, in a
# prefix of its own, with the exit code passed through.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
