# Shared by build.sh and test.sh. Source it; it defines the build folders and helpers.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${MORVEX_BUILD_DIR:-$root/build}"
jobs="${MORVEX_JOBS:-$(nproc)}"
. "$root/scripts/wine-prefix.sh"  # wine64, wine_prefix

# configure <dir> [cmake args...]: configure once, reconfigure only when asked. Warnings
# in our own code are errors in these builds.
configure() {
  local dir="$1"; shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_WERROR=ON "$@"
  elif ! grep -qx 'MORVEX_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
    # A folder configured before warnings were errors keeps its other settings.
    cmake -S "$root" -B "$dir" -DMORVEX_WERROR=ON
  fi
}

# A headless Wine prefix of our own, with the null graphics driver (no X server).
wine_env() { wine_prefix "$build_root/wineprefix"; }

# Keep a wineserver up for the run and warm Wine up, so its background processes do
# not inherit ctest's output pipe. With a program that holds the desktop
# (tools/hold_desktop), the prefix's desktop stays up for the run too. The server's own
# messages (a crash of it among them) go to wineserver.log beside the prefix.
wine_start() {  # wine_start [holder.exe]
  wine_env
  # A server left running for this prefix (an earlier run's) answers 2; it is reused.
  wineserver -p </dev/null >/dev/null 2>>"$build_root/wineserver.log" || true
  "$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
  if [[ -n "${1:-}" && -f "$1" ]]; then "$wine64" "$1" </dev/null >/dev/null 2>&1 & fi
}
wine_stop() {
  if [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}
