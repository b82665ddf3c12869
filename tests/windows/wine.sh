#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, in one throw-away prefix (STRATOVA_WINE_PREFIX) shared by
# all of them, headless:
#   wine.sh start                 make the prefix and start a persistent Wine server
#   wine.sh stop                  end the Wine server
#   wine.sh run PROGRAM ARGS...   run a program (its exit code passes through)
#   wine.sh xvfb PROGRAM ARGS...  run a program under a virtual X display, with a Wine server of its own
#   wine.sh display-start         start a virtual X display for the prefix (until display-stop) and print
#                                 its name, ":N"; programs run with DISPLAY set to it (before `start`) use it
#   wine.sh display-stop          end that display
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
  display-start)
    mkdir -p "$WINEPREFIX"
    command -v Xvfb >/dev/null || { echo "wine.sh: there is no Xvfb" >&2; exit 1; }
    rm -f "$WINEPREFIX/display"
    # Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WINEPREFIX/display" </dev/null >/dev/null \
      2>"$WINEPREFIX/xvfb.log" &
    echo $! >"$WINEPREFIX/xvfb.pid"
    for _ in $(seq 300); do
      [ -s "$WINEPREFIX/display" ] && break
      kill -0 "$(cat "$WINEPREFIX/xvfb.pid")" 2>/dev/null || break
      sleep 0.1
    done
    if [ ! -s "$WINEPREFIX/display" ]; then
      echo "wine.sh: Xvfb did not start: $(tail -n 3 "$WINEPREFIX/xvfb.log")" >&2
      exit 1
    fi
    echo ":$(tr -d '[:space:]' <"$WINEPREFIX/display")"
    ;;
  display-stop)
    pid="$(cat "$WINEPREFIX/xvfb.pid" 2>/dev/null || true)"
    # Only the Xvfb this script started (a pid may have been reused since).
    if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$pid"
    fi
    rm -f "$WINEPREFIX/xvfb.pid" "$WINEPREFIX/display"
    ;;
  *)
    echo "wine.sh: unknown command $command" >&2
    exit 2
    ;;
esac
