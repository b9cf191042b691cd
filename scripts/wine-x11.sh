#!/bin/sh
# Runs a Windows program under Wine's X11 driver on a virtual X display (Xvfb), as a
# user's window shows it: a frame presented only in part stays visible there, where
# the null driver of the other tests never shows a stale frame.
#   wine-x11.sh <folder> <program.exe> [args...]
# The folder holds a prefix of its own (a copy of $WINEPREFIX when that is a booted
# prefix of ours) with the X11 driver and a virtual desktop, so closing a top-level
# window does not wait on the window manager. The program's exit code is the script's;
# 77 (skipped) when Xvfb is not installed.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: wine-x11.sh <folder> <program.exe> [args...]" >&2
  exit 2
fi
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  echo "wine-x11.sh: Xvfb is not installed; skipped" >&2
  exit 77
fi
. "$(dirname "$0")/wine-prefix.sh"  # wine64, wine_prefix, wine_dpi_prefix
mkdir -p "$1"
folder="$(cd "$1" && pwd)"
shift
wine_dpi_prefix "$folder" 96 "${WINEPREFIX:-}"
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
# Inside the display: the server starts with the program, and the display stays until
# it has gone (no "X connection broken" from a late Wine process). Wine's own
# processes never hold the caller's pipes.
xvfb-run -a -s "-screen 0 2600x2000x24" sh -c '
  wineserver -w >/dev/null 2>&1 || true
  "$0" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
  rc=0
  "$0" "$@" </dev/null || rc=$?
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  exit $rc' "$wine64" "$@"
