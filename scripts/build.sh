#!/usr/bin/env bash
# Builds the product: installs what is missing, cross-builds Morvex.vst3 and the
# VST 3 test host, then renders the built-in test signal through the bundle with
# the test host under Wine and says where the bundle goes on Windows.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$root/scripts/install-deps.sh"

win="$build_root/windows"
configure "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DMORVEX_TESTS=OFF
cmake --build "$win" -j "$jobs" --target morvex_vst3 morvex_vst3host

bundle="$win/Morvex.vst3"
render="$win/render"
mkdir -p "$render"
output="$render/morvex-test-signal.wav"
input="$render/test-signal.wav"
log="$render/session.log"

wine_start
trap wine_stop EXIT
if ! "$wine64" "$win/tools/vst3host/morvex_vst3host.exe" "$bundle" --check session --quiet \
    --output "$output" --write-input "$input" </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "build: the test render through $bundle failed (log: $log)" >&2
  exit 1
fi

summary="$(grep '^morvex_vst3host: rendered ' "$log" || true)"
pattern='rendered ([0-9.]+) s of ([0-9]+) Hz ([a-z]+) through .* at ([0-9.]+)x realtime'
if [[ ! "$summary" =~ $pattern ]]; then
  cat "$log" >&2
  echo "build: the test host did not report its render (log: $log)" >&2
  exit 1
fi
seconds="${BASH_REMATCH[1]}" rate="${BASH_REMATCH[2]}" layout="${BASH_REMATCH[3]}" factor="${BASH_REMATCH[4]}"

# The editor in the test host's window: a knob drag of real mouse messages, then the
# window's pixels as a PNG beside the render.
window_png="$render/editor-window.png"
editor_log="$render/editor.log"
rm -f "$window_png"
if ! "$wine64" "$win/tools/vst3host/morvex_vst3host.exe" "$bundle" --check editor --expect editor=yes \
    --editor-cycles 0 --window-png "$window_png" --window-values "$render/editor-window.txt" --quiet \
    </dev/null >"$editor_log" 2>&1 || [[ ! -s "$window_png" ]]; then
  cat "$editor_log" >&2
  echo "build: the editor session in the test host's window failed (log: $editor_log)" >&2
  exit 1
fi

# The same at 150 % (144 DPI, a Wine prefix of its own): the window is the size the host
# is told and shows the whole faceplate, 1.5 times as large.
window_png_144="$render/editor-window-144dpi.png"
editor_log_144="$render/editor-144dpi.log"
dpi_prefix="$build_root/wine-dpi/144"
rm -f "$window_png_144"
sh "$root/scripts/wine-dpi.sh" start "$dpi_prefix" 144
if ! WINEPREFIX="$dpi_prefix" "$wine64" "$win/tools/vst3host/morvex_vst3host.exe" "$bundle" --check editor \
    --expect editor=yes --dpi-aware --editor-cycles 0 --window-png "$window_png_144" \
    --window-values "$render/editor-window-144dpi.txt" --quiet </dev/null >"$editor_log_144" 2>&1 ||
    [[ ! -s "$window_png_144" ]]; then
  sh "$root/scripts/wine-dpi.sh" stop "$dpi_prefix"
  cat "$editor_log_144" >&2
  echo "build: the editor session at 144 DPI failed (log: $editor_log_144)" >&2
  exit 1
fi
sh "$root/scripts/wine-dpi.sh" stop "$dpi_prefix"

echo
echo "Morvex.vst3:  $bundle"
echo "test render:  $output"
echo "              $seconds s of the built-in test signal ($rate Hz $layout sweep with noise bursts)"
echo "              with parameter automation, through the whole module under Wine at ${factor}x realtime"
echo "              (its input: $input)"
echo "editor window: $window_png"
echo "              the editor in the test host's window under Wine, after a drag of Mid Level"
echo "              at 144 DPI (150 %): $window_png_144"
echo "install:      copy the Morvex.vst3 folder into C:\\Program Files\\Common Files\\VST3"
