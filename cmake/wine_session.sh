#!/bin/sh
# The wine session of a test run: "start" starts a wine server that stays
# until it is stopped and prepares the prefix; "stop" ends the server and
# every wine process of the prefix. Everything wine prints goes to /dev/null,
# so that none of its background processes holds the test runner's output.
set -u
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# A new prefix would offer to install Mono and Gecko, which no test needs.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX" || exit 1
    for attempt in 1 2; do
      wineserver -p </dev/null >/dev/null 2>&1
      if timeout 240 wineboot -i </dev/null >/dev/null 2>&1; then
        echo "wine session ready in $WINEPREFIX"
        exit 0
      fi
      echo "wineboot failed (attempt $attempt)"
      wineserver -k </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1
    done
    exit 1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    echo "wine session stopped"
    exit 0
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
