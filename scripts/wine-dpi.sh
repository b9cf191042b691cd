#!/bin/sh
# A Wine prefix whose display runs at another DPI, for the tests and the pictures of
# the editor at that display scale.
#   wine-dpi.sh start <folder> <dpi> [holder.exe]
#                                      set it up (once: a copy of $WINEPREFIX when that
#                                      is a booted prefix of ours, else a fresh one),
#                                      start its server to stay and warm Wine up, so
#                                      Wine's background processes never hold the
#                                      caller's pipes; with the holder
#                                      (tools/hold_desktop), its desktop stays up too
#   wine-dpi.sh stop <folder>          end its server
set -eu
if [ $# -lt 2 ]; then
  echo "usage: wine-dpi.sh start <folder> <dpi> [holder.exe] | stop <folder>" >&2
  exit 2
fi
. "$(dirname "$0")/wine-prefix.sh"  # wine64, wine_prefix, wine_dpi_prefix
case "$1" in
  start)
    [ $# -eq 3 ] || [ $# -eq 4 ] || { echo "usage: wine-dpi.sh start <folder> <dpi> [holder.exe]" >&2; exit 2; }
    wine_dpi_prefix "$2" "$3" "${WINEPREFIX:-}"
    wineserver -p </dev/null >/dev/null 2>>"$2/wineserver.log" || true  # one already running is reused
    "$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
    if [ $# -eq 4 ] && [ -f "$4" ]; then "$wine64" "$4" </dev/null >/dev/null 2>&1 & fi
    ;;
  stop)
    export WINEPREFIX="$2"
    wineserver -k >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine-dpi.sh: no command \"$1\"" >&2
    exit 2
    ;;
esac
