#!/bin/sh
# The Wine prefix of the Windows tests (WINEPREFIX and the rest come from the
# environment).
#   wine-prefix.sh up STANDIN   make the prefix when missing, start Wine's own
#                               services, put STANDIN in place of explorer.exe
#                               in the prefix's Windows folder
#   wine-prefix.sh down         end every process of the prefix
set -eu
case "$1" in
  up)
    # Wine's services (its desktop process among them) stay up until the end;
    # started here their output goes nowhere. Started by a test, they would
    # hold that test's output open until the end of the run (CTest then waits
    # for it: a timeout). So the server is made persistent first: otherwise it
    # ends a few seconds after its last client, and the next test's program
    # starts it, and the services, again. One already running says so and
    # stays as it is.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine wineboot </dev/null >/dev/null 2>&1
    cp "$2" "$WINEPREFIX/drive_c/windows/explorer.exe"
    ;;
  down)
    # Nothing running is fine; -w waits until they have all gone.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 up STANDIN | down" >&2
    exit 2
    ;;
esac
