# Shared by build.sh and test.sh. Source it; it defines the build folders and helpers.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${MORVEX_BUILD_DIR:-$root/build}"
jobs="${MORVEX_JOBS:-$(nproc)}"
wine64=/usr/lib/wine/wine64

# configure <dir> [cmake args...]: configure once, reconfigure only when asked.
configure() {
  local dir="$1"; shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  fi
}

# A headless Wine prefix of our own, with the null graphics driver (no X server).
wine_env() {
  export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  if [[ ! -f "$WINEPREFIX/.morvex-ready" ]]; then
    mkdir -p "$WINEPREFIX"
    "$wine64" wineboot -i >/dev/null 2>&1 || true
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -k || true
    wineserver -w || true
    touch "$WINEPREFIX/.morvex-ready"
  fi
}

# Keep a wineserver up for the run and warm Wine up, so its background processes do
# not inherit ctest's output pipe.
wine_start() {
  wine_env
  wineserver -p
  "$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
}
wine_stop() {
  if [[ -n "${WINEPREFIX:-}" ]]; then wineserver -k 2>/dev/null || true; fi
}
