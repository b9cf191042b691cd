# Sourced by scripts/common.sh and tools/moduleinfo/wine_run.sh (POSIX sh).
#   wine_prefix <folder>   exports the Wine settings for a headless prefix in the
#                          folder and sets it up on first use (null graphics
#                          driver, no X server); safe to call from parallel runs.
wine64=${MORVEX_WINE64:-/usr/lib/wine/wine64}

wine_prefix() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.morvex-ready" ]; then
      "$wine64" wineboot -i </dev/null >"$WINEPREFIX/.setup.log" 2>&1 || true
      "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null \
        >>"$WINEPREFIX/.setup.log" 2>&1
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.morvex-ready"
    fi
  ) 9>"$WINEPREFIX/.lock"
}
