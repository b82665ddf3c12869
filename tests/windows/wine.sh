#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, in one throw-away prefix (STRATOVA_WINE_PREFIX) shared by
# all of them, headless:
#   wine.sh start                 make the prefix and start a persistent Wine server
#   wine.sh stop                  end the Wine server
#   wine.sh run PROGRAM ARGS...   run a program (its exit code passes through)
#   wine.sh xvfb PROGRAM ARGS...  run a program under a virtual X display, with a Wine server of its own
set -euo pipefail
: "${STRATOVA_WINE_PREFIX:?set STRATOVA_WINE_PREFIX to the prefix folder}"
export WINEPREFIX="$STRATOVA_WINE_PREFIX"
# STRATOVA_WINE_OVERRIDES adds DLL overrides of a test, e.g. "d3d11=" to run as if d3d11.dll were missing.
export WINEDLLOVERRIDES="mscoree,mshtml=${STRATOVA_WINE_OVERRIDES:+;$STRATOVA_WINE_OVERRIDES}"
export WINEDEBUG="${WINEDEBUG:--all}"
export MESA_SHADER_CACHE_DIR="$WINEPREFIX/mesa-cache"
# Wine turns the arguments into UTF-16 by the locale: UTF-8, so that non-ASCII paths arrive intact.
export LC_ALL=C.UTF-8
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64="$(command -v wine64)"

command="$1"
shift
case "$command" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1
    "$wine64" wineboot -i >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  run)
    exec "$wine64" "$@"
    ;;
  xvfb)
    # A Wine server started without a display would spoil runs under Xvfb: end it before and after.
    wineserver -k 2>/dev/null || true
    status=0
    xvfb-run -a "$wine64" "$@" || status=$?
    wineserver -k 2>/dev/null || true
    exit "$status"
    ;;
  *)
    echo "wine.sh: unknown command $command" >&2
    exit 2
    ;;
esac
