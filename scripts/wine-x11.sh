#!/bin/sh
# Runs a Windows program under Wine's X11 driver on a virtual X display (Xvfb), as a
# user's window shows it: a frame presented only in part stays visible there, where
# the null driver of the other tests never shows a stale frame.
#   wine-x11.sh [--dpi N] <folder> <program.exe> [args...]
# The folder holds a prefix of its own (a copy of $WINEPREFIX when that is a booted
# prefix of ours) with the X11 driver, a virtual desktop, so closing a top-level
# window does not wait on a window manager, and a display at N DPI (96 unless given;
# one DPI per folder). The program's exit code is the script's; 77 (skipped) when
# Xvfb is not installed.
set -eu
usage="usage: wine-x11.sh [--dpi N] <folder> <program.exe> [args...]"
dpi=96
if [ $# -ge 2 ] && [ "$1" = "--dpi" ]; then
  dpi="$2"
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "$usage" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "wine-x11.sh: Xvfb is not installed; skipped" >&2
  exit 77
fi
. "$(dirname "$0")/wine-prefix.sh"  # wine64, wine_prefix, wine_dpi_prefix
mkdir -p "$1"
folder="$(cd "$1" && pwd)"
shift
wine_dpi_prefix "$folder" "$dpi" "${WINEPREFIX:-}"
(
  flock 8
  if [ ! -f "$folder/.morvex-x11" ]; then
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f </dev/null >>"$folder/.setup.log" 2>&1
    "$wine64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >>"$folder/.setup.log" 2>&1
    "$wine64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 2600x2000 /f </dev/null \
      >>"$folder/.setup.log" 2>&1
    wineserver -w >/dev/null 2>&1 || true
    touch "$folder/.morvex-x11"
  fi
) 8>"$folder/.x11-lock"

# A display of its own: the server picks a free number itself (-displayfd), so runs
# started at the same moment never race for one.
number="$folder/.x11-display.$$"
rm -f "$number"
Xvfb -displayfd 3 -nolisten tcp -screen 0 2600x2000x24 3>"$number" </dev/null >/dev/null 2>&1 &
xvfb=$!
stop_display() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$number"
}
trap stop_display EXIT
trap 'exit 143' TERM INT HUP
tries=0
while [ ! -s "$number" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ $tries -ge 200 ]; then
    echo "wine-x11.sh: Xvfb did not start" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
export DISPLAY=":$(cat "$number")"

# The server starts with the program, and the display stays until it has gone (no
# "X connection broken" from a late Wine process). Wine's own processes never hold
# the caller's pipes.
wineserver -w >/dev/null 2>&1 || true
"$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
rc=0
"$wine64" "$@" </dev/null || rc=$?
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
exit $rc
