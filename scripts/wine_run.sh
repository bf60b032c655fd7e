#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and the scripts: quiet, in a
# prefix of its own, with the exit code passed through.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"
# One caller at a time (CTest runs several) makes the prefix and starts the
# server with its session. A new prefix takes Wine a minute to make. The
# first program of a new server starts the session's services, and they keep
# that program's standard output open until the server ends: a caller that
# waits for end of output (CTest, a test's pipe) would wait that long. So the
# session is started here, detached from our output, before the program runs.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&-
  fi
  # Status 0: no server was running and this one is new; it ends 60 s after
  # its last client. Neither it nor the session may keep the lock's descriptor.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
# Wine hands a program's standard error, and its other descriptors, to the
# processes it starts on its behalf (the desktop's explorer.exe among them),
# and those outlive the program: a caller that reads our output to its end
# (CTest, a test's pipe) would wait for them. So unless both outputs are a
# terminal, the program writes to files that are copied out when it ends.
if [ -t 1 ] && [ -t 2 ]; then
  exec wine "$@"
fi
out=$(mktemp "${TMPDIR:-/tmp}/wine_run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine_run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Listing a test program's cases changes nothing, so a listing Wine failed to
# run (seen once in a full run: status 1, no output) is tried again. Any
# other program runs once.
attempts=1
case " $* " in
  *" --gtest_list_tests "*) attempts=3 ;;
esac
for attempt in $(seq "$attempts"); do
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  if [ "$status" -eq 0 ] || [ "$attempt" -eq "$attempts" ]; then
    break
  fi
  echo "wine_run: listing $1 ended with status $status (attempt $attempt); again" >&2
  sleep 2
done
cat "$out"
cat "$err" >&2
exit "$status"
