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

#   wine_dpi_prefix <folder> <dpi> [booted prefix]
#                          exports the settings for a prefix whose display runs at
#                          <dpi> (HKCU\Control Panel\Desktop\LogPixels: 96 = 100 %,
#                          144 = 150 %), set up on first use: a copy of the booted
#                          prefix if one is given (its system files hard-linked, they
#                          are only read), else booted afresh.
wine_dpi_prefix() {
  dpi_dir="$1" dpi="$2" dpi_base="${3:-}"
  mkdir -p "$dpi_dir"
  (
    flock 8
    if [ ! -f "$dpi_dir/.morvex-ready" ]; then
      if [ -n "$dpi_base" ] && [ -f "$dpi_base/.morvex-ready" ] && [ ! -e "$dpi_dir/drive_c" ]; then
        cp -a "$dpi_base"/*.reg "$dpi_base/.update-timestamp" "$dpi_base/dosdevices" "$dpi_dir/"
        mkdir -p "$dpi_dir/drive_c"
        for entry in "$dpi_base"/drive_c/*; do
          case "${entry##*/}" in
            windows | "Program Files" | "Program Files (x86)") cp -al "$entry" "$dpi_dir/drive_c/" ;;
            *) cp -a "$entry" "$dpi_dir/drive_c/" ;;
          esac
        done
        touch "$dpi_dir/.morvex-ready"
      fi
    fi
  ) 8>"$dpi_dir/.dpi-lock"
  wine_prefix "$dpi_dir"
  (
    flock 8
    if [ "$(cat "$dpi_dir/.morvex-dpi" 2>/dev/null)" != "$dpi" ]; then
      "$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null \
        >>"$dpi_dir/.setup.log" 2>&1
      wineserver -w >/dev/null 2>&1 || true
      echo "$dpi" >"$dpi_dir/.morvex-dpi"
    fi
  ) 8>"$dpi_dir/.dpi-lock"
}
